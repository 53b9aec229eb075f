// The port band and the four device buttons of the main window: the port opened
// from the settings, the caption that follows it, the refusals, and the unit's
// answers, the controls held while a command runs, the communication log panel,
// against a scripted link or the simulated unit on a pseudo-terminal.

#include "TestMode.h"

#include "DtuSim.h"
#include "GuiHelpers.h"
#include "TestScreens.h"
#include "UserInput.h"
#include "device/CommLink.h"
#include "device/DeviceSession.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "project/Project.h"
#include "text/GbkText.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/PortComboBox.h"
#include <QGroupBox>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

namespace {

using Waits = QList<std::pair<int, bool>>;

// A unit behind a scripted line: once a command has gone out, the answer waits
// to be read.
class FakeLink : public CommLink {
public:
    // A plain settable flag: a test starts with the port closed by clearing it beforehand, or
    // loses the port mid-command by clearing it from a wait hook.
    bool Active() const override { return active; }
    // Drops whatever has not been read yet, so an answer left over from one command cannot be read
    // as the answer to the next.
    void PurgeRead() override { inbox.clear(); }
    // Records the bytes of one call as one list entry, so writes.size() counts sends, resends
    // included. The same answer is queued at once for each write: with "OK\r\n", two writes
    // without a read between them leave 8 bytes waiting. An empty answer plays a silent unit. The
    // whole length is reported as written, so a short write is never simulated here.
    int Write(const QByteArray& bytes) override {
        writes.append(bytes);
        inbox += answer;
        return int(bytes.size());
    }
    // Hands out at most maxCount bytes and keeps the rest for the next call. A 29-byte answer read
    // with maxCount 10 comes out as 10, 10 and 9 bytes, then 0 once the line is empty.
    int Read(char* buffer, int maxCount) override {
        const int n = int(qMin<qsizetype>(maxCount, inbox.size()));
        // Copied before the bytes are removed below, since constData() points into the inbox
        // itself.
        memcpy(buffer, inbox.constData(), size_t(n));
        inbox.remove(0, n);
        return n;
    }
    bool active = true;
    // Stays in place after a write, so one setting serves all resends and later commands until the
    // test assigns another.
    QByteArray answer;
    QByteArray inbox;
    // In the order sent; tests compare it whole to show both what went out and that nothing else
    // did.
    QList<QByteArray> writes;
};

// A clock that moves only when waited on (or sleeps for real, for a real port),
// notes every wait's length and kind, and runs a test's action during the first
// wait (while the command is in progress).
class HookWaiter : public Waiter {
public:
    // Time and the record are updated before the hooks run, so a hook sees the wait it is in
    // already counted. The hooks run inside the window's own call to wait, which means the command
    // that asked for the wait is still unfinished while they act.
    void wait(int ms, bool serviceWindow) override {
        now += quint32(ms);
        waits.append({ms, serviceWindow});
        // Needed when the other end is a separate process: it takes real time to answer, however
        // far the counted clock has moved.
        if (sleepForReal)
            QThread::msleep(static_cast<unsigned long>(ms));
        // Stays set and runs on each wait, before the one-time action; a test that wants it gone
        // must assign nullptr.
        if (everyWait)
            everyWait();
        if (duringWait) {
            // Moved out and cleared before the call, so a wait started from inside the action does
            // not run it a second time. The explicit nullptr matters because a moved-from
            // std::function is left in an unspecified state.
            auto action = std::move(duringWait);
            duringWait = nullptr;
            action();
        }
    }
    // Reports the counted time, so a timeout measured with it passes at once in real time and
    // gives the same number of waits on a slow machine as on a fast one.
    quint32 tickCount() const override { return now; }
    // Starts at zero and moves in wait() alone, so a value of 0 after a click shows that no wait
    // was asked for.
    quint32 now = 0;
    bool sleepForReal = false;
    std::function<void()> everyWait;
    // Length in milliseconds, then whether the window was to be serviced, in the order the waits
    // were made.
    QList<std::pair<int, bool>> waits;
    std::function<void()> duringWait;
};

const QString PortClosed = QStringLiteral("请先打开串口！");
// The caption names what the next click will do, so an open port shows the text for closing it,
// and the closed one the text for opening.
const QString Opened = QStringLiteral("关闭串口");
const QString Closed = QStringLiteral("打开串口");

// Looks a button up by the object name held in a data row. findChild gives null for an unknown
// name and the callers use the result directly, so the rows must name buttons that exist.
QPushButton* button(TFormMain& m, const QString& name) {
    return m.findChild<QPushButton*>(name);
}

// Opens the simulated unit's terminal the way a user does: its path typed into
// the port list, then "打开串口".
bool openTyped(TFormMain& m, const QString& path) {
    // Set as edit text and not as a row, so the path need not be among the listed ports.
    gui::find<PortComboBox>(&m, "ComboBoxDownCom")->setEditText(path);
    gui::find<QPushButton>(&m, "ButtonOpen")->click();
    // The result comes from the link itself, not from the caption or a dialog; a test that expects
    // a refusal reads the reason from the recorded messages.
    return m.serialLink().Active();
}

} // namespace

