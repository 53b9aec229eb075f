// The file commands of the main window (New, Open, Save, Save As) through the
// dialog wrappers: which dialog asks, which file is written, what the caption
// shows, and that a failed open or save changes nothing.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "UserInput.h"
#include "model/Settings.h"
#include "model/VarRow.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/NumericEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Builds a record whose address, PLC address, name and access bit all follow from i, so a row out
// of place or left over shows up in a comparison. For i = 1000 the address is 1100, the PLC
// address 1 + 1000 % 200 = 1, the name V1000 and the access 0. The modulo keeps the PLC address
// between 1 and 200.
VarRecord makeRecord(int i) {
    VarRecord r;
    r.setAddr(static_cast<quint16>(100 + i));
    r.setRegType(3);
    r.setDataType(1);
    r.setPlcAddr(static_cast<quint8>(1 + i % 200));
    r.setVarName(QByteArray("V") + QByteArray::number(i));
    r.setUnit("kW");
    r.setPeriod("5");
    r.setAccess(static_cast<quint8>(i % 2));
    return r;
}

// Appends straight to the window's table rather than through a list command, so the list has to be
// rebuilt by hand afterwards; without that step listRows would still return the old rows.
void addVariables(TFormMain& m, int count) {
    VarTable& t = m.varTable();
    for (int i = 0; i < count; ++i) {
        // The offset of 1000 keeps these rows apart from those of writeProject, which count from
        // 0. The first row added to an empty table is V1000, while the first one in a written file
        // is V0.
        t[t.VarCount] = makeRecord(t.VarCount + 1000);
        ++t.VarCount;
    }
    m.rebuildVarList();
}

// A file that is missing, one that cannot be opened and one that is empty all give an empty array.
// A test that must tell them apart also checks the size or QFile::exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A settings text put in place by code, as the old window's setText did: no undo
// step, and the project stays as modified as it was. For the suites whose
// matter is not the question before discarding.
void setTextByCode(TFormMain& m, SettingText which, const QString& text) {
    // The form is taken whole, changed in one text and handed back whole, so the other settings
    // keep the values they had.
    SettingsForm form = m.project().settingsForm();
    form.texts[size_t(which)] = text;
    m.project().resetSettingsForm(form);
}

// Writes bytes as they are, without the project format, for files that are damaged or merely in
// the way. The QFile closes as the function returns, so the window can read the finished file
// straight afterwards.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A check that fails in a helper marks the test as failed but by default returns only from the
    // helper; the calling test runs on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The texts of every row of the list.
QList<QStringList> listRows(TFormMain& m) {
    QList<QStringList> out;
    for (int i = 0; i < gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount();
         ++i) {
        // Takes the texts as the list displays them, one entry per column. openingReplacesAllRows
        // compares a whole row with the result of FillVarRow, so the number of columns has to
        // match as well.
        const QTreeWidgetItem* item =
            gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(i);
        QStringList texts;
        for (int c = 0; c < item->columnCount(); ++c) {
            texts << item->text(c);
        }
        out << texts;
    }
    return out;
}

// The text of a field of the block in a saved MQTT file.
QString savedMqttText(const QString& path, TextField field) {
    // Cuts the block out right behind the header. This gives a sensible text only for a file saved
    // with the MQTT protocol, as a file of another protocol does not have this block there.
    return fieldText(readAll(path).mid(project::HeaderSize, mqtt::BlockSize), field);
}

// A project file with the given protocol, serial word and number of variables.
QString writeProject(const QString& path, const DeviceSettings& s, int count) {
    // Writes the file without any window, so the open tests do not depend on the save commands.
    // The result is empty on success and the error text otherwise; comparing it with QString()
    // puts the reason into the test's output.
    VarTable t;
    for (int i = 0; i < count; ++i) {
        t[i] = makeRecord(i);
    }
    t.VarCount = static_cast<quint16>(count);
    const ProjectFileResult r = WriteProjectFile(path, s, t);
    return r ? QString() : r.error;
}

