// The window on a desktop with a dark palette or a larger font: the password
// eye is drawn in the palette's text colour, the red step labels stay readable,
// and the variable list's columns show their headers and cells whole at any
// font size.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "project/ProjectFile.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>

namespace {

// Sets the application's palette (or font) for one test and puts the old one back.
struct PaletteScope {
    explicit PaletteScope(const QPalette& p) : old(QApplication::palette()) {
        QApplication::setPalette(p);
    }
    ~PaletteScope() { QApplication::setPalette(old); }
    QPalette old;
};
struct FontScope {
    explicit FontScope(const QFont& f) : old(QApplication::font()) { QApplication::setFont(f); }
    ~FontScope() { QApplication::setFont(old); }
    QFont old;
};

// The contrast ratio of the Web Content Accessibility Guidelines.
double luminance(const QColor& c) {
    const auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette as a desktop's dark theme gives Fusion.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    return p;
}

} // namespace

class TestDarkAndLarge : public QObject {
    Q_OBJECT
private slots:
    void eyeInThePalettesTextColour_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(0xff, 0xff, 0xff) << QColor(0x20, 0x20, 0x20);
        QTest::newRow("dark") << QColor(0x2a, 0x2a, 0x2a) << QColor(0xee, 0xee, 0xee);
    }
    void eyeInThePalettesTextColour() {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::Text, text);
        const PaletteScope scope(p);
        gui::Fixture f;
        auto* eye = f.main().findChild<QAction*>(QStringLiteral("EditPswMQTTReveal"));
        QVERIFY(eye);
        const QImage image = eye->icon().pixmap(QSize(32, 32)).toImage();
        // The pupil, filled, and the lid's line at the eye's left corner.
        QCOMPARE(image.pixelColor(16, 16), text);
        QCOMPARE(image.pixelColor(16, 16).alpha(), 255);
        // Around the eye the edit's own colour shows through.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    // 第一步, 第二步, 第三步 stay red and reach 4.5:1 against the window on the
    // light palette, on a dark one, and when the palette changes under a window
    // that is already up.
    void stepLabelsReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("changedLater");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark after start") << true << true;
    }
    void stepLabelsReadable() {
        QFETCH(bool, dark);
        QFETCH(bool, changedLater);
        const QPalette light = QApplication::style()->standardPalette();
        const PaletteScope scope(dark && !changedLater ? darkPalette() : light);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        if (changedLater) {
            QApplication::setPalette(darkPalette());
            // The window hears of the change through its event queue.
            QTRY_COMPARE(gui::find<QLabel>(&m, "Label13")->palette().color(QPalette::Window),
                         QColor(0x35, 0x35, 0x35));
        }
        for (const char* name : {"Label11", "Label12", "Label13"}) {
            auto* label = gui::find<QLabel>(&m, name);
            const QColor text = label->palette().color(QPalette::WindowText);
            const QColor ground = label->palette().color(QPalette::Window);
            QCOMPARE(ground, dark ? QColor(0x35, 0x35, 0x35) : light.color(QPalette::Window));
            QVERIFY2(contrast(text, ground) >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3")
                                                                   .arg(text.name(), ground.name())
                                                                   .arg(contrast(text, ground))));
            // Still a red: red well above green and blue.
            QVERIFY2(text.red() >= text.green() + 80 && text.green() == text.blue(),
                     qPrintable(text.name()));
        }
    }

    // With a larger desktop font every header and every cell shows whole: the
    // columns widen to what their texts need.
    void columnsFitAnyFontSize_data() {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("14 pt") << 14;
        QTest::newRow("20 pt") << 20;
    }
    void columnsFitAnyFontSize() {
        QFETCH(int, pointSize);
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        const FontScope scope(font);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.rorizo2"));
        DeviceSettings s;
        VarTable t;
        t[0].setPlcAddr(255);
        t[0].setRegType(3);
        t[0].setDataType(5);
        t[0].setAddr(65535);
        t[0].setDecimal(4);
        t[0].setVarName("Temperature_01");
        t[0].setUnit("kWh");
        t[0].setStore(1);
        t[0].setPeriod("00050");
        t[1].setPlcAddr(1);
        t[1].setRegType(1);
        t[1].setAddr(5);
        t[1].setVarName("X5");
        t.VarCount = 2;
        QVERIFY(WriteProjectFile(path, s, t));

        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(m.openProjectPath(path));
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        QTreeWidget* list = gui::find<QTreeWidget>(m.listPage(), "ListView1");
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(10), QStringLiteral("00050分钟"));
        // The columns are fitted once the rows are in.
        QCoreApplication::processEvents();
        for (int c = 0; c < list->columnCount(); ++c) {
            QVERIFY2(list->header()->sectionSizeHint(c) <= list->columnWidth(c),
                     qPrintable(list->headerItem()->text(c)));
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                const QModelIndex index = list->model()->index(r, c);
                QStyleOptionViewItem option;
                option.initFrom(list);
                option.font = list->font();
                option.fontMetrics = QFontMetrics(list->font());
                const int needed = list->itemDelegate()->sizeHint(option, index).width();
                QVERIFY2(needed <= list->columnWidth(c),
                         qPrintable(list->topLevelItem(r)->text(c)));
            }
        }
    }
};

QTEST_MAIN(TestDarkAndLarge)
#include "tst_dark_and_large.moc"
