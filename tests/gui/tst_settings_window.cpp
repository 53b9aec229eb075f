// Every visible text of the two tabs against the literal texts, the settings
// rules on the real window, and the settings file's values as a fresh window
// takes them.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "UserInput.h"
#include "model/Defaults.h"
#include "model/Settings.h"
#include "project/Project.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/NumericEdit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>

namespace {

QStringList labelTexts(QWidget* container) {
    QStringList texts;
    for (const QLabel* l : container->findChildren<QLabel*>()) {
        texts << l->text();
    }
    texts.sort();
    return texts;
}

QStringList comboItems(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) {
        items << c->itemText(i);
    }
    return items;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

void writeSettingsFile(const QByteArray& text) {
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    // The test-mode folder lies under the home folder, which other suites
    // running at the same time share: this suite writes settings files, so it
    // gets a home of its own.
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        QVERIFY(settingsFilePath().startsWith(home.path()));
    }
    void cleanup() { QFile::remove(settingsFilePath()); }

    // Buttons, labels, group boxes and the tick box, by control name.
    void controlTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const char* rows[][2] = {
            {"ButtonNew", "新建变量"},
            {"ButtonModify", "编辑变量"},
            {"ButtonDel", "删除变量"},
            {"Label9", "下载端口"},
            {"ButtonOpen", "打开串口"},
            {"GroupBoxComSet", "PLC端参数设置"},
            {"GroupBox1", "云端参数设置"},
            {"ButtonReadVer", "查询设备信息"},
            {"ButtonReadStrong", "查询信号强度"},
            {"Button1", "进入配置"},
            {"ButtonDownload", "下载配置"},
            {"Button2", "重启设备"},
            {"Label11", "第一步"},
            {"Label12", "第二步"},
            {"Label13", "第三步"},
            {"Label10", "设备返回信息"},
            {"CheckBox1", "允许"},
        };
        for (const auto& r : rows) {
            QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
        }
    }
    void controlTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        gui::Fixture f;
        gui::find<QTreeWidget>(f.main().listPage(),
                               "ListView1"); // the list page, made on first use
        QWidget* w = f.main().findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QString shown;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            shown = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            shown = l->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            shown = g->title();
        }
        QCOMPARE(shown, text);
    }

    // The labels of each part of the settings tab, trailers included, and
    // nothing else.
    void labels_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("PLC side") << "GroupBoxComSet" << QStringList{"波特率：",
                                                                     "数据位：",
                                                                     "校验位：",
                                                                     "停止位：",
                                                                     "串口回复等待时间（毫秒）",
                                                                     "指令间隔时间（毫秒）"};
        QTest::newRow("MQTT") << "PanelMQTT"
                              << QStringList{"心跳间隔：",     "（秒），默认300", "MQTT域名：",
                                             "MQTT端口号：",   "MQTT用户名：",    "MQTT密码：",
                                             "订阅消息主题：", "发布消息主题：",  "客户ID：",
                                             "订阅消息回复："};
        QTest::newRow("TCP") << "PanelTCP"
                             << QStringList{"心跳包：", "心跳间隔：", "6-300秒，0表示关闭",
                                            "域名：",   "端口号：",   "注册包："};
        QTest::newRow("组态云") << "PanelZTY"
                                << QStringList{"域名：", "端口号：", "设备ID：", "设备密钥："};
    }
    void labels() {
        QFETCH(QString, container);
        QFETCH(QStringList, texts);
        gui::Fixture f;
        QWidget* w = f.main().findChild<QWidget*>(container);
        QVERIFY2(w, qPrintable(container));
        QCOMPARE(labelTexts(w), sorted(texts));
    }

    void cloudGroupLabels() {
        gui::Fixture f;
        const QStringList all = labelTexts(gui::find<QGroupBox>(&f.main(), "GroupBox1"));
        QVERIFY(all.contains(QStringLiteral("协议：")));
        QVERIFY(all.contains(QStringLiteral("设备定时上传时间：")));
    }

    void listItems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("chosen");
        QTest::newRow("baud") << "ComboBoxBaud"
                              << QStringList{"9600", "19200", "38400", "57600", "115200"} << 0;
        QTest::newRow("bits") << "ComboBoxBits" << QStringList{"7", "8"} << 1;
        QTest::newRow("parity") << "ComboBoxCheck" << QStringList{"NONE", "ODD", "EVEN"} << 0;
        QTest::newRow("stop") << "ComboBoxStop" << QStringList{"1", "2"} << 0;
        QTest::newRow("protocol") << "ComboBoxNetChOneNETProt"
                                  << QStringList{"MQTT协议", "TCP协议", "组态云协议"} << 0;
    }
    void listItems() {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QFETCH(int, chosen);
        gui::Fixture f;
        auto* c = f.main().findChild<QComboBox*>(name);
        QVERIFY2(c, qPrintable(name));
        QCOMPARE(comboItems(c), items);
        QCOMPARE(c->currentIndex(), chosen);
    }

    void tabsAndListHeaders() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(0), QStringLiteral("变量管理"));
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->tabText(1),
                 QStringLiteral("通讯设置及下载"));
        const QStringList headers = {"站地址",         "本地数据类型", "变量地址", "小数位数",
                                     "32位寄存器顺序", "变量名称",     "变量单位", "读写类型",
                                     "启用安全配置",   "存储方式",     "采集周期"};
        const bool left[] = {true,  false, true,  false, false, false,
                             false, false, false, false, false};
        QTreeWidgetItem* h = gui::find<QTreeWidget>(m.listPage(), "ListView1")->headerItem();
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->columnCount(), 11);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(h->text(i), headers[i]);
            const Qt::Alignment want = left[i] ? Qt::AlignLeft : Qt::AlignHCenter;
            QCOMPARE(Qt::Alignment(h->textAlignment(i)) & Qt::AlignHorizontal_Mask, want);
        }
    }

    // The rules between the settings controls, on the real window.
    void gatherOnTheRealWindow() {
        gui::Fixture f;
        TFormMain& m = f.main();
        DeviceSettings s;
        s.UartWord = 9241; // 115200, 8, EVEN, 2 from an earlier gathering
        m.project().setListIndex(SettingList::Baud, -1); // no control of the user's
        gui::typeInto(gui::find<NumericEdit>(&m, "RzSpinEditComInt"), QStringLiteral("500"));
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), 1);
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        gui::typeInto(gui::find<QLineEdit>(&m, "EditREGPagTCP"), QStringLiteral("REG1"));
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        StoreSettings(m.project().settingsForm(), s);
        QCOMPARE(s.UartWord, quint16(16)); // baud code 0, 8 data bits, NONE, 1 stop bit
        QCOMPARE(s.ReplyWait, quint16(500));
        QCOMPARE(s.CmdInterval, quint16(1000));
        QCOMPARE(s.Protocol, quint16(1));
        QCOMPARE(s.TcpBlock.at(tcp::OffRegEnableTCP), char(0));
        QCOMPARE(fieldText(s.TcpBlock, tcp::REGPagTCP), QStringLiteral("00"));
    }

    // Values from the settings file: used where they fit their field; where
    // not, the built-in value is used and the window says once why.
    void settingsFileValues() {
        QVERIFY(QStandardPaths::isTestModeEnabled());
        writeSettingsFile("[Defaults]\n"
                          "UserMQTT=" +
                          QByteArray(150, 'u') +
                          "\n"
                          "PswMQTT=s3cret\n"
                          "DeviceIDZTY=\"a,b\"\n"
                          "PswZTY=a,b\n");
        {
            gui::Fixture f;
            TFormMain& m = f.main();
            QCOMPARE(gui::find<QLineEdit>(&m, "EditUserMQTT")->text(), QStringLiteral("user"));
            QCOMPARE(gui::find<QLineEdit>(&m, "EditPswMQTT")->text(), QStringLiteral("s3cret"));
            QCOMPARE(gui::find<QLineEdit>(&m, "EditDeviceIDZTY")->text(), QStringLiteral("a,b"));
            QCOMPARE(gui::find<QLineEdit>(&m, "EditPswZTY")->text(), QStringLiteral("psw"));
            QTRY_COMPARE(dialogs::test::shownMessages().size(), 1);
            const QString text = dialogs::test::lastMessage();
            QVERIFY2(text.contains(QDir::toNativeSeparators(settingsFilePath())), qPrintable(text));
            QVERIFY2(
                text.contains(QStringLiteral("Defaults/UserMQTT：太长：该项最多 99 "
                                             "字节（一个汉字占 2 字节），设置中有 150 字节。")),
                qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Defaults/PswZTY：值中含有未加引号的逗号。")),
                     qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("PswMQTT")));
            QVERIFY(!text.contains(QStringLiteral("s3cret")));
            QTest::qWait(50);
            QCOMPARE(dialogs::test::shownMessages().size(), 1);
        }

        // A file whose values all fit says nothing.
        writeSettingsFile("[Defaults]\nUserMQTT=温度计\n");
        gui::Fixture f;
        QCOMPARE(gui::find<QLineEdit>(&f.main(), "EditUserMQTT")->text(), QStringLiteral("温度计"));
        QTest::qWait(50);
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    // The built-in values never come from the file.
    void builtInValuesIgnoreTheFile() {
        writeSettingsFile("[Defaults]\nUserMQTT=someone\n");
        QCOMPARE(builtInSettingText(SettingText::UserMQTT), QStringLiteral("user"));
        QCOMPARE(initialSettingText(SettingText::UserMQTT), QStringLiteral("someone"));
    }

    // The TCP registration byte may hold any value: the box shows ticked for any
    // value but 0, and the byte goes back to the file unchanged until the user
    // ticks or unticks the box (which writes 1 or 0).
    void registrationByteThroughTheWindow_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("255") << 255 << true;
    }
    void registrationByteThroughTheWindow() {
        QFETCH(int, stored);
        QFETCH(bool, ticked);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("reg.rorizo2"));
        {
            Project p;
            p.setProtocol(ProtocolTCP);
            p.fillSettingsBlock();
            p.deviceSettings().TcpBlock[tcp::OffRegEnableTCP] = char(stored);
            setFieldBytes(p.deviceSettings().TcpBlock, tcp::REGPagTCP, "R9");
            QVERIFY(p.save(file));
        }
        auto regByte = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            // The TCP block follows the 10-byte head in the file.
            return int(quint8(f.readAll().at(10 + tcp::OffRegEnableTCP)));
        };
        QCOMPARE(regByte(), stored);

        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(m.openProjectPath(file));
        QCOMPARE(gui::find<QCheckBox>(&m, "CheckBox1")->isChecked(), ticked);
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled(), ticked);
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->text(), QStringLiteral("R9"));
        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrTCP"), QStringLiteral("other.host"));
        QVERIFY(m.saveProject());
        QCOMPARE(regByte(), stored);

        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        QVERIFY(m.saveProject());
        QCOMPARE(regByte(), ticked ? 1 : 0);
    }

    // A control that the user cannot change says why while it is greyed out,
    // and the registration edit stops saying so once it can be used.
    void greyedControlsSayWhy() {
        gui::Fixture f;
        TFormMain& m = f.main();
        const QString plcSide =
            QStringLiteral("PLC端串口参数来自工程文件，在这里不能修改；打开工程文件时随之改变。");
        for (const char* name : {"ComboBoxBaud", "ComboBoxBits", "ComboBoxCheck", "ComboBoxStop"}) {
            QWidget* w = gui::find(&m, name);
            QVERIFY(!w->isEnabled());
            QCOMPARE(w->toolTip(), plcSide);
        }
        QCOMPARE(
            gui::find<NumericEdit>(&m, "RzSpinEditIInt")->toolTip(),
            QStringLiteral("指令间隔时间总是串口回复等待时间的两倍，请修改串口回复等待时间。"));
        const QString regOff = QStringLiteral("勾选“允许”后才能编辑注册包。");
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->toolTip(), regOff);
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        QVERIFY(gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->toolTip(), QString());
        gui::find<QCheckBox>(&m, "CheckBox1")->click();
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->toolTip(), regOff);
    }

    // A settings edit marks the project modified; the project shows it back.
    void editsWriteThroughTheProject() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(!m.project().isModified());
        QTest::keyClicks(gui::find<QLineEdit>(&m, "EditAddrMQTT"), QStringLiteral("x"));
        QCOMPARE(m.project().settingsForm().text(SettingText::AddrMQTT),
                 gui::find<QLineEdit>(&m, "EditAddrMQTT")->text());
        QVERIFY(m.project().isModified());
        QVERIFY(m.windowTitle().endsWith(QStringLiteral(" *")));

        m.project().setProtocol(ProtocolZTY);
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentIndex(), 2);
        QVERIFY(gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QVERIFY(!gui::find<QWidget>(&m, "PanelZTY")->isHidden());
        QVERIFY(m.project().setSettingText(SettingText::DeviceIDZTY, QStringLiteral("设备")));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditDeviceIDZTY")->text(), QStringLiteral("设备"));
    }

    // A settings change is an undo step. Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z)
    // outside a text field undo and redo it, and the caption's mark follows;
    // inside a text field the field's own undo acts. Typing a word is one step;
    // a list choice, a tick and a step of the upload time one step each.
    void settingsUndoFromTheKeyboard() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        m.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        const QString caption = TFormMain::mainCaption();
        QUndoStack* steps = m.project().undoStack();
        auto* addr = gui::find<QLineEdit>(&m, "EditAddrMQTT");
        auto* protocol = gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt");
        auto undoKey = [&](QWidget* w) { QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier); };
        auto redoKey = [&](QWidget* w) { QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier); };

        addr->setFocus();
        gui::typeInto(addr, QStringLiteral("abc"));
        QCOMPARE(steps->count(), 1);
        QCOMPARE(steps->undoText(), QStringLiteral("修改MQTT域名"));
        QCOMPARE(m.windowTitle(), caption + QStringLiteral(" *"));

        protocol->setFocus();
        undoKey(protocol);
        QCOMPARE(addr->text(), QStringLiteral("mqtt.example.com"));
        QCOMPARE(m.windowTitle(), caption);
        QVERIFY(!m.project().isModified());
        redoKey(protocol);
        QCOMPARE(addr->text(), QStringLiteral("abc"));
        QCOMPARE(m.windowTitle(), caption + QStringLiteral(" *"));
        undoKey(protocol);
        QTest::keyClick(protocol, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(addr->text(), QStringLiteral("abc"));

        // Inside the field: the field's own undo takes back the last key only.
        addr->setFocus();
        addr->end(false);
        gui::typeAtCursor(addr, QStringLiteral("d"));
        QCOMPARE(addr->text(), QStringLiteral("abcd"));
        undoKey(addr);
        QCOMPARE(addr->text(), QStringLiteral("abc"));
        QCOMPARE(m.project().settingsForm().text(SettingText::AddrMQTT), QStringLiteral("abc"));
        QCOMPARE(steps->count(), 1);

        // One step each, undone from where the focus is.
        gui::choose(protocol, 1);
        QCOMPARE(steps->undoText(), QStringLiteral("修改协议"));
        auto* tick = gui::find<QCheckBox>(&m, "CheckBox1");
        auto* reg = gui::find<QLineEdit>(&m, "EditREGPagTCP");
        tick->setFocus();
        QTest::keyClick(tick, Qt::Key_Space);
        QVERIFY(reg->isEnabled());
        QCOMPARE(steps->undoText(), QStringLiteral("修改注册包允许"));
        auto* upload = gui::find<QSpinBox>(&m, "RzSpinEdit1");
        upload->setFocus();
        QTest::keyClick(upload, Qt::Key_Up);
        QCOMPARE(upload->value(), 9);
        QCOMPARE(steps->undoText(), QStringLiteral("修改设备定时上传时间"));
        QCOMPARE(steps->count(), 4);
        undoKey(upload);
        QCOMPARE(upload->value(), 8);
        undoKey(upload);
        QVERIFY(!tick->isChecked());
        QVERIFY(!reg->isEnabled());
        undoKey(upload);
        QCOMPARE(protocol->currentIndex(), 0);
        QVERIFY(!gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QVERIFY(gui::find<QWidget>(&m, "PanelTCP")->isHidden());
        undoKey(upload);
        QCOMPARE(addr->text(), QStringLiteral("mqtt.example.com"));
        QCOMPARE(m.windowTitle(), caption);
        QVERIFY(!steps->canUndo());
    }

    // Ctrl+Z in a field that has nothing of its own to undo (the user came
    // back to it, or never typed there) takes back the last settings step;
    // Ctrl+Y in it does the step again.
    void undoKeysGoOnFromAFieldWithNothingToUndo() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        m.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        auto* port = gui::find<QLineEdit>(&m, "EditPortMQTT");
        auto* addr = gui::find<QLineEdit>(&m, "EditAddrMQTT");
        port->setFocus();
        gui::typeInto(port, QStringLiteral("1883"));
        QCOMPARE(m.project().undoStack()->undoText(), QStringLiteral("修改MQTT端口号"));
        addr->setFocus();
        QTRY_VERIFY(addr->hasFocus());
        QVERIFY(!addr->isUndoAvailable());
        QTest::keyClick(addr, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(port->text(), QStringLiteral("1811"));
        QCOMPARE(addr->text(), QStringLiteral("mqtt.example.com"));
        QTest::keyClick(addr, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(port->text(), QStringLiteral("1883"));
        // Back in the field that was typed into: the project set its text on
        // the undo and redo, so it too has nothing of its own to undo.
        port->setFocus();
        QTest::keyClick(port, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(port->text(), QStringLiteral("1811"));
        QVERIFY(!m.project().undoStack()->canUndo());
    }

    // A text pasted into a field is stored as the field shows it: a line
    // feed becomes a blank, in the field and in the project.
    void pastedTextStoredAsShown() {
        gui::Fixture f;
        TFormMain& m = f.main();
        auto* addr = gui::find<GbkLineEdit>(&m, "EditAddrMQTT");
        addr->clear();
        QApplication::clipboard()->setText(QStringLiteral("mq\n.lan"));
        addr->paste();
        QCOMPARE(addr->text(), QStringLiteral("mq .lan"));
        QCOMPARE(m.project().settingsForm().text(SettingText::AddrMQTT), QStringLiteral("mq .lan"));
    }

    // Saving sets the clean point: undoing a step the file holds marks the
    // project modified, redoing it clears the mark; an edit after the save and
    // its undo leave the project as saved.
    void saveSetsTheCleanPoint() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("clean.rorizo2"));
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        m.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        auto* reply = gui::find<NumericEdit>(&m, "RzSpinEditComInt");
        auto* protocol = gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt");
        auto undoKey = [&] { QTest::keyClick(protocol, Qt::Key_Z, Qt::ControlModifier); };
        auto redoKey = [&] { QTest::keyClick(protocol, Qt::Key_Y, Qt::ControlModifier); };

        reply->setFocus();
        gui::typeInto(reply, QStringLiteral("300"));
        protocol->setFocus(); // leaving the edit brings it within range: the same step
        QCOMPARE(m.project().undoStack()->count(), 1);
        dialogs::test::queueFileName(file);
        QVERIFY(m.saveProject());
        QCOMPARE(m.windowTitle(), file);

        undoKey();
        QCOMPARE(reply->text(), QStringLiteral("100"));
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditIInt")->text(), QStringLiteral("200"));
        QCOMPARE(m.windowTitle(), file + QStringLiteral(" *"));
        redoKey();
        QCOMPARE(reply->text(), QStringLiteral("300"));
        QCOMPARE(m.windowTitle(), file);

        // After the save the field's next edit is a step of its own.
        gui::choose(protocol, 1);
        QCOMPARE(m.windowTitle(), file + QStringLiteral(" *"));
        reply->setFocus();
        gui::typeInto(reply, QStringLiteral("400"));
        protocol->setFocus();
        QCOMPARE(m.project().undoStack()->count(), 3);
        undoKey();
        undoKey();
        QCOMPARE(reply->text(), QStringLiteral("300"));
        QCOMPARE(protocol->currentIndex(), 0);
        QCOMPARE(m.windowTitle(), file);
        QVERIFY(!m.project().isModified());
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