// Everything the user can see or save of a project.
struct Snapshot {
    QString caption;
    QString fileName;
    QList<QStringList> rows;
    QStringList edits;
    int protocol;
    DeviceSettings settings;
    VarTable table;

    static Snapshot of(TFormMain& m) {
        // The values are assigned by position: they must stand in the order in which the members
        // are declared, and a new member needs its value at the same place here.
        return {m.windowTitle(),
                m.currentFileName(),
                listRows(m),
                {gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(),
                 gui::find<QLineEdit>(&m, "EditPortMQTT")->text(),
                 gui::find<QLineEdit>(&m, "EditAddrTCP")->text(),
                 gui::find<QLineEdit>(&m, "EditAddrZTY")->text(),
                 gui::find<NumericEdit>(&m, "RzSpinEditComInt")->text(),
                 gui::find<QSpinBox>(&m, "RzSpinEdit1")->text()},
                gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentIndex(),
                m.deviceSettings(),
                m.varTable()};
    }
    // Takes a second snapshot and compares it member by member, stopping at the first difference.
    // Settings and records go through QVERIFY, which reports only that they differ, not where.
    void verifySame(TFormMain& m) const {
        const Snapshot now = of(m);
        QCOMPARE(now.caption, caption);
        QCOMPARE(now.fileName, fileName);
        QCOMPARE(now.rows, rows);
        QCOMPARE(now.edits, edits);
        QCOMPARE(now.protocol, protocol);
        QVERIFY(now.settings == settings);
        QCOMPARE(now.table.VarCount, table.VarCount);
        QVERIFY(now.table.records == table.records);
    }
};

} // namespace

// Each test builds its own window with gui::Fixture, queues the file name that the next dialog is
// to return, triggers a menu action by its object name and then looks at the window, the file on
// disk and the recorded dialogs and messages. The name must be queued before the trigger, because
// the dialog is answered while the command runs. A dialog with nothing queued counts as cancelled.
// The functions ending in _data supply the rows for the test of the same name.
class TestFileCommands : public QObject {
    Q_OBJECT
    QScopedPointer<QTemporaryDir> dir;
    // Usable only once init() has run, since dir is null until then.
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    // Qt Test calls this before every test function and again for every data row. Resetting the
    // pointer deletes the previous folder with its files, so no row finds a file left by another.
    void init() {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
    }

    // "文件 > 保存" and the menu bar's "保存" do the same.
    void firstSaveAsksSecondDoesNot_data() {
        QTest::addColumn<bool>("menuBar");
        QTest::newRow("文件 > 保存") << false;
        QTest::newRow("保存 on the menu bar") << true;
    }
    void firstSaveAsksSecondDoesNot() {
        QFETCH(bool, menuBar);
        gui::Fixture f;
        TFormMain& m = f.main();
        // Two separate actions lead to the same command, so both are looked up by object name and
        // put through the same steps.
        QAction* save = menuBar ? gui::find<QAction>(&m, "N3") : gui::find<QAction>(&m, "NSave");
        // Typed without an extension: the project's own is added.
        dialogs::test::queueFileName(path(QStringLiteral("工程")));
        const QString file = path(QStringLiteral("工程.rorizo2"));

        save->trigger();

        auto shown = dialogs::test::fileDialogsShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("保存文件为"));
        QCOMPARE(shown[0].filter, QStringLiteral("DTU 工程文件 (*.rorizo2)"));
        QCOMPARE(shown[0].defaultSuffix, QStringLiteral("rorizo2"));
        QVERIFY(shown[0].confirmOverwrite);
        QCOMPARE(m.currentFileName(), file);
        QCOMPARE(m.windowTitle(), file);
        // Straight after start: every control at its initial value.
        const QByteArray bytes = readAll(file);
        // An MQTT project without variables takes 682 bytes. The save further down has two
        // variables and 798 bytes, so each record adds (798 - 682) / 2 = 58.
        QCOMPARE(bytes.size(), 682);
        QCOMPARE(bytes.left(10), QByteArray::fromHex("100808006400C8000000"));
        QCOMPARE(bytes.right(2), QByteArray(2, '\0'));

