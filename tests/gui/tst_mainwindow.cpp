// The main window as a user meets it: start-up state, the settings tab's rules,
// tab switching and the about box, driven through the real widgets offscreen.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "model/Settings.h"
#include "project/Project.h"
#include "ui/SettingsTab.h"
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

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startUp() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QCOMPARE(m.windowTitle(), QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置"));
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->currentIndex(), 1);
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(0), QStringLiteral("变量管理"));
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(1),
                 QStringLiteral("通讯设置及下载"));
        QVERIFY(!m.settingsTab()->PanelMQTT->isHidden());
        QVERIFY(m.settingsTab()->PanelTCP->isHidden());
        QVERIFY(m.settingsTab()->PanelZTY->isHidden());
        QVERIFY(gui::find<QProgressBar>(&m, "ProgressBar1")->isHidden());
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->count(), 0);
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), QStringLiteral("打开串口"));
        QCOMPARE(m.settingsTab()->RzSpinEditComInt->text(), QStringLiteral("100"));
        QCOMPARE(m.settingsTab()->RzSpinEditIInt->text(), QStringLiteral("200"));
        QCOMPARE(m.settingsTab()->RzSpinEdit1->text(), QStringLiteral("8"));
        for (QComboBox* c : {m.settingsTab()->ComboBoxBaud, m.settingsTab()->ComboBoxBits,
                             m.settingsTab()->ComboBoxCheck, m.settingsTab()->ComboBoxStop}) {
            QVERIFY(!c->isEnabled());
        }
        QVERIFY(!m.settingsTab()->RzSpinEditIInt->isEnabled());
        QVERIFY(!m.settingsTab()->EditREGPagTCP->isEnabled());
        QCOMPARE(m.settingsTab()->EditREGPagTCP->text(), QStringLiteral("00"));
        QCOMPARE(m.settingsTab()->EditPswMQTT->echoMode(), QLineEdit::Password);
        QCOMPARE(m.settingsTab()->EditPswZTY->echoMode(), QLineEdit::Password);
        QVERIFY(f.windows->formNew() && f.windows->formModify());

        // The menu bar in its order.
        QStringList bar;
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
        StoreSettings(m.project().settingsForm(), s);
        QCOMPARE(s.UartWord, quint16(2064));
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.ReplyWait, quint16(100));
        QCOMPARE(s.CmdInterval, quint16(200));
    }

    void replyWaitDoublesAndClamps_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("intervalWhileTyping");
        QTest::addColumn<QString>("replyAfter");
        QTest::addColumn<QString>("intervalAfter");
        QTest::newRow("500") << "500"
                             << "1,000"
                             << "500"
                             << "1,000";
        QTest::newRow("5000") << "5000"
                              << "10,000"
                              << "2,000"
                              << "4,000";
        QTest::newRow("50") << "50"
                            << "100"
                            << "100"
                            << "200";
        // Letters and misplaced signs are refused as they are typed.
        QTest::newRow("1a5-0x") << "1a5-0x"
                                << "300"
                                << "150"
                                << "300";
        QTest::newRow("empty") << ""
                               << "200"
                               << "100"
                               << "200";
    }
    void replyWaitDoublesAndClamps() {
        QFETCH(QString, typed);
        QFETCH(QString, intervalWhileTyping);
        QFETCH(QString, replyAfter);
        QFETCH(QString, intervalAfter);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.settingsTab()->RzSpinEditComInt->setFocus();
        m.settingsTab()->RzSpinEditComInt->selectAll();
        QTest::keyClick(m.settingsTab()->RzSpinEditComInt, Qt::Key_Delete);
        QTest::keyClicks(m.settingsTab()->RzSpinEditComInt, typed);
        QCOMPARE(m.settingsTab()->RzSpinEditIInt->text(), intervalWhileTyping);
        m.settingsTab()->RzSpinEdit1->setFocus(); // leave the edit
        QTRY_COMPARE(m.settingsTab()->RzSpinEditComInt->text(), replyAfter);
        QCOMPARE(m.settingsTab()->RzSpinEditIInt->text(), intervalAfter);
    }

    void uploadTimeSurvivesTabSwitch() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.settingsTab()->RzSpinEdit1->setValue(24);
        m.settingsTab()->RzSpinEdit1->stepUp();
        QCOMPARE(m.settingsTab()->RzSpinEdit1->text(), QStringLiteral("25"));
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        QCOMPARE(m.deviceSettings().UploadTime, quint16(25));
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        QCOMPARE(m.settingsTab()->RzSpinEdit1->text(), QStringLiteral("25"));
        // The spin edit takes no typing; its bounds hold.
        QVERIFY(m.settingsTab()->RzSpinEdit1->findChild<QLineEdit*>()->isReadOnly());
        m.settingsTab()->RzSpinEdit1->setValue(5000);
        QCOMPARE(m.settingsTab()->RzSpinEdit1->value(), 3000);
        m.settingsTab()->RzSpinEdit1->setValue(1000);
        QCOMPARE(m.settingsTab()->RzSpinEdit1->text(), QStringLiteral("1000")); // no separator
    }

    void protocolPanelsAndRegistrationBox() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.settingsTab()->EditAddrMQTT->setText(QStringLiteral("my.server"));
        m.settingsTab()->ComboBoxNetChOneNETProt->setCurrentIndex(1);
        QVERIFY(m.settingsTab()->PanelMQTT->isHidden());
        QVERIFY(!m.settingsTab()->PanelTCP->isHidden());
        m.settingsTab()->ComboBoxNetChOneNETProt->setCurrentIndex(2);
        QVERIFY(!m.settingsTab()->PanelZTY->isHidden());
        QVERIFY(m.settingsTab()->PanelTCP->isHidden());
        m.settingsTab()->ComboBoxNetChOneNETProt->setCurrentIndex(0);
        QVERIFY(!m.settingsTab()->PanelMQTT->isHidden());
        QCOMPARE(m.settingsTab()->EditAddrMQTT->text(), QStringLiteral("my.server"));

        m.settingsTab()->CheckBox1->click();
        QVERIFY(m.settingsTab()->EditREGPagTCP->isEnabled());
        m.settingsTab()->EditREGPagTCP->setText(QStringLiteral("HELLO"));
        m.settingsTab()->CheckBox1->click();
        QVERIFY(!m.settingsTab()->EditREGPagTCP->isEnabled());
        QCOMPARE(m.settingsTab()->EditREGPagTCP->text(), QStringLiteral("00"));
    }

    void textEditsRefuseWhatCannotBeStored() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        // A 10-byte field takes 9 bytes of text; a Chinese character takes two.
        m.settingsTab()->EditPortMQTT->clear();
        m.settingsTab()->EditPortMQTT->setFocus();
        QTest::keyClicks(m.settingsTab()->EditPortMQTT, QStringLiteral("1234567890"));
        QCOMPARE(m.settingsTab()->EditPortMQTT->text(), QStringLiteral("123456789"));
        // Typed or pasted text goes through the same check as insert().
        m.settingsTab()->EditPortMQTT->clear();
        for (const char* piece : {"端", "口", "端", "口", "端"}) {
            m.settingsTab()->EditPortMQTT->insert(QString::fromUtf8(piece));
        }
        QCOMPARE(m.settingsTab()->EditPortMQTT->text(), QStringLiteral("端口端口"));
        m.settingsTab()->EditPortMQTT->insert(QStringLiteral("1"));
        QCOMPARE(m.settingsTab()->EditPortMQTT->text(), QStringLiteral("端口端口1"));
        m.settingsTab()->EditAddrMQTT->clear();
        for (const char* piece : {"a", "😀", "b"}) {
            m.settingsTab()->EditAddrMQTT->insert(QString::fromUtf8(piece));
        }
        QCOMPARE(m.settingsTab()->EditAddrMQTT->text(), QStringLiteral("ab"));
        m.settingsTab()->EditAddrMQTT->insert(
            QString(60, QLatin1Char('x'))); // a paste that does not fit
        QCOMPARE(m.settingsTab()->EditAddrMQTT->text(), QStringLiteral("ab"));
    }

    void passwordCanBeRevealed() {
        gui::Fixture f;
        TFormMain& m = f.main();
        auto* reveal =
            m.settingsTab()->EditPswMQTT->findChild<QAction*>(QStringLiteral("EditPswMQTTReveal"));
        QVERIFY(reveal);
        reveal->toggle();
        QCOMPARE(m.settingsTab()->EditPswMQTT->echoMode(), QLineEdit::Normal);
        reveal->toggle();
        QCOMPARE(m.settingsTab()->EditPswMQTT->echoMode(), QLineEdit::Password);
    }

    void about() {
        gui::Fixture f;
        gui::find<QAction>(&f.main(), "N4")->trigger();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("版本V2.0 20210618"));
    }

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
        for (int i = 0; i < 11; ++i) {
            QVERIFY(list->columnWidth(i) >= given[i]);
            QVERIFY(list->columnWidth(i) > fm.horizontalAdvance(list->headerItem()->text(i)));
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