// Most cases click real buttons of a fresh main window and then look at three things: what went
// down the line, what the recorded dialogs said, and what the window shows. FakeLink with
// HookWaiter makes the timing exact; DtuSim gives a terminal that can really be opened, closed and
// lost. The link or simulator is declared before the fixture, so the window is destroyed first and
// does not outlive what it talks to.
class TestDeviceWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Qt then uses separate test locations for settings and data, so a run does not touch the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Some cases close the main window; without this Qt would ask the application to quit when
        // the last window goes, in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Rows carry object names, since the window is looked up by those and not by the captions used
    // as row titles.
    void buttonsNeedAnOpenPort_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("进入配置") << "Button1";
        QTest::newRow("查询设备信息") << "ButtonReadVer";
        QTest::newRow("查询信号强度") << "ButtonReadStrong";
        QTest::newRow("重启设备") << "Button2";
    }
    // The refusal has to come before any other effect. A closed link is put in, and the case then
    // checks that there was one message, no bytes written, no time waited and the earlier answer
    // left on screen.
    void buttonsNeedAnOpenPort() {
        QFETCH(QString, name);
        FakeLink link;
        link.active = false;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        // Gives the reply box something to lose: an empty box at the end could not be told from
        // one that had been cleared.
        gui::find<QTextEdit>(&m, "RichEdit1")->setPlainText(QStringLiteral("earlier answer"));
        button(m, name)->click();
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), PortClosed);
        QVERIFY(link.writes.isEmpty());
        // No wait was started, so the port was checked before the command's timing began.
        QCOMPARE(waiter.now, 0u);
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(),
                 QStringLiteral("earlier answer"));
    }

    // Pairs the project's parity index with the letter expected in the port parameters: 0 gives N,
    // 1 gives O, 2 gives E.
    void openFromTheSettings_data() {
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("letter");
        QTest::newRow("NONE") << 0 << "N";
        QTest::newRow("ODD") << 1 << "O";
        QTest::newRow("EVEN") << 2 << "E";
    }
    void openFromTheSettings() {
        QFETCH(int, check);
        QFETCH(QString, letter);
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        // Has to be set before the port is opened, because the parameters are taken from the
        // project at that moment.
        m.project().setListIndex(SettingList::Check, check);
        // On failure the last dialog text is printed, which tells why the port did not open.
        QVERIFY2(openTyped(m, sim.path), qPrintable(dialogs::test::lastMessage()));
        // The whole parameter string is compared, so speed, data bits and stop bits are fixed too.
        // For the ODD row it is the simulator's path followed by ",9600,O,8,1".
        QCOMPARE(m.serialLink().portParams(),
                 QStringLiteral("%1,9600,%2,8,1").arg(sim.path, letter));
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void captionFollowsThePort() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);
        // The caption changes with the port itself, not on a timer's next tick.
        QVERIFY(openTyped(m, sim.path));
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Opened);

        // Closing gathers the settings too.
        m.project().setListIndex(SettingList::Check, 2);
        // The same button closes the port when it is open. The parity was changed after opening,
        // so the value read below can only have arrived through this click.
        gui::find<QPushButton>(&m, "ButtonOpen")->click();
        QVERIFY(!m.serialLink().Active());
        // Index 2 is the EVEN row of the parity list; decoding it from UartWord shows that it
        // reached the packed setting and not just the list.
        QCOMPARE(uart::parityIndex(m.deviceSettings().UartWord), 2);
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);

        // The typed path is still there: a second click opens it again.
        gui::find<QPushButton>(&m, "ButtonOpen")->click();
        QVERIFY(m.serialLink().Active());
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Opened);
    }

    // Picking another port while one is open must close the open one, without a message, because
    // the parameters shown would no longer belong to it.
    void choosingAnotherRowClosesThePort() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        QTRY_COMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Opened);
        {
            // Signals are blocked while the row is prepared, so that the key press further down is
            // the first change the window hears of. Otherwise the setup itself might close the
            // port and the test would prove nothing.
            const QSignalBlocker quiet(gui::find<PortComboBox>(&m, "ComboBoxDownCom"));
            gui::find<PortComboBox>(&m, "ComboBoxDownCom")->addItem(QStringLiteral("ttyS0"));
            // An empty combo box selects the first row put into it. Going back to no choice lets
            // the Down key make a real change, from -1 to 0.
            gui::find<PortComboBox>(&m, "ComboBoxDownCom")->setCurrentIndex(-1);
        }
        // A key press goes the way of a user's choice, unlike setCurrentIndex, which does not emit
        // activated.
        QTest::keyClick(gui::find<PortComboBox>(&m, "ComboBoxDownCom"), Qt::Key_Down);
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentIndex(), 0);
        QVERIFY(!m.serialLink().Active());
        QTRY_COMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void dropDownRefillsWithoutClosing() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        // The user's focus is in the list's edit, where typing is a change of choice.
        m.activateWindow();
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit()->setFocus();
        QTRY_VERIFY(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit()->hasFocus());
        // Opening the popup makes the box ask for a fresh port list; closing it straight away
        // means that nothing was chosen, so any change seen afterwards comes from the refill.
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->showPopup();
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->hidePopup();

        // Enumerated again here for comparison, so the ports must not change between the popup and
        // this line.
        const QList<PortEntry> ports = EnumeratePorts();
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->count(), ports.size());
        for (qsizetype i = 0; i < ports.size(); ++i) {
            QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->itemText(int(i)),
                     ports[i].friendlyName);
            // portNames() runs parallel to the rows: row i shows the friendly name while entry i
            // holds the name to open. If the two went out of step, a choice would open the wrong
            // port.
            QCOMPARE(m.portNames().value(i), ports[i].systemName);
        }
        // The open port's typed path is still shown, and the port still open.
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentIndex(), -1);
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentText(), sim.path);
        QVERIFY(m.serialLink().Active());
        // The button still closes the port after the refill, so the window did not lose track of
        // it being open.
        gui::find<QPushButton>(&m, "ButtonOpen")->click();
        QVERIFY(!m.serialLink().Active());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    // The list refilled at a drop-down keeps what the box stood for: the
    // chosen port by its system name (in its new row), or the typed text. A
    // chosen port that is gone leaves no choice.
    void dropDownKeepsTheChoice_data() {
        // chosen and typed describe the box before the drop-down, row and text what must be there
        // after it; -1 stands for no row.
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("typed name") << -1 << "/dev/ttyACM7" << -1 << "/dev/ttyACM7";
        // The chosen port was in row 1 and is in row 0 of the new list. A box that kept the row
        // number would now stand for /dev/rfcomm0.
        QTest::newRow("chosen row moves") << 1 << "" << 0 << "USB 串口";
        QTest::newRow("chosen port gone") << 0 << "" << -1 << "";
        QTest::newRow("nothing") << -1 << "" << -1 << "";
    }
    void dropDownKeepsTheChoice() {
        QFETCH(int, chosen);
        QFETCH(QString, typed);
        QFETCH(int, row);
        QFETCH(QString, text);
        QWidget window;
        auto* box = new PortComboBox(&window);
        // The second argument is stored as the row's data. It is the system name, which identifies
        // a port even when its row has changed.
        box->addItem(QStringLiteral("板载串口"), QStringLiteral("/dev/ttyS0"));
        box->addItem(QStringLiteral("USB 串口"), QStringLiteral("/dev/ttyUSB0"));
        // Row 0 was selected by the first insertion, so -1 is set explicitly for the rows that
        // start without a choice.
        box->setCurrentIndex(chosen);
        if (!typed.isEmpty()) {
            box->setEditText(typed);
        }
        int changes = 0;
        // Connected after the setup, so the counter sees just the changes made by the drop-down.
        // Both signals count, since either would look to the window like a new choice and could
        // close an open port.
        connect(box, &QComboBox::editTextChanged, this, [&] { ++changes; });
        connect(box, &QComboBox::currentIndexChanged, this, [&] { ++changes; });
        // The ports now: the on-board one has gone, a new one came first.
        connect(box, &PortComboBox::aboutToDropDown, this, [box] {
            // The refill itself is silent, which leaves any counted signal to the box's own
            // restoring of the choice.
            const QSignalBlocker blocker(box);
            box->clear();
            box->addItem(QStringLiteral("USB 串口"), QStringLiteral("/dev/ttyUSB0"));
            box->addItem(QStringLiteral("蓝牙"), QStringLiteral("/dev/rfcomm0"));
            // The handler leaves the box with no row and no text on purpose: whatever is there
            // after the popup was restored by the box.
            box->setCurrentIndex(-1);
            box->clearEditText();
        });
        window.show();
        box->showPopup();
        box->hidePopup();
        QCOMPARE(box->currentIndex(), row);
        QCOMPARE(box->currentText(), text);
        // Even when the row moved or the port vanished, no change may be announced.
        QCOMPARE(changes, 0);
    }

    void openingRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing chosen")
            << ""
            << "请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！";
        // Spaces alone count as no name, so this row expects the same message as the empty one and
        // not a failed attempt to open a port called "   ".
        QTest::newRow("blank")
            << "   "
            << "请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！";
        // The port parameters are one comma-separated string with the name in front, so a comma in
        // the name would shift the speed and parity fields behind it. The name is refused with its
        // own message.
        QTest::newRow("comma") << "/dev/pts/1,x"
                               << "串口名称“/dev/pts/1,x”中不能含有逗号！";
        QTest::newRow("missing port")
            << "/dev/no-such-dtu"
            << "串行口:“/dev/no-such-dtu”- 不能打开串行口，找不到该端口，请检查端口名和设备连接";
    }
    // A refusal shows exactly one message and leaves the button offering to open. The missing port
    // gets as far as the open attempt, while the other rows are judged by the typed text.
    void openingRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(!openTyped(m, typed));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), message);
        QTRY_COMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);
    }

    // Runs the four device buttons in turn over a real terminal with the window's own waiter, then
    // compares the bytes the unit received with the commands in that order.
    void buttonsTalkToTheUnit() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));

        gui::find<QPushButton>(&m, "Button1")->click();
        // Success is reported in a dialog here; the answers of the other three buttons appear in
        // the reply box.
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("成功进入配置模式！"));
        // Old text that the version answer must replace.
        gui::find<QTextEdit>(&m, "RichEdit1")->setPlainText(QStringLiteral("earlier answer"));
        gui::find<QPushButton>(&m, "ButtonReadVer")->click();
        QVERIFY2(gui::find<QTextEdit>(&m, "RichEdit1")
                     ->toPlainText()
                     .contains(QStringLiteral("+MINFO: RX20-4G DTU")),
                 qPrintable(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText()));
        gui::find<QPushButton>(&m, "ButtonReadStrong")->click();
        QVERIFY(gui::find<QTextEdit>(&m, "RichEdit1")
                    ->toPlainText()
                    .contains(QStringLiteral("+CSQ: 26,99")));
        // The unit answers a restart with OK. Comparing the whole text, and not searching in it,
        // shows that the signal answer from before is gone.
        gui::find<QPushButton>(&m, "Button2")->click();
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText().trimmed(),
                 QStringLiteral("OK"));
        // Only entering configuration mode speaks in a box.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        // Stopped before the record is read, so that the record is complete.
        QVERIFY(sim.stop());
        // The record keeps the received bytes as hex. Comparing them with the four commands joined
        // together catches a missing, repeated or reordered command as well as a stray byte.
        QCOMPARE(QByteArray::fromHex(sim.record().value("received").toString().toLatin1()),
                 exchange::EnterConfigCommand + exchange::InfoCommand + exchange::SignalCommand +
                     exchange::RebootCommand);
    }

    // A stable name of the unit's port in the list (as /dev/serial/by-id holds
    // them) opens that port; the path the system knows it by, shown beside it.
    void stableNameOpensItsPort() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        QTemporaryDir byId;
        QVERIFY(byId.isValid());
        const QString link = byId.filePath(QStringLiteral("usb-Test_Unit_0042-if00"));
        // A symbolic link to the simulator's terminal plays the stable name, so the port can be
        // recognised by its target.
        QVERIFY(QFile::link(sim.path, link));
        // Must be set before the popup, which is when the ports are listed.
        SetStablePortFolderForTest(byId.path());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->showPopup();
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->hidePopup();
        // Put back before the first check that could leave the function early, so that a failure
        // here does not carry the temporary folder into later cases.
        SetStablePortFolderForTest(QStringLiteral("/dev/serial/by-id"));
        // The row text is the link's path, an arrow, then the resolved path. The canonical form is
        // needed on the right because the simulator's own path may itself be a link.
        const int row =
            gui::find<PortComboBox>(&m, "ComboBoxDownCom")
                ->findText(link + QStringLiteral(" → ") + QFileInfo(sim.path).canonicalFilePath());
        // If the row is missing, the last row's text is printed to show what the list held.
        QVERIFY2(row >= 0,
                 qPrintable(
                     gui::find<PortComboBox>(&m, "ComboBoxDownCom")
                         ->itemText(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->count() - 1)));
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->setCurrentIndex(row);
        // setCurrentIndex does not emit activated, so it is sent by hand to make the choice count
        // as the user's.
        emit gui::find<PortComboBox>(&m, "ComboBoxDownCom")->activated(row);
        gui::find<QPushButton>(&m, "ButtonOpen")->click();
        QVERIFY(m.serialLink().Active());
        gui::find<QPushButton>(&m, "Button1")->click();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("成功进入配置模式！"));
        gui::find<QPushButton>(&m, "ButtonOpen")->click();
        QVERIFY(sim.stop());
        // The command reached the simulator, so the stable name led to its terminal and not to
        // some other port.
        QCOMPARE(QByteArray::fromHex(sim.record().value("received").toString().toLatin1()),
                 exchange::EnterConfigCommand);
    }

    // The reply box opens on the unit's first line, not on a blank one.
    void replyStartsWithTheAnswer() {
        FakeLink link;
        // The blank line in front must go, the one between the two lines must stay, and the line
        // end after OK is not shown. The box gives back "\n" for each "\r\n" that remains.
        link.answer = "\r\n+CSQ: 26,99\r\n\r\nOK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        gui::find<QPushButton>(&m, "ButtonReadStrong")->click();
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(),
                 QStringLiteral("+CSQ: 26,99\n\nOK"));
    }

    // After a device command and its box the focus is back on the button that
    // started it: the next Space runs the same command again and changes
    // nothing else (the download mode's tick box came next in the chain).
    void focusBackOnTheButton_data() {
        // Includes the port and download buttons, which take other paths through the window than
        // the four device buttons.
        QTest::addColumn<QString>("name");
        QTest::newRow("打开串口") << "ButtonOpen";
        QTest::newRow("进入配置") << "Button1";
        QTest::newRow("查询设备信息") << "ButtonReadVer";
        QTest::newRow("查询信号强度") << "ButtonReadStrong";
        QTest::newRow("重启设备") << "Button2";
        QTest::newRow("下载配置") << "ButtonDownload";
    }
    void focusBackOnTheButton() {
        QFETCH(QString, name);
        FakeLink link;
        // One answer serves all rows: it acknowledges entering configuration mode, and it is a
        // reply for the others, so no row fails for silence.
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        // A port that does not exist makes the row for ButtonOpen end in a dialog as well, so
        // there too the focus has to come back from a box.
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")
            ->setEditText(QStringLiteral("/dev/no-such-dtu"));
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        QPushButton* b = button(m, name);
        b->setFocus();
        QTRY_VERIFY(b->hasFocus());
        const bool fast = gui::find<QCheckBox>(&m, "CheckBoxFastDownload")->isChecked();
        for (int run = 0; run < 2; ++run) {
            // Sent to whatever has the focus, not to the button directly. If the first run left
            // the focus elsewhere, the second Space would act there, as it would for a user.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(QApplication::focusWidget(), b);
        }
        QCOMPARE(gui::find<QCheckBox>(&m, "CheckBoxFastDownload")->isChecked(), fast);
        // The port button works on the real serial link, so nothing arrives here for it. For the
        // others two runs mean at least two writes; a download sends several per run.
        if (name != QLatin1String("ButtonOpen")) {
            QVERIFY(link.writes.size() >= 2);
        }
    }

    // Tab goes from the port list to 打开串口, 进入配置 and 下载配置, and round
    // the window without stopping where no focus shows (the settings' scroll
    // area).
    void tabOrderOfTheDeviceSteps() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        // Keyboard focus in an editable list may sit in its inner line edit. That is counted as
        // the list itself, so the walk compares controls and not their parts.
        const auto control = [&m](QWidget* w) -> QWidget* {
            return gui::find<PortComboBox>(&m, "ComboBoxDownCom")->isAncestorOf(w)
                       ? gui::find<PortComboBox>(&m, "ComboBoxDownCom")
                       : w;
        };
        QCOMPARE(control(QApplication::focusWidget()),
                 gui::find<PortComboBox>(&m, "ComboBoxDownCom"));
        QList<QWidget*> visited{gui::find<PortComboBox>(&m, "ComboBoxDownCom")};
        // The bound ends the walk if the chain never comes back to the port list; normally the
        // break does so after one round.
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = control(QApplication::focusWidget());
            if (now == gui::find<PortComboBox>(&m, "ComboBoxDownCom")) {
                break;
            }
            visited << now;
        }
        // mid() takes the first four stops, starting with the port list, which was put in before
        // the walk.
        QCOMPARE(visited.mid(0, 4),
                 (QList<QWidget*>{gui::find<PortComboBox>(&m, "ComboBoxDownCom"),
                                  gui::find<QPushButton>(&m, "ButtonOpen"),
                                  gui::find<QPushButton>(&m, "Button1"),
                                  gui::find<QPushButton>(&m, "ButtonDownload")}));
        // Proves that the walk went through the settings as well. A chain that turned back early
        // would pass the scroll area check without having come near it.
        QVERIFY(visited.contains(gui::find<QLineEdit>(&m, "EditAddrMQTT")));
        for (QWidget* w : std::as_const(visited)) {
            QVERIFY2(!qobject_cast<QScrollArea*>(w), qPrintable(w->objectName()));
        }
    }

    void enterConfigOutcome_data() {
        QTest::addColumn<QByteArray>("answer");
        // How many times the same command is expected on the line: once when it is acknowledged,
        // three times when no attempt is.
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("message");
        QTest::newRow("acknowledged")
            << QByteArray("4G DTU Enter Config Mode OK\r\n") << 1 << "成功进入配置模式！";
        // A bare OK does not show that the unit entered the mode, so the command is repeated up to
        // its third attempt and then reported as failed.
        QTest::newRow("a plain OK is not enough")
            << QByteArray("OK\r\n") << 3
            << "进入配置模式失败！可能设备已经进入配置模式，或重启设备再试！";
    }
    void enterConfigOutcome() {
        QFETCH(QByteArray, answer);
        QFETCH(int, sends);
        QFETCH(QString, message);
        FakeLink link;
        link.answer = answer;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        gui::find<QTextEdit>(&m, "RichEdit1")->setPlainText(QStringLiteral("an earlier answer"));
        gui::find<QPushButton>(&m, "Button1")->click();
        // A list of that many equal commands: for the OK row it holds three, so a fourth attempt
        // or any other command would fail the comparison.
        QCOMPARE(link.writes, QList<QByteArray>(sends, exchange::EnterConfigCommand));
        QCOMPARE(dialogs::test::lastMessage(), message);
        // Cleared as the command started, so no old answer passes for this one's.
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(), QString());
    }

    // The answer is treated as text ended by a zero byte, and what follows the zero is not shown.
    void answerShownUpToTheFirstZero() {
        FakeLink link;
        // The length is given because a QByteArray made from a plain C string would stop at the
        // leading zero and be empty. The text is encoded as GBK, so the case also covers decoding
        // of the answer.
        link.answer = gbk::encode(QStringLiteral("设备型号：RX20")) + QByteArray("\0junk", 5);
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        gui::find<QPushButton>(&m, "ButtonReadVer")->click();
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(),
                 QStringLiteral("设备型号：RX20"));
        // A zero in first place leaves nothing to show, yet bytes did arrive. The box is empty and
        // no message appears, unlike the truly silent unit in silentQuerySaysSo.
        link.answer = QByteArray("\0OK", 3);
        gui::find<QPushButton>(&m, "ButtonReadVer")->click();
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(), QString());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    // first is clicked and second is tried during its wait; sent is the one command that may
    // appear on the line, and messages are the dialogs expected over the whole run.
    void noSecondCommandWhileOneRuns_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        QTest::newRow("query during the exchange")
            << "Button1"
            << "ButtonReadVer" << exchange::EnterConfigCommand << QStringList{"成功进入配置模式！"};
        QTest::newRow("exchange during the live restart wait")
            << "Button2"
            << "Button1" << exchange::RebootCommand << none;
        QTest::newRow("download during a query")
            << "ButtonReadStrong"
            << "ButtonDownload" << exchange::SignalCommand << none;
        QTest::newRow("port button during the live restart wait")
            << "Button2"
            << "ButtonOpen" << exchange::RebootCommand << none;
    }
    // The second button is clicked and the window closed from inside the first command's wait.
    // Neither may take effect then: the click is lost for good, while the close is carried out
    // once the command has ended.
    void noSecondCommandWhileOneRuns() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, messages);
        FakeLink link;
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        m.show();
        // Starts as true, so the check below also fails if the hook never ran.
        bool closedDuringWait = true;
        waiter.duringWait = [&] {
            QVERIFY(m.busy());
            // click() does nothing on a disabled button, and the first command is still further up
            // the call stack here.
            button(m, second)->click();
            m.close();
            // Noted now and checked after the command, since the window is expected to be gone by
            // the end.
            closedDuringWait = !m.isVisible();
        };
        button(m, first)->click();
        // One entry in all, so the second button sent nothing, neither during the wait nor after
        // it.
        QCOMPARE(link.writes, QList<QByteArray>{sent});
        QStringList shown;
        for (const dialogs::Shown& s : dialogs::test::shownMessages())
            shown << s.text;
        QCOMPARE(shown, messages);
        // The close waited for the command, then happened.
        QVERIFY(!closedDuringWait);
        QVERIFY(!m.busy());
        QTRY_VERIFY(!m.isVisible());
    }

    // The two kinds of wait differ in whether a click made meanwhile is delivered: none without
    // servicing, one with it.
    void userInputDroppedWhileWaiting_data() {
        QTest::addColumn<bool>("serviceWindow");
        QTest::addColumn<int>("clicks");
        QTest::newRow("window not serviced") << false << 0;
        QTest::newRow("window serviced") << true << 1;
    }
    void userInputDroppedWhileWaiting() {
        QFETCH(bool, serviceWindow);
        QFETCH(int, clicks);
        QPushButton target(QStringLiteral("target"));
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QSignalSpy clicked(&target, &QPushButton::clicked);
        // Fires about 10 ms into the 100 ms wait. The timer has to run in both rows: if the wait
        // merely blocked, it would fire in the qWait below and deliver its click there, and the
        // first row would count 1 and not 0.
        QTimer::singleShot(10, &target, [&] { QTest::mouseClick(&target, Qt::LeftButton); });
        RealWaiter().wait(100, serviceWindow);
        // Nothing held back turns up after the wait either.
        QTest::qWait(50);
        QCOMPARE(clicked.count(), clicks);
    }

    // The port vanishes while a command is running. The failure message must name the lost port
    // and replace the usual advice about configuration mode, and the link must end up closed.
    void lostPortDuringACommand() {
        DtuSim sim;
        QCOMPARE(sim.start({"--hangup-after", "0"}), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        gui::find<QPushButton>(&m, "Button1")->click();
        QCOMPARE(
            dialogs::test::lastMessage(),
            QStringLiteral("进入配置模式失败！串口“%1”已断开！请检查设备连接，然后重新打开串口。")
                .arg(sim.path));
        // A lost port is an error, while a unit that merely does not answer gets a warning.
        QCOMPARE(dialogs::test::shownMessages().last().icon, dialogs::Icon::Error);
        QVERIFY(!m.serialLink().Active());
        QTRY_COMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);
    }

    // Each button's waits, by length and by whether the window is serviced.
    void waitsPerButton_data() {
        // The expected lists hold for a unit whose answer is accepted at the first attempt; a
        // resend would add waits.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Waits>("waits");
        using W = Waits;
        QTest::newRow("进入配置") << "Button1" << W{{200, false}};
        QTest::newRow("查询设备信息") << "ButtonReadVer" << W{{1000, false}};
        QTest::newRow("查询信号强度") << "ButtonReadStrong" << W{{1000, false}};
        // The restart is the one row whose wait services the window, which is why other cases use
        // Button2 to try input during a command.
        QTest::newRow("重启设备") << "Button2" << W{{500, true}};
        // Five commands with one 200 ms wait each, none of them repeated.
        QTest::newRow("下载配置") << "ButtonDownload" << W(5, {200, false});
    }
    void waitsPerButton() {
        QFETCH(QString, name);
        QFETCH(Waits, waits);
        FakeLink link;
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        button(m, name)->click();
        // Compares number, length, kind and order of the waits together, so a split or added wait
        // shows up even when the total time is the same.
        QCOMPARE(waiter.waits, waits);
    }

    // While a command runs, what cannot be used is shown disabled; the download
    // button is the stop button then. All of it comes back afterwards.
    void controlsHeldDuringACommand_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("进入配置") << "Button1";
        QTest::newRow("查询设备信息") << "ButtonReadVer";
        QTest::newRow("查询信号强度") << "ButtonReadStrong";
        QTest::newRow("重启设备") << "Button2";
        QTest::newRow("下载配置") << "ButtonDownload";
    }
    // The state is examined from inside the first wait and again after the click has returned, as
    // click() comes back only when the command is over.
    void controlsHeldDuringACommand() {
        QFETCH(QString, name);
        FakeLink link;
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        m.show();
        // Group boxes and the tab page stand for the controls inside them, since Qt disables the
        // children of a disabled widget.
        const QList<QWidget*> held{gui::find<PortComboBox>(&m, "ComboBoxDownCom"),
                                   gui::find<QPushButton>(&m, "ButtonOpen"),
                                   gui::find<QPushButton>(&m, "ButtonReadVer"),
                                   gui::find<QPushButton>(&m, "ButtonReadStrong"),
                                   gui::find<QPushButton>(&m, "Button1"),
                                   gui::find<QPushButton>(&m, "Button2"),
                                   gui::find<QGroupBox>(&m, "GroupBox1"),
                                   gui::find<QGroupBox>(&m, "GroupBoxComSet"),
                                   gui::find<QWidget>(&m, "TabSheet1"),
                                   gui::find<QTabWidget>(&m, "PageControl1")->tabBar()};
        const QList<QAction*> actions{
            gui::find<QAction>(&m, "NNew"),    gui::find<QAction>(&m, "NOpen"),
            gui::find<QAction>(&m, "NSave"),   gui::find<QAction>(&m, "NSaveas"),
            gui::find<QAction>(&m, "NExport"), gui::find<QAction>(&m, "NExit"),
            gui::find<QAction>(&m, "N2"),      gui::find<QAction>(&m, "N3"),
            gui::find<QAction>(&m, "excel2"),  gui::find<QAction>(&m, "N4")};
        // Just in a download may the download button stay usable, with its caption changed; during
        // the other commands it is disabled and keeps its normal text.
        const bool download = name == QLatin1String("ButtonDownload");
        // A failed check inside the hook returns from the hook alone. The flag is set at the
        // hook's end, so it also reveals a hook that stopped early or never ran.
        bool checked = false;
        waiter.duringWait = [&] {
            for (QWidget* w : held)
                QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
            for (QAction* a : actions)
                QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->isEnabled(), download);
            QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->text(),
                     download ? QStringLiteral("停止下载") : QStringLiteral("下载配置"));
            checked = true;
        };
        button(m, name)->click();
        QVERIFY(checked);
        // The same two lists are walked again, so a control that is held but not released is
        // caught by name.
        for (QWidget* w : held)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        for (QAction* a : actions)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(gui::find<QPushButton>(&m, "ButtonDownload")->isEnabled());
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->text(), QStringLiteral("下载配置"));
        // The PLC-side lists follow the project only, command or not.
        QVERIFY(!gui::find<QComboBox>(&m, "ComboBoxBaud")->isEnabled());
        QVERIFY(!gui::find<QComboBox>(&m, "ComboBoxCheck")->isEnabled());
    }

    // Button1 is not listed, because a missing acknowledgement has its own failure message there.
    void silentQuerySaysSo_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("查询设备信息") << "ButtonReadVer";
        QTest::newRow("查询信号强度") << "ButtonReadStrong";
        QTest::newRow("重启设备") << "Button2";
    }
    void silentQuerySaysSo() {
        QFETCH(QString, name);
        // Its answer is left empty, so writes succeed but there is never anything to read.
        FakeLink link;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        // An old OK would look like a reply to this command if it stayed; it must be gone even
        // though no new text arrives.
        gui::find<QTextEdit>(&m, "RichEdit1")->setPlainText(QStringLiteral("OK"));
        button(m, name)->click();
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("设备没有回复"));
        QCOMPARE(dialogs::test::shownMessages().last().icon, dialogs::Icon::Warning);
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText(), QString());
    }

    // Typing into the port list during the restart's live wait neither closes
    // the port nor turns the unit's answer into a lost-port message.
    void portListHeldDuringTheRebootWait() {
        DtuSim sim;
        QCOMPARE(sim.start({"--config-mode"}), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        m.activateWindow();
        // Puts the cursor where a user would be typing when the restart begins.
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit()->setFocus();
        HookWaiter waiter;
        // The simulator needs real time to reply, while the hook is still wanted for the typing
        // and for the record of waits.
        waiter.sleepForReal = true;
        m.setWaiterForTest(&waiter);
        // The two keys cancel out, so the text at the end would be right even if they had got
        // through. Each would still be a change of choice in between, which is why the link is
        // checked as well.
        waiter.duringWait = [&] {
            QTest::keyClicks(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit(),
                             QStringLiteral("x"));
            QTest::keyClick(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit(),
                            Qt::Key_Backspace);
        };
        gui::find<QPushButton>(&m, "Button2")->click();
        // A single serviced wait, so the typing was tried while the window was handling events and
        // not during a wait that drops input anyway.
        QCOMPARE(waiter.waits, (Waits{{500, true}}));
        QVERIFY(m.serialLink().Active());
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentText(), sim.path);
        QCOMPARE(gui::find<QTextEdit>(&m, "RichEdit1")->toPlainText().trimmed(),
                 QStringLiteral("OK"));
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    // No command is running, so no failed write or read can reveal the loss; the window has to
    // notice it by itself.
    void portLostWhileIdleIsReported() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        // Ending the process closes its side of the terminal, much as pulling out an adapter
        // would.
        sim.process.kill();
        QVERIFY(sim.process.waitForFinished(5000));
        // Retried, because the loss is noticed some time after the process has ended, through the
        // event loop.
        QTRY_COMPARE(
            dialogs::test::lastMessage(),
            QStringLiteral("串口“%1”已断开！请检查设备连接，然后重新打开串口。").arg(sim.path));
        // One message for one loss, however often the port is looked at afterwards.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::shownMessages().last().icon, dialogs::Icon::Error);
        QTRY_COMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), Closed);
    }

    void parityTheProjectCannotHold() {
        FakeLink link;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        // What opening a project with parity code 3 leaves in the list.
        m.project().setListIndex(SettingList::Check, 3);
        // The list has rows 0 to 2, so code 3 selects nothing and shows as -1.
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxCheck")->currentIndex(), -1);
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        QCOMPARE(
            dialogs::test::lastMessage(),
            QStringLiteral("工程中的校验位无效（不是NONE、ODD或EVEN），已取消下载。校验位随工程"
                           "文件而定，不能在窗口中选择：请打开校验位正确的工程文件；或用 "
                           "dtuconfig-cli show 把本工程导出为 JSON，把 UartWord 的校验位（第2"
                           "、3位）改为0、1或2，再用 dtuconfig-cli pack 生成工程文件后打开。"));
        // The project is checked before the first command, so a refused download leaves the unit's
        // settings as they were.
        QVERIFY(link.writes.isEmpty());
    }

    // The stop is pressed while the third of five commands waits for its answer. That command is
    // allowed to finish and counts as confirmed, the other two are not sent, and the window must
    // then be ready for a full new download.
    void stopButtonStopsAfterTheCommandInFlight() {
        FakeLink link;
        link.answer = "OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        m.show();
        QStringList formats;
        bool stopped = false;
        waiter.everyWait = [&] {
            // Taken at the start of each wait, so the list shows how the progress text moved from
            // command to command.
            formats << gui::find<QProgressBar>(&m, "ProgressBar1")->text();
            // Each command is answered on its first send, so three writes mean the third command
            // is in flight. The flag keeps the press to a single one.
            if (link.writes.size() == 3 && !stopped) {
                stopped = true;
                QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->text(),
                         QStringLiteral("停止下载"));
                // A real mouse event, which has to get past the refusal of input during a run,
                // where a direct click() call would not be put to that test.
                QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
                // Disabled as soon as it is pressed: a second press has nothing more to stop, and
                // must not start a new download.
                QVERIFY(!gui::find<QPushButton>(&m, "ButtonDownload")->isEnabled());
            }
        };
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        // The third command was answered; nothing after it went out.
        QCOMPARE(link.writes.size(), 3);
        // The number counts confirmed commands, not sent ones: while the third is waiting the text
        // still says 2/5. There is no fourth entry because no fourth command went out.
        QCOMPARE(formats, (QStringList{"0/5", "1/5", "2/5"}));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(),
                 QStringLiteral("下载已停止！\n已确认 3/5 条命令，其余 2 条未发送。\n"
                                "设备保留已确认的设置（包括已清除的变量），请重新下载完整配置。"));
        QCOMPARE(dialogs::test::shownMessages().last().icon, dialogs::Icon::Warning);
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->text(), QStringLiteral("下载配置"));
        QVERIFY(gui::find<QPushButton>(&m, "ButtonDownload")->isEnabled());
        QVERIFY(gui::find<QProgressBar>(&m, "ProgressBar1")->isHidden());
        // The next click is a download again.
        dialogs::test::clear();
        // The recording hook belongs to the first run; the second must go through undisturbed.
        waiter.everyWait = nullptr;
        // Emptied so that the count below covers the second run alone: all five commands, starting
        // from the first again.
        link.writes.clear();
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        QCOMPARE(link.writes.size(), 5);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("下载成功！"));
        QCOMPARE(dialogs::test::shownMessages().last().icon, dialogs::Icon::Information);
    }

    // Answering yes lets the command in flight finish, so one command is sent; answering no leaves
    // all five to go out.
    void closeDuringADownloadAsks_data() {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("sent");
        QTest::newRow("stop and close") << true << 1;
        QTest::newRow("go on") << false << 5;
    }
    void closeDuringADownloadAsks() {
        QFETCH(bool, stop);
        QFETCH(int, sent);
        FakeLink link;
        link.answer = "OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        m.show();
        // Queued before the click, since the question comes up in the middle of the download, when
        // the test has no other chance to answer it.
        dialogs::test::queueAnswer(stop);
        waiter.duringWait = [&] { m.close(); };
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        QCOMPARE(link.writes.size(), sent);
        const QList<dialogs::Shown> shown = dialogs::test::shownMessages();
        // The question first, then the result of the download, whichever answer was given.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text,
                 QStringLiteral("正在下载配置。\n停止下载并关闭窗口吗？正在发送的命令"
                                "会先完成，其余命令不再发送。"));
        QVERIFY(shown[1].text.startsWith(stop ? QStringLiteral("下载已停止！")
                                              : QStringLiteral("下载成功！")));
        if (stop)
            QTRY_VERIFY(!m.isVisible());
        else {
            // Time for a wrongly postponed close to be carried out, so that the visible window
            // below means something.
            QTest::qWait(50);
            QVERIFY(m.isVisible());
        }
    }

    void failureNamesTheCommand_data() {
        QTest::addColumn<QByteArray>("answer");
        // Above zero, the link goes inactive during the first wait; -1 leaves it open throughout.
        QTest::addColumn<int>("closeAfter");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("icon");
        QTest::newRow("ERROR")
            << QByteArray("ERROR\r\n") << -1
            << "下载失败！\n第 1/5 条命令 AT+CLRVAR? 未被确认（发送 3 次），前 0 "
               "条已被设备接受。\n设备最后回复：ERROR\n"
            << int(dialogs::Icon::Warning);
        QTest::newRow("silence")
            << QByteArray() << -1
            << "下载失败！\n第 1/5 条命令 AT+CLRVAR? 未被确认（发送 3 次），前 "
               "0 条已被设备接受。\n设备最后回复：（无回复）\n"
            << int(dialogs::Icon::Warning);
        // A lost port ends the attempts after the first send, and the icon becomes an error. The
        // expected text stops after the start of the hint, so the rest of the hint is not fixed by
        // this row.
        QTest::newRow("hang-up")
            << QByteArray() << 1
            << "下载失败！\n第 1/5 条命令 AT+CLRVAR? 未被确认（发送 1 次），前 "
               "0 条已被设备接受。\n设备最后回复：（无回复）\n提示：串口"
            << int(dialogs::Icon::Error);
    }
    // The first command is never acknowledged, so the message must name it with its place, the
    // number of sends, how many commands were accepted before it and the last reply. The text is
    // compared as a beginning, leaving room for hints after it.
    void failureNamesTheCommand() {
        QFETCH(QByteArray, answer);
        QFETCH(int, closeAfter);
        QFETCH(QString, lines);
        QFETCH(int, icon);
        FakeLink link;
        link.answer = answer;
        HookWaiter waiter;
        // Set just for the hang-up row; the port is lost after the first send and before its
        // answer is looked for.
        if (closeAfter > 0)
            waiter.duringWait = [&] { link.active = false; };
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        QVERIFY2(dialogs::test::lastMessage().startsWith(lines),
                 qPrintable(dialogs::test::lastMessage()));
        QCOMPARE(int(dialogs::test::shownMessages().last().icon), icon);
    }

    // On a window at the screen's right edge the panel does not open past that
    // edge, where its buttons could not be reached: the window grows within
    // the screen and moves left.
    void logPanelStaysOnScreen() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        const QRect area = m.screen()->availableGeometry();
        m.resize(area.width() / 2, m.height()); // room left for the panel, not all of it
        // Retried because a window system may apply the new size later. On an area 1366 wide, half
        // is 683 and the limit is 910.
        QTRY_VERIFY(m.width() < area.width() * 2 / 3);
        // Makes sure that at least 200 pixels are free for the window to grow into; if the form's
        // least width did not allow that, the test would say so with both widths.
        QVERIFY2(m.frameGeometry().width() + 200 < area.width(),
                 qPrintable(
                     QStringLiteral("%1 in %2").arg(m.frameGeometry().width()).arg(area.width())));
        // QRect::right() is left + width - 1, hence the + 1. With an area from 0 to 1365 and a
        // frame 683 wide, the window goes to x = 683 and ends at 1365.
        m.move(area.right() + 1 - m.frameGeometry().width(), area.top());
        QTRY_COMPARE(m.frameGeometry().right(), area.right());
        const int width = m.width();
        m.findChild<QPushButton*>(QStringLiteral("ButtonLog"))->click();
        QVERIFY(m.findChild<QDockWidget*>(QStringLiteral("DockLog"))->isVisible());
        // The window grew to take the panel, so the form was not squeezed to make room for it.
        QVERIFY(m.width() > width);
        // Within the screen; a window whose least width with the panel is wider
        // than this small screen starts at its left edge.
        const QRect now = m.frameGeometry();
        QVERIFY2(now.right() <= area.right() || now.left() == area.left(),
                 qPrintable(QStringLiteral("%1..%2 on %3..%4")
                                .arg(now.left())
                                .arg(now.right())
                                .arg(area.left())
                                .arg(area.right())));
        // Moving left to make room must not push the window past the other edge.
        QVERIFY(now.left() >= area.left());
    }

    // Follows the panel from opening to closing: the window grows, a command and a download are
    // logged, the hex view is added, the log is saved and cleared, and the width returns. The
    // password is checked for both on screen and in the saved file.
    void logPanel() {
        QTemporaryDir dir;
        FakeLink link;
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.setWaiterForTest(&waiter);
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        auto* dock = m.findChild<QDockWidget*>(QStringLiteral("DockLog"));
        QVERIFY(dock);
        QVERIFY(!dock->isVisible());
        // Kept so that closing the panel at the end can be compared with the width before it was
        // opened.
        const int width = m.width();

        auto* toggle = m.findChild<QPushButton*>(QStringLiteral("ButtonLog"));
        toggle->click();
        QVERIFY(dock->isVisible());
        QVERIFY(m.width() > width);
        auto* memo = m.findChild<QPlainTextEdit*>(QStringLiteral("MemoLog"));
        // A recognisable password in the settings that the download sends, so a leak into the log
        // can be searched for.
        gui::typeInto(gui::find<QLineEdit>(&m, "EditPswMQTT"), QStringLiteral("Geheim-99"));
        gui::find<QPushButton>(&m, "Button1")->click();
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        // The last of the download's commands has gone out, so the log is examined after a
        // complete run and not after one that ended before the login was sent.
        QVERIFY(link.writes.last().startsWith("AT+HEARTIME@"));
        const QString shown = memo->toPlainText();
        // Line ends appear as visible escapes, so the doubled backslashes are meant literally: the
        // log shows \n as two characters.
        QVERIFY2(shown.contains(QStringLiteral("发→ +++++\\n   （第 1/3 次发送）")),
                 qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("收← 4G DTU Enter Config Mode OK\\r\\n")));
        QVERIFY(shown.contains(QStringLiteral("── 结果：已确认")));
        // The mask has to be there, not just the password absent; otherwise a log that left out
        // the whole command would pass.
        QVERIFY(shown.contains(QStringLiteral(",******,")));
        QVERIFY(!shown.contains(QStringLiteral("Geheim-99")));

        // The switch applies to entries already logged: no command is sent after it, yet the bytes
        // appear. Five times 2B and one 0A are "+++++" and the line end.
        m.findChild<QCheckBox*>(QStringLiteral("CheckBoxLogHex"))->setChecked(true);
        QVERIFY(memo->toPlainText().contains(QStringLiteral("[2B 2B 2B 2B 2B 0A]")));

        const QString path = dir.filePath(QStringLiteral("log"));
        dialogs::test::queueFileName(path);
        m.findChild<QPushButton*>(QStringLiteral("ButtonLogSave"))->click();
        // The name was queued without an extension, so saving has to add ".txt".
        QFile saved(path + QStringLiteral(".txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        // The file holds the log as displayed, hex included, and masks the password in the same
        // way.
        QVERIFY(text.contains(QStringLiteral("[2B 2B 2B 2B 2B 0A]")));
        QVERIFY(text.contains(QStringLiteral(",******,")));
        QVERIFY(!text.contains(QStringLiteral("Geheim-99")));

        m.findChild<QPushButton*>(QStringLiteral("ButtonLogClear"))->click();
        QCOMPARE(memo->toPlainText(), QString());
        toggle->click();
        QVERIFY(!dock->isVisible());
        // The room taken for the panel is given back exactly, so opening and closing it repeatedly
        // does not widen the window.
        QCOMPARE(m.width(), width);
    }

    // The real waits drop input, except to the stop button while a download runs.
    void onlyTheStopButtonGetsThroughADownload() {
        // No waiter is set, so the window's own one runs and its filtering of input is what is
        // tested.
        FakeLink link;
        link.answer = "OK\r\n";
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        auto* toggle = m.findChild<QPushButton*>(QStringLiteral("ButtonLog"));
        // Fires at 50 ms, inside the first command's 200 ms wait. The log button is clicked before
        // the stop button, so at that moment the download is still running and not yet stopping.
        QTimer::singleShot(50, &m, [&] {
            QTest::mouseClick(toggle, Qt::LeftButton);
            QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
        });
        gui::find<QPushButton>(&m, "ButtonDownload")->click();
        // The stop arrived during the first command, so the second was not sent.
        QCOMPARE(link.writes.size(), 1);
        QVERIFY(dialogs::test::lastMessage().startsWith(QStringLiteral("下载已停止！")));
        // Its click was dropped during the run and not kept for afterwards.
        QVERIFY(!toggle->isChecked());
    }

    // A keyboard user starts a download with Space and stops it from the
    // keyboard: the stop button has the focus during the run, Space on it or
    // Escape anywhere stops it, any other key is refused with the reason in the
    // status bar, and the focus is back on 下载配置 afterwards.
    void keyboardStopsADownload_data() {
        QTest::addColumn<int>("stopKey");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Space on the stop button") << int(Qt::Key_Space);
    }
    // Uses the window's real waiter. What the keys do is recorded from a timer that runs during
    // the download and compared once the starting key press has returned.
    void keyboardStopsADownload() {
        QFETCH(int, stopKey);
        FakeLink link;
        link.answer = "OK\r\n";
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        gui::ownMqttLogin(m);
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        auto* download = gui::find<QPushButton>(&m, "ButtonDownload");
        download->setFocus();
        QTRY_VERIFY(download->hasFocus());
        QWidget* focusDuringRun = nullptr;
        QString refused;
        // Stays at -1 if the timer never ran, which the comparison with 1 would then show.
        int sentWhenStopped = -1;
        // Runs in the first command's wait: the run has started by then.
        QTimer::singleShot(0, &m, [&] {
            focusDuringRun = QApplication::focusWidget();
            // A function key, the focus key and the confirm key: none may act, move the focus or
            // stop the run.
            for (int key : {Qt::Key_F7, Qt::Key_Tab, Qt::Key_Return}) {
                QTest::keyClick(&m, Qt::Key(key));
            }
            // Read before the stop key, because the hint is expected to be gone when the download
            // ends.
            refused = m.statusBar()->currentMessage();
            sentWhenStopped = int(link.writes.size());
            // Goes to the focused widget, so the Space row works just as long as Tab above did not
            // move the focus off the stop button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(stopKey));
        });
        // Does not return until the download has ended, so the timer above is the one place from
        // which the run can be watched.
        QTest::keyClick(download, Qt::Key_Space);
        QCOMPARE(focusDuringRun, download);
        QCOMPARE(refused, QStringLiteral("正在下载配置，其他操作请等下载结束；按 Esc "
                                         "或“停止下载”可停止下载。"));
        // The command in flight ended; nothing after it went out.
        QCOMPARE(sentWhenStopped, 1);
        QCOMPARE(link.writes.size(), 1);
        QVERIFY(dialogs::test::lastMessage().startsWith(QStringLiteral("下载已停止！")));
        QCOMPARE(QApplication::focusWidget(), download);
        QCOMPARE(download->text(), QStringLiteral("下载配置"));
        // The reason for refusing keys no longer holds after the run, so it must not stay in the
        // status bar.
        QCOMPARE(m.statusBar()->currentMessage(), QString());
    }
};

// A laptop's screen: the log panel has room to open beside the form.
DTU_GUI_MAIN(TestDeviceWindow, "1366x768@1")
#include "tst_device_window.moc"
