// The variable dialogs on a 1366 x 768 screen with the desktop's fonts at
// 192 dpi (QT_FONT_DPI=192): the dialog stays within the screen, the form
// scrolls, and 确定 and 取消 stay in view and work.
//
// On X11 the toolkit answers a font dpi of 192 by scaling everything by 2, so
// the screen offers 683 x 384 of its units; the offscreen screen here is set up
// the same way (it does not read QT_FONT_DPI itself).

#include "TestMode.h"

#include "GuiHelpers.h"
#include "TestScreens.h"
#include "ui/VarDialog.h"
#include "ui/widgets/GbkLineEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

class TestDialogFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->availableGeometry().size(), QSize(683, 384));
        QCOMPARE(screen->devicePixelRatio(), 2.0);
    }

    void fitsTheScreen_data() {
        QTest::addColumn<bool>("modify");
        QTest::newRow("new") << false;
        QTest::newRow("modify") << true;
    }
    void fitsTheScreen() {
        QFETCH(bool, modify);
        gui::Fixture f;
        VarTable& t = f.main().varTable();
        // Every optional control shown: 4X, a float, stored.
        t[0].setRegType(3);
        t[0].setDataType(5);
        t[0].setStore(1);
        t[0].setVarName("Big");
        t[0].setPeriod("5");
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        VarDialog* d = modify ? static_cast<VarDialog*>(f.windows->formModify())
                              : static_cast<VarDialog*>(f.windows->formNew());
        bool acted = false;
        gui::onNextModal([&](QWidget*) {
            acted = true;
            // Whatever fails below, the modal loop ends.
            const auto closer = qScopeGuard([d] {
                if (d->isVisible()) {
                    d->done(-1);
                }
            });
            QVERIFY(QTest::qWaitForWindowActive(d));
            const QRect screen = d->screen()->availableGeometry();
            // The whole dialog, frame included, on the screen.
            QVERIFY2(d->frameGeometry().height() <= screen.height(),
                     qPrintable(QString::number(d->frameGeometry().height())));
            QVERIFY(screen.contains(d->frameGeometry()));
            auto* scroll = d->findChild<QScrollArea*>();
            QVERIFY(scroll);
            // The form does not fit at this size: it scrolls.
            QVERIFY(scroll->widget()->sizeHint().height() > scroll->viewport()->height());
            QVERIFY(scroll->verticalScrollBar()->isVisible());
            // The buttons lie whole inside the dialog, below the form.
            for (QPushButton* b : {gui::find<QPushButton>(d, "ButtonOk"),
                                   gui::find<QPushButton>(d, "ButtonCancel")}) {
                QVERIFY(b->isVisible());
                const QRect at(b->mapTo(d, QPoint(0, 0)), b->size());
                QVERIFY2(d->rect().contains(at), qPrintable(b->text()));
                QVERIFY(at.top() >= scroll->geometry().bottom());
            }
            // Tab to the last entry of the form scrolls it into view.
            if (!modify) {
                gui::find<QComboBox>(d, "ComboBoxStore")->setCurrentIndex(1);
                gui::find<GbkLineEdit>(d, "EditPeriod")->setEnabled(true);
            }
            gui::find<GbkLineEdit>(d, "EditVarName")->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(),
                         static_cast<QWidget*>(gui::find<GbkLineEdit>(d, "EditVarName")));
            for (int i = 0;
                 i < 20 && QApplication::focusWidget() != gui::find<GbkLineEdit>(d, "EditPeriod");
                 ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(gui::find<GbkLineEdit>(d, "EditPeriod")));
            const QRect period(
                gui::find<GbkLineEdit>(d, "EditPeriod")->mapTo(scroll->viewport(), QPoint(0, 0)),
                gui::find<GbkLineEdit>(d, "EditPeriod")->size());
            QVERIFY(scroll->viewport()->rect().contains(period));
            // Enter there confirms.
            QTest::keyClick(gui::find<GbkLineEdit>(d, "EditPeriod"), Qt::Key_Return);
        });
        QCOMPARE(d->exec(), int(QDialog::Accepted));
        QVERIFY(acted);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
    }
};

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid() || !gui::prepareScreen(home.path(), "1366x768@2")) {
        return 1;
    }
    QApplication app(argc, argv);
    setApplicationFont();
    TestDialogFit suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_dialog_fit.moc"
