// The main window as a user meets it: start-up state, the settings tab's rules,
// tab switching and the about box, driven through the real widgets offscreen.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "UserInput.h"
#include "model/Settings.h"
#include "project/Project.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/NumericEdit.h"
#include "ui/widgets/PortComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

// Drives a real TFormMain through its widgets and compares what the user would see with what the
// window holds as DeviceSettings. Each test builds its own gui::Fixture, so no typed value or
// chosen protocol carries over from one test to the next. Widgets are looked up by object name
// with gui::find, so renaming one in the window breaks the lookups here. Rules that act when an
// edit loses focus or takes keys need a shown window; the other tests work on the hidden one and
// therefore ask isHidden(), which tells a hidden panel from one whose window is not up.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Pins the state before any input: the second tab in front, the MQTT panel as the one of three
    // that is not hidden, and the defaults that later tests start from, such as 100 and its double
    // 200.
    void startUp() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QCOMPARE(m.windowTitle(), QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置"));
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->currentIndex(), 1);
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(0), QStringLiteral("变量管理"));
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(1),
                 QStringLiteral("通讯设置及下载"));
        QVERIFY(!gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QVERIFY(gui::find<QWidget>(&m, "PanelTCP")->isHidden());
        QVERIFY(gui::find<QWidget>(&m, "PanelZTY")->isHidden());
        QVERIFY(gui::find<QProgressBar>(&m, "ProgressBar1")->isHidden());
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->count(), 0);
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), QStringLiteral("打开串口"));
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditComInt")->text(), QStringLiteral("100"));
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditIInt")->text(), QStringLiteral("200"));
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->text(), QStringLiteral("8"));
        for (QComboBox* c :
             {gui::find<QComboBox>(&m, "ComboBoxBaud"), gui::find<QComboBox>(&m, "ComboBoxBits"),
              gui::find<QComboBox>(&m, "ComboBoxCheck"),
              gui::find<QComboBox>(&m, "ComboBoxStop")}) {
            QVERIFY(!c->isEnabled());
        }
        QVERIFY(!gui::find<NumericEdit>(&m, "RzSpinEditIInt")->isEnabled());
        QVERIFY(!gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->text(), QStringLiteral("00"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPswMQTT")->echoMode(), QLineEdit::Password);
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPswZTY")->echoMode(), QLineEdit::Password);
        QVERIFY(f.windows->formNew() && f.windows->formModify());

        // The menu bar in its order.
        QStringList bar;
        // Mnemonic marks are stripped before comparing, so the check covers wording and order but
        // not which letter is the shortcut.
        for (QAction* a : m.menuBar()->actions()) {
            bar << gui::withoutMnemonic(a->text());
        }
        QCOMPARE(bar, QStringList({"文件", "新建", "保存", "导出云平台变量文件(excel)", "关于"}));
        QStringList file;
        for (QAction* a : gui::find<QAction>(&m, "N1")->menu()->actions()) {
            file << gui::withoutMnemonic(a->text());
        }
        QCOMPARE(file, QStringList({"新建", "打开", "保存", "另存为", "最近打开", "导出云文件",
                                    "导入变量表…", "导出变量表…", "退出"}));

        DeviceSettings s;
        // StoreSettings() reads the form into a fresh struct, so these numbers come from the
        // widgets themselves. It ties the texts checked above (8, 100, 200) to the values that
        // would be stored.
        StoreSettings(m.project().settingsForm(), s);
        QCOMPARE(s.UartWord, quint16(2064));
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.ReplyWait, quint16(100));
        QCOMPARE(s.CmdInterval, quint16(200));
    }

    // Each row gives the text typed into the reply wait, the interval shown while the edit still
    // has focus, and both texts after leaving it. The interval is twice the reply wait; the
    // limits, 100 and 2,000, act on leaving. The comma is the edit's thousands separator.
    void replyWaitDoublesAndClamps_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("intervalWhileTyping");
        QTest::addColumn<QString>("replyAfter");
        QTest::addColumn<QString>("intervalAfter");
        QTest::newRow("500") << "500"
                             << "1,000"
                             << "500"
                             << "1,000";
        // While typing the double follows unclamped: 5000 gives 10,000. On leaving, the reply wait
        // drops to 2,000 and the interval is worked out again from that, giving 4,000.
        QTest::newRow("5000") << "5000"
                              << "10,000"
                              << "2,000"
                              << "4,000";
        // Below the lower limit: 50 first shows 100 as its double, then the reply wait rises to
        // 100 and the interval to 200.
        QTest::newRow("50") << "50"
                            << "100"
                            << "100"
                            << "200";
        // Letters and misplaced signs are refused as they are typed.
        QTest::newRow("1a5-0x") << "1a5-0x"
                                << "300"
                                << "150"
                                << "300";
        // Emptying the edit must not pull the interval to zero: it reads 200 while the edit is
        // empty, and leaving puts the minimum of 100 back.
        QTest::newRow("empty") << ""
                               << "200"
                               << "100"
                               << "200";
    }
    // Types with real key events and then moves the focus, because the doubling hangs on the
    // typing and the clamping on leaving the edit. Setting the text directly would skip the
    // refusal of letters.
    void replyWaitDoublesAndClamps() {
        QFETCH(QString, typed);
        QFETCH(QString, intervalWhileTyping);
        QFETCH(QString, replyAfter);
        QFETCH(QString, intervalAfter);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        // Focus changes need a window that is up; without this wait the edit might never gain the
        // focus it is meant to lose below.
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        gui::find<NumericEdit>(&m, "RzSpinEditComInt")->setFocus();
        gui::find<NumericEdit>(&m, "RzSpinEditComInt")->selectAll();
        QTest::keyClick(gui::find<NumericEdit>(&m, "RzSpinEditComInt"), Qt::Key_Delete);
        QTest::keyClicks(gui::find<NumericEdit>(&m, "RzSpinEditComInt"), typed);
        // Has to be compared before the focus moves, since leaving the edit may change both
        // numbers.
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditIInt")->text(), intervalWhileTyping);
        gui::find<QSpinBox>(&m, "RzSpinEdit1")->setFocus(); // leave the edit
        // The clamped text is waited for, as it may come with a later event. Once it is there the
        // interval is compared without waiting, so both must change together.
        QTRY_COMPARE(gui::find<NumericEdit>(&m, "RzSpinEditComInt")->text(), replyAfter);
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditIInt")->text(), intervalAfter);
    }

    // Takes the value round the full path: spin edit, stored settings on leaving the tab, spin
    // edit again on return. 24 plus one step makes 25, so a step by button counts like a set
    // value.
    void uploadTimeSurvivesTabSwitch() {
        gui::Fixture f;
        TFormMain& m = f.main();
        gui::find<QSpinBox>(&m, "RzSpinEdit1")->setValue(24);
        gui::find<QSpinBox>(&m, "RzSpinEdit1")->stepUp();
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->text(), QStringLiteral("25"));
        // Leaving the settings tab is what moves the form's values into deviceSettings(), so the
        // stored number is read after the switch.
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        QCOMPARE(m.deviceSettings().UploadTime, quint16(25));
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->text(), QStringLiteral("25"));
        // The spin edit takes no typing; its bounds hold.
        QVERIFY(gui::find<QSpinBox>(&m, "RzSpinEdit1")->findChild<QLineEdit*>()->isReadOnly());
        // QSpinBox pulls a value outside its range to the nearest bound, so 5000 shows the upper
        // limit, 3000.
        gui::find<QSpinBox>(&m, "RzSpinEdit1")->setValue(5000);
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->value(), 3000);
        gui::find<QSpinBox>(&m, "RzSpinEdit1")->setValue(1000);
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->text(),
                 QStringLiteral("1000")); // no separator
    }

    // Indexes 0, 1 and 2 of the protocol box stand for the MQTT, TCP and ZTY panels. Going through
    // all three and back shows that hiding a panel does not lose the text typed in it.
    void protocolPanelsAndRegistrationBox() {
        gui::Fixture f;
        TFormMain& m = f.main();
        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrMQTT"), QStringLiteral("my.server"));
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), 1);
        QVERIFY(gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QVERIFY(!gui::find<QWidget>(&m, "PanelTCP")->isHidden());
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), 2);
        QVERIFY(!gui::find<QWidget>(&m, "PanelZTY")->isHidden());
        QVERIFY(gui::find<QWidget>(&m, "PanelTCP")->isHidden());
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), 0);
        QVERIFY(!gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(), QStringLiteral("my.server"));

        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        QVERIFY(gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled());
        gui::typeInto(gui::find<QLineEdit>(&m, "EditREGPagTCP"), QStringLiteral("HELLO"));
        // Unticking both locks the edit and throws the typed HELLO away: the text returns to 00,
        // the same as at start-up.
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        QVERIFY(!gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->text(), QStringLiteral("00"));
    }

    void textEditsRefuseWhatCannotBeStored() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        // A 10-byte field takes 9 bytes of text; a Chinese character takes two.
        gui::find<QLineEdit>(&m, "EditPortMQTT")->clear();
        gui::find<QLineEdit>(&m, "EditPortMQTT")->setFocus();
        // Ten digits are typed one by one; nine fit, and the tenth is dropped without disturbing
        // the rest.
        QTest::keyClicks(gui::find<QLineEdit>(&m, "EditPortMQTT"), QStringLiteral("1234567890"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPortMQTT")->text(), QStringLiteral("123456789"));
        // Typed or pasted text goes through the same check as insert().
        gui::find<QLineEdit>(&m, "EditPortMQTT")->clear();
        // Five characters of two bytes each: four fill 8 bytes, and the fifth would make 10, over
        // the limit of 9, so it is refused whole. The single-byte 1 below then takes the last free
        // byte.
        for (const char* piece : {"端", "口", "端", "口", "端"}) {
            gui::find<QLineEdit>(&m, "EditPortMQTT")->insert(QString::fromUtf8(piece));
        }
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPortMQTT")->text(), QStringLiteral("端口端口"));
        gui::find<QLineEdit>(&m, "EditPortMQTT")->insert(QStringLiteral("1"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPortMQTT")->text(), QStringLiteral("端口端口1"));
        gui::find<QLineEdit>(&m, "EditAddrMQTT")->clear();
        // The emoji is refused as a piece of its own, while a and b on either side are accepted,
        // so one bad character does not block later input.
        for (const char* piece : {"a", "😀", "b"}) {
            gui::find<QLineEdit>(&m, "EditAddrMQTT")->insert(QString::fromUtf8(piece));
        }
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(), QStringLiteral("ab"));
        // An insertion that is too long is refused as a whole rather than cut to fit: the text
        // stays ab, with none of the 60 letters.
        gui::find<QLineEdit>(&m, "EditAddrMQTT")
            ->insert(QString(60, QLatin1Char('x'))); // a paste that does not fit
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(), QStringLiteral("ab"));
    }

    // The reveal action is a child of its edit and is named after it with Reveal appended.
    // Toggling it twice must end at the hidden state the edit starts in.
    void passwordCanBeRevealed() {
        gui::Fixture f;
        TFormMain& m = f.main();
        auto* reveal = gui::find<QLineEdit>(&m, "EditPswMQTT")
                           ->findChild<QAction*>(QStringLiteral("EditPswMQTTReveal"));
        QVERIFY(reveal);
        reveal->toggle();
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPswMQTT")->echoMode(), QLineEdit::Normal);
        reveal->toggle();
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPswMQTT")->echoMode(), QLineEdit::Password);
    }

    void about() {
        gui::Fixture f;
        // trigger() runs the handler before it returns, so the message is already noted on the
        // next line.
        gui::find<QAction>(&f.main(), "N4")->trigger();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("版本V2.0 20210618"));
    }

    // Checks the list's shape without any rows. With sorting off, a click on a header cannot
    // reorder the variables.
    void variableListColumns() {
        gui::Fixture f;
        QTreeWidget* list = gui::find<QTreeWidget>(f.main().listPage(), "ListView1");
        QCOMPARE(list->columnCount(), 11);
        QCOMPARE(list->headerItem()->text(4), QStringLiteral("32位寄存器顺序"));
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!list->isSortingEnabled());
        // At least the given widths, and never narrower than a header's text.
        const int given[] = {50, 90, 70, 60, 100, 120, 60, 60, 85, 60, 60};
        const QFontMetrics fm(list->header()->font());
        // The bound 11 has to match both the column count checked above and the length of given; a
        // new column needs all three changed.
        for (int i = 0; i < 11; ++i) {
            QVERIFY(list->columnWidth(i) >= given[i]);
            QVERIFY(list->columnWidth(i) > fm.horizontalAdvance(list->headerItem()->text(i)));
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