        gui::typeInto(gui::find<QLineEdit>(&m, "EditPortMQTT"), QStringLiteral("1883"));
        addVariables(m, 2);
        save->trigger();

        // Still one dialog in total: the second save took the name from the first. The caption is
        // compared as a whole, so a leftover " *" after the typing would fail too.
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 1);
        QCOMPARE(m.windowTitle(), file);
        QCOMPARE(readAll(file).size(), 798);
        QCOMPARE(savedMqttText(file, mqtt::PortMQTT), QStringLiteral("1883"));
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void cancelLeavesEverything_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::newRow("新建") << "NNew" << QStringLiteral("新建文件");
        QTest::newRow("打开") << "NOpen" << QStringLiteral("打开文件");
        QTest::newRow("保存") << "NSave" << QStringLiteral("保存文件为");
        QTest::newRow("另存为") << "NSaveas" << QStringLiteral("另存文件为");
    }
    void cancelLeavesEverything() {
        QFETCH(QString, command);
        QFETCH(QString, title);
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariables(m, 3);
        setTextByCode(m, SettingText::AddrMQTT, QStringLiteral("edited.example.com"));
        Snapshot before = Snapshot::of(m);

        // No file name is queued, so the dialog returns as if the user had cancelled it.
        m.findChild<QAction*>(command)->trigger();

        const auto shown = dialogs::test::fileDialogsShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, title);
        if (command == QLatin1String("NOpen")) {
            QCOMPARE(shown[0].filter, QStringLiteral("DTU 工程文件 (*.rorizo2);;所有文件 (*)"));
            // Which folder is the desktop suite's matter; it is always one that exists.
            QVERIFY(QFileInfo(shown[0].directory).isDir());
        }
        if (command == QLatin1String("NSave")) {
            // Save gathers before it asks; nothing else moves.
            StoreSettings(m.project().settingsForm(), before.settings);
        }
        before.verifySame(m);
        QCOMPARE(m.windowTitle(), TFormMain::mainCaption());
        // No command may leave a file behind on cancelling, not even an empty one.
        QVERIFY(QDir(dir->path()).isEmpty());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void newThenSaveWritesTheOldContentToTheNewName() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariables(m, 2);
        gui::typeInto(gui::find<QLineEdit>(&m, "EditUserMQTT"), QStringLiteral("工程师"));
        const QString first = path("first.rorizo2");
        dialogs::test::queueFileName(first);
        gui::find<QAction>(&m, "NSave")->trigger();
        const QByteArray saved = readAll(first);
        // Also guards the comparisons at the end: if nothing had been written, readAll would
        // return an empty array for both files and they would pass as equal.
        QCOMPARE(saved.size(), 798);

        // New over an existing file: the file stays as it is until Save.
        const QString second = path("second.rorizo2");
        writeRaw(second, "old");
        dialogs::test::queueFileName(second);
        gui::find<QAction>(&m, "N2")->trigger();
        QCOMPARE(dialogs::test::fileDialogsShown().last().title, QStringLiteral("新建文件"));
        // Named but not written: unsaved under the new name.
        QCOMPARE(m.windowTitle(), second + QStringLiteral(" *"));
        // New resets the stored settings but leaves the list and the controls alone. The next Save
        // gathers the controls again, which is why the second file ends up byte for byte like the
        // first, including the user name typed earlier.
        QCOMPARE(m.deviceSettings().UartWord, quint16(2048));
        QCOMPARE(readAll(second), QByteArray("old"));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 2);

        gui::find<QAction>(&m, "NSave")->trigger();
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 2);
        QCOMPARE(m.windowTitle(), second);
        QCOMPARE(readAll(second), saved);
        QCOMPARE(readAll(first), saved);
    }

    void saveAsThenSaveWritesToTheSecondName() {
        gui::Fixture f;
        TFormMain& m = f.main();
        const QString first = path("first.rorizo2");
        const QString second = path("second.rorizo2");
        dialogs::test::queueFileName(first);
        gui::find<QAction>(&m, "NSave")->trigger();

        // Save As gathers what the controls hold at that moment.
        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrMQTT"), QStringLiteral("as.example.com"));
        dialogs::test::queueFileName(second);
        gui::find<QAction>(&m, "NSaveas")->trigger();
        QCOMPARE(m.currentFileName(), second);
        QCOMPARE(m.windowTitle(), second);
        QCOMPARE(savedMqttText(second, mqtt::AddrMQTT), QStringLiteral("as.example.com"));

        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrMQTT"),
                      QStringLiteral("later.example.com"));
        gui::find<QAction>(&m, "NSave")->trigger();
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 2);
        QCOMPARE(savedMqttText(second, mqtt::AddrMQTT), QStringLiteral("later.example.com"));
        // Once Save As has succeeded, the project belongs to the second file, so a plain Save must
        // no longer reach the first one.
        QVERIFY(savedMqttText(first, mqtt::AddrMQTT) != QStringLiteral("later.example.com"));
    }

    void openingTcpProjectShowsItAndKeepsOtherPanels() {
        DeviceSettings s;
        s.UartWord = 0x2419; // 115200, 8, EVEN, 2
        s.UploadTime = 60;
        s.ReplyWait = 300;
        s.CmdInterval = 900;
        s.Protocol = ProtocolTCP;
        setFieldBytes(s.TcpBlock, tcp::AddrTCP, "tcp.test.cn");
        setFieldBytes(s.TcpBlock, tcp::PortTCP, "5000");
        // This byte does two things in the window: it ticks CheckBox1 and enables EditREGPagTCP,
        // and both are checked below.
        s.TcpBlock[tcp::OffRegEnableTCP] = 1;
        setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "ABCD");
        const QString file = path("tcp.rorizo2");
        QCOMPARE(writeProject(file, s, 3), QString());

        gui::Fixture f;
        TFormMain& m = f.main();
        // A TCP file brings no MQTT or ZTY texts. These two are set before opening so that the end
        // of the test can tell panels left alone from panels cleared.
        setTextByCode(m, SettingText::AddrMQTT, QStringLiteral("mine.mqtt"));
        setTextByCode(m, SettingText::AddrZTY, QStringLiteral("mine.zty"));
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NOpen")->trigger();

        QVERIFY(dialogs::test::shownMessages().isEmpty());
        QCOMPARE(m.currentFileName(), file);
        QCOMPARE(m.windowTitle(), file);
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentText(),
                 QStringLiteral("TCP协议"));
        // The window is never shown in this test, so isVisible() would be false for every panel.
        // isVisibleTo() asks whether the panel would appear if the window did, and isHidden()
        // looks at the panel's own state.
        QVERIFY(gui::find<QWidget>(&m, "PanelTCP")->isVisibleTo(&m));
        QVERIFY(gui::find<QWidget>(&m, "PanelMQTT")->isHidden());
        QVERIFY(gui::find<QWidget>(&m, "PanelZTY")->isHidden());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrTCP")->text(), QStringLiteral("tcp.test.cn"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPortTCP")->text(), QStringLiteral("5000"));
        QVERIFY(gui::find<QCheckBox>(&m, "CheckBox1")->isChecked());
        QCOMPARE(gui::find<QLineEdit>(&m, "EditREGPagTCP")->text(), QStringLiteral("ABCD"));
        QVERIFY(gui::find<QLineEdit>(&m, "EditREGPagTCP")->isEnabled());
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxBaud")->currentText(), QStringLiteral("115200"));
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxBits")->currentText(), QStringLiteral("8"));
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxCheck")->currentText(), QStringLiteral("EVEN"));
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxStop")->currentText(), QStringLiteral("2"));
        // The three times differ (300, 900 and 60), so a value that lands in the wrong control is
        // noticed.
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditComInt")->value(), 300.0);
        QCOMPARE(gui::find<NumericEdit>(&m, "RzSpinEditIInt")->value(), 900.0);
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->value(), 60);
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(), QStringLiteral("mine.mqtt"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrZTY")->text(), QStringLiteral("mine.zty"));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 3);
    }

    // The protocol list is chosen from, never typed into: letters typed into
    // it through the window choose nothing, Ctrl+S saves MQTT with its block,
    // and opening the file again brings the MQTT address, user and password back.
    void typingIntoTheProtocolListLosesNothing() {
        const QString file = path(QStringLiteral("typed.rorizo2"));
        {
            gui::Fixture f;
            TFormMain& m = f.main();
            m.show();
            // Keyboard focus and the Ctrl+S shortcut work only in an active window, so the test
            // waits for the window to be exposed and then active before it sends any keys.
            QVERIFY(QTest::qWaitForWindowExposed(&m));
            m.activateWindow();
            QTRY_VERIFY(m.isActiveWindow());
            // The edits can take the focus only while their tab page is the current one.
            gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
            const QList<std::pair<QLineEdit*, const char*>> typed = {
                {gui::find<QLineEdit>(&m, "EditAddrMQTT"), "mqtt.example.com"},
                {gui::find<QLineEdit>(&m, "EditUserMQTT"), "field01"},
                {gui::find<QLineEdit>(&m, "EditPswMQTT"), "s3cret"}};
            for (const auto& [edit, text] : typed) {
                edit->setFocus();
                // Selecting everything makes the first key replace the text already in the edit
                // instead of adding to it.
                edit->selectAll();
                QTest::keyClicks(edit, QLatin1String(text));
            }

            QComboBox* protocol = gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt");
            protocol->setFocus();
            QTRY_VERIFY(protocol->hasFocus());
            QTest::keyClicks(protocol, QStringLiteral("abc"));
            QTest::keyClick(protocol, Qt::Key_Backspace);
            // A combo box has a line edit only when it is editable. Its absence shows that the
            // letters had nowhere to go, and the index checked next shows that they did not pick
            // another entry either.
            QVERIFY(!protocol->lineEdit());
            QCOMPARE(protocol->currentIndex(), 0);
            QCOMPARE(protocol->currentText(), QStringLiteral("MQTT协议"));

            dialogs::test::queueFileName(file);
            // The key goes to the combo box, not to the action, so this also shows that the
            // shortcut still reaches the window while the list has the focus.
            QTest::keyClick(protocol, Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(dialogs::test::fileDialogsShown().size(), 1);
            QVERIFY(dialogs::test::shownMessages().isEmpty());
            const QByteArray bytes = readAll(file);
            QCOMPARE(bytes.size(), 682);
            QCOMPARE(bytes.mid(8, 2), QByteArray::fromHex("0000")); // Protocol: MQTT
            QCOMPARE(savedMqttText(file, mqtt::AddrMQTT), QStringLiteral("mqtt.example.com"));
        }

        gui::Fixture f;
        TFormMain& m = f.main();
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NOpen")->trigger();
        QVERIFY(dialogs::test::shownMessages().isEmpty());
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentText(),
                 QStringLiteral("MQTT协议"));
        QVERIFY(gui::find<QWidget>(&m, "PanelMQTT")->isVisibleTo(&m));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(),
                 QStringLiteral("mqtt.example.com"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditUserMQTT")->text(), QStringLiteral("field01"));
        QCOMPARE(gui::find<QLineEdit>(&m, "EditPswMQTT")->text(), QStringLiteral("s3cret"));
    }

    void openingReplacesAllRows_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("inFile");
        QTest::newRow("five rows, file of two") << 5 << 2;
        QTest::newRow("three rows, empty file list") << 3 << 0;
        // The 300 records are written by writeProject, past the list commands and their limit;
        // opening must take every one of them.
        QTest::newRow("no rows, more than the list commands allow") << 0 << 300;
    }
    void openingReplacesAllRows() {
        QFETCH(int, before);
        QFETCH(int, inFile);
        DeviceSettings s;
        s.UartWord = 0x0810;
        const QString file = path("rows.rorizo2");
        QCOMPARE(writeProject(file, s, inFile), QString());

        gui::Fixture f;
        TFormMain& m = f.main();
        addVariables(m, before);
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NOpen")->trigger();

        QCOMPARE(int(m.varTable().VarCount), inFile);
        const QList<QStringList> shown = listRows(m);
        QCOMPARE(shown.size(), inFile);
        for (int i = 0; i < inFile; ++i) {
            // Starting from five rows and a file of two, the list held V1000 to V1004 and must now
            // show just V0 and V1. A row that was kept or appended would break the size or this
            // comparison.
            QCOMPARE(shown[i], FillVarRow(makeRecord(i)));
        }
    }

    void openingDamagedFileChangesNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        DeviceSettings tcp;
        tcp.Protocol = ProtocolTCP;
        VarTable four;
        four.VarCount = 4;
        const QByteArray whole = project::toBytes(tcp, four);
        QByteArray tooMany = whole;
        // With both bytes at FF the count reads 65535 instead of 4, whichever byte comes first.
        // The offsets fit the TCP layout chosen above; another protocol has a block of another
        // length and would move the count.
        tooMany[281] = char(0xFF);
        tooMany[282] = char(0xFF);
        QTest::newRow("empty") << QByteArray() << true;
        // One byte short is enough: the count still says four, but the last record is incomplete.
        QTest::newRow("records cut short") << whole.left(whole.size() - 1) << true;
        QTest::newRow("more variables than the table holds") << tooMany << true;
        // Here the file is never created, although the dialog returns its name, as when it is
        // deleted between choosing and reading.
        QTest::newRow("gone before it was read") << QByteArray() << false;
    }
    void openingDamagedFileChangesNothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariables(m, 2);
        const QString good = path("good.rorizo2");
        dialogs::test::queueFileName(good);
        gui::find<QAction>(&m, "NSave")->trigger();
        // Set after the save, so the window holds something that is not in good.rorizo2. If the
        // failed open touched the project, this text would be lost, and the last Save shows that
        // it was not.
        setTextByCode(m, SettingText::AddrMQTT, QStringLiteral("unsaved.example.com"));
        const Snapshot before = Snapshot::of(m);

        const QString damaged = path("damaged.rorizo2");
        if (exists) {
            writeRaw(damaged, bytes);
        }
        dialogs::test::queueFileName(damaged);
        gui::find<QAction>(&m, "NOpen")->trigger();

        const auto messages = dialogs::test::shownMessages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, dialogs::Icon::Error);
        QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(damaged)),
                 qPrintable(messages[0].text));
        before.verifySame(m);

        // The next Save still goes to the project's own file, never over the
        // file that failed to open.
        gui::find<QAction>(&m, "NSave")->trigger();
        QCOMPARE(savedMqttText(good, mqtt::AddrMQTT), QStringLiteral("unsaved.example.com"));
        QCOMPARE(readAll(damaged), bytes);
        // For the row without a file, readAll gives the same empty array as for an empty file.
        // This check makes sure that neither the failed open nor the Save created one.
        QCOMPARE(QFile::exists(damaged), exists);
    }

    void failedSaveIsReportedAndNamesNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("保存") << "NSave";
        QTest::newRow("另存为") << "NSaveas";
    }
    void failedSaveIsReportedAndNamesNothing() {
        QFETCH(QString, command);
        gui::Fixture f;
        TFormMain& m = f.main();
        // The folder is never created, so the file cannot be opened for writing. The dialog itself
        // succeeds, and the command fails only at the write.
        const QString target = path("missing-folder/p.rorizo2");
        dialogs::test::queueFileName(target);
        m.findChild<QAction*>(command)->trigger();

        const auto messages = dialogs::test::shownMessages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, dialogs::Icon::Error);
        QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(target)),
                 qPrintable(messages[0].text));
        // The name is taken over only after a successful write. Otherwise the window would show a
        // file that does not exist, and the next Save would go there without asking.
        QVERIFY(m.currentFileName().isEmpty());
        QCOMPARE(m.windowTitle(), TFormMain::mainCaption());

        // With no file name taken, the next Save asks again.
        const QString elsewhere = path("p.rorizo2");
        dialogs::test::queueFileName(elsewhere);
        gui::find<QAction>(&m, "NSave")->trigger();
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 2);
        QCOMPARE(m.currentFileName(), elsewhere);
        QVERIFY(QFile::exists(elsewhere));
    }
};

// Supplies main() with a QApplication and runs the private slots. The moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
