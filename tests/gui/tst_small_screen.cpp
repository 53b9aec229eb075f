// The main window on a small screen: started as the program starts it, it fits
// the screen, and every control of both tabs (each protocol panel and the
// progress bar included) can be brought into view inside the screen with its
// text whole. Runs on 1024 x 600 at 100 % here; CTest runs it again on
// 1366 x 768 at 150 % and on 800 x 600 (DTU_TEST_SCREEN).

#include "GuiHelpers.h"
#include "TestScreens.h"
#include "project/Project.h"
#include "ui/widgets/PortComboBox.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

// What a desktop keeps for itself on a small screen: a panel and a title bar.
constexpr int PanelHeight = 32;
constexpr int TitleBarHeight = 36;

QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QScrollArea* scrollAreaOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            return area;
        }
    }
    return nullptr;
}

bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QTreeWidget*>(w) ||
           (qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w->parent()) &&
            !qobject_cast<const QAbstractSpinBox*>(w->parent()));
}

QString nameOf(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    }
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text);
}

// Every visible control of the window: once scrolled to, wholly inside the
// screen and inside the part of its scroll area on view, and at least as large
// as it needs to be for its text.
void verifyReachable(TFormMain& m, const QRect& screen, QWidget* root = nullptr) {
    const auto widgets = (root ? root : &m)->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* w : widgets) {
        if (!isControl(w) || !w->isVisibleTo(&m) || w->window() != &m) {
            continue;
        }
        QScrollArea* area = scrollAreaOf(w);
        if (area) {
            area->ensureWidgetVisible(w, 0, 0);
            QCoreApplication::processEvents();
        }
        const QRect r = globalRect(w);
        QVERIFY2(screen.contains(r), qPrintable(nameOf(w) + QStringLiteral(" off the screen")));
        // The menu bar's corner button lies outside the central part.
        const QWidget* frame = m.centralWidget()->isAncestorOf(w) ? m.centralWidget() : &m;
        QVERIFY2(globalRect(frame).contains(r),
                 qPrintable(nameOf(w) + QStringLiteral(" outside the window")));
        if (area) {
            QVERIFY2(globalRect(area->viewport()).contains(r),
                     qPrintable(nameOf(w) + QStringLiteral(" cannot be scrolled into view")));
        }
        // Text is whole when the control is as wide as it asks to be and at least
        // one line of its font high (a button may give up some of its bevel).
        const auto* button = qobject_cast<QAbstractButton*>(w);
        if (qobject_cast<QLabel*>(w) || (button && !button->text().isEmpty())) {
            const QSize needed(w->minimumSizeHint().width(), w->fontMetrics().height());
            QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
                     qPrintable(nameOf(w) + QStringLiteral(" cut: %1x%2 of %3x%4")
                                                .arg(w->width())
                                                .arg(w->height())
                                                .arg(needed.width())
                                                .arg(needed.height())));
        }
        ++checked;
    }
    QVERIFY(checked >= 7); // the list tab has seven, the settings tab many more
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    // With the desktop's font twice as large (as QT_FONT_DPI=192 makes it) the
    // window stays within the screen's width, with the log panel closed and
    // open: the panel goes below the form where there is height for it, else
    // the form scrolls sideways beside it. 打开串口 and the panel's buttons
    // stay on the screen.
    void neverWiderThanTheScreen_data() {
        QTest::addColumn<double>("fontScale");
        QTest::newRow("usual font") << 1.0;
        QTest::newRow("font twice as large") << 2.0;
    }
    void neverWiderThanTheScreen() {
        QFETCH(double, fontScale);
        // The usual font comes back however the test ends.
        struct FontScope {
            QFont usual = QApplication::font();
            ~FontScope() { QApplication::setFont(usual); }
        } scope;
        QFont large = scope.usual;
        large.setPointSizeF(scope.usual.pointSizeF() * fontScale);
        QApplication::setFont(large);
        {
            gui::Fixture f;
            TFormMain& m = f.main();
            m.restoreDesktopState();
            m.show();
            QVERIFY(QTest::qWaitForWindowExposed(&m));
            const QRect screen = m.screen()->availableGeometry();
            const auto within = [&](const QWidget* w) {
                const QRect r = globalRect(w);
                return r.left() >= screen.left() && r.right() <= screen.right();
            };
            QVERIFY2(m.frameGeometry().width() <= screen.width(),
                     qPrintable(QString::number(m.frameGeometry().width())));
            QVERIFY(within(gui::find<QPushButton>(&m, "ButtonOpen")));
            gui::find<QPushButton>(&m, "ButtonLog")->click();
            auto* dock = gui::find<QDockWidget>(&m, "DockLog");
            QVERIFY(dock->isVisible());
            QCoreApplication::processEvents();
            QVERIFY2(m.frameGeometry().width() <= screen.width(),
                     qPrintable(QString::number(m.frameGeometry().width())));
            QVERIFY(within(gui::find<QPushButton>(&m, "ButtonOpen")));
            QVERIFY(within(gui::find<QPushButton>(dock, "ButtonLogSave")));
            gui::find<QPushButton>(&m, "ButtonLog")->click();
            QVERIFY(!dock->isVisible());
            QVERIFY(m.frameGeometry().width() <= screen.width());
        }
    }

    void everyControlReachable() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        const QRect screen = m.screen()->availableGeometry();
        QVERIFY2(screen.contains(m.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(m.frameGeometry().x())
                                .arg(m.frameGeometry().y())
                                .arg(m.frameGeometry().width())
                                .arg(m.frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));

        // On a desktop a panel takes a strip of the screen and the window
        // manager a title bar: the window must still fit, whole.
        const QRect usable(screen.x(), screen.y() + PanelHeight + TitleBarHeight, screen.width(),
                           screen.height() - PanelHeight - TitleBarHeight);
        m.setGeometry(usable.x(), usable.y(), qMin(m.width(), usable.width()), usable.height());
        QCoreApplication::processEvents();
        QVERIFY2(usable.contains(m.geometry()),
                 qPrintable(QStringLiteral("the window needs %1x%2, the screen leaves %3x%4")
                                .arg(m.width())
                                .arg(m.height())
                                .arg(usable.width())
                                .arg(usable.height())));

        // The menu bar shows all its items, none folded away.
        for (QAction* a : m.menuBar()->actions()) {
            QVERIFY2(m.menuBar()->rect().contains(m.menuBar()->actionGeometry(a)),
                     qPrintable(a->text()));
        }
        // The port band in the tab row stays clear of the tabs.
        const QTabBar* tabs = gui::find<QTabWidget>(&m, "PageControl1")->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab(tabs->mapToGlobal(tabs->tabRect(i).topLeft()), tabs->tabRect(i).size());
            for (const QWidget* w :
                 {static_cast<QWidget*>(gui::find<QLabel>(&m, "Label9")),
                  static_cast<QWidget*>(gui::find<PortComboBox>(&m, "ComboBoxDownCom")),
                  static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonOpen"))}) {
                QVERIFY2(!tab.intersects(globalRect(w)), qPrintable(nameOf(w)));
            }
        }

        gui::find<QProgressBar>(&m, "ProgressBar1")->show(); // as during a download
        for (int protocol : {ProtocolMQTT, ProtocolTCP, ProtocolZTY}) {
            m.project().setProtocol(protocol);
            for (int tab : {1, 0}) {
                gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                verifyReachable(m, screen);
                if (QTest::currentTestFailed()) {
                    qWarning("tab %d, protocol %d", tab, protocol);
                    return;
                }
            }
        }
    }

    // Without the log panel the device steps show at once, whole and on the
    // screen, with nothing to scroll: they are not below the fold.
    void deviceStepsInView() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QCoreApplication::processEvents();
        const QRect screen = m.screen()->availableGeometry();
        for (QWidget* w : {static_cast<QWidget*>(gui::find<PortComboBox>(&m, "ComboBoxDownCom")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonOpen")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "Button1")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonDownload")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "Button2")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonReadVer")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonReadStrong")),
                           static_cast<QWidget*>(gui::find<QPushButton>(&m, "ButtonLog")),
                           static_cast<QWidget*>(gui::find<QTextEdit>(&m, "RichEdit1"))}) {
            QVERIFY2(w->isVisible(), qPrintable(nameOf(w)));
            // The part of it that its parents leave in view.
            QRect shown = globalRect(w);
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
                shown &= globalRect(p);
            }
            QVERIFY2(
                shown == globalRect(w),
                qPrintable(nameOf(w) + QStringLiteral(" not wholly in view: %1,%2 %3x%4 of %5x%6")
                                           .arg(shown.x())
                                           .arg(shown.y())
                                           .arg(shown.width())
                                           .arg(shown.height())
                                           .arg(w->width())
                                           .arg(w->height())));
            QVERIFY2(screen.contains(globalRect(w)),
                     qPrintable(nameOf(w) + QStringLiteral(" off the screen")));
        }
    }

    // With the log panel open the form keeps its room and the panel gives
    // way: both tabs show whole in the tab row, every control of the form can
    // still be brought into view whole, and the window stays on the screen
    // with the panel's own buttons whole.
    void logPanelGivesWay() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        gui::find<QPushButton>(&m, "ButtonLog")->click();
        QVERIFY(gui::find<QDockWidget>(&m, "DockLog")->isVisible());
        QCoreApplication::processEvents();
        const QRect screen = m.screen()->availableGeometry();
        QVERIFY2(screen.contains(m.frameGeometry()),
                 qPrintable(QStringLiteral("window %1 wide on a screen of %2")
                                .arg(m.frameGeometry().width())
                                .arg(screen.width())));
        const QTabBar* tabs = gui::find<QTabWidget>(&m, "PageControl1")->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(tabs->tabText(i)));
        }
        verifyReachable(m, screen, m.centralWidget());
        for (QAbstractButton* b :
             gui::find<QDockWidget>(&m, "DockLog")->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty()) {
                continue;
            }
            QVERIFY2(screen.contains(globalRect(b)), qPrintable(nameOf(b)));
            QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(nameOf(b)));
        }
    }
};

DTU_GUI_MAIN(TestSmallScreen, "1024x600@1")
#include "tst_small_screen.moc"
