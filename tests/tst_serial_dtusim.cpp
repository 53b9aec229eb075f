// The real serial link: its parameters text, the port list's order, and the
// exchange with the simulated unit over a pseudo-terminal.

#include "TestMode.h"

#include "DtuSim.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

namespace {

// Sleeps without running the event loop, as a program without one would: the
// link must still see the bytes and the loss of the line.
class SleepingWaiter : public Waiter {
public:
    // The flag has no effect here. Since no events are handled during the sleep, a link that
    // relied on its notifications alone would learn nothing until the wait is over.
    void wait(int ms, bool) override { QThread::msleep(static_cast<unsigned long>(ms)); }
    // Milliseconds since the waiter was made, cut to 32 bits.
    quint32 tickCount() const override { return quint32(clock.elapsed()); }
    // The timer is started as part of the member's initialisation, because elapsed() on a
    // QElapsedTimer that was never started has no defined result.
    QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Gives a test either kind of waiter behind the common interface, so that one test body can run
// with and without an event loop.
std::unique_ptr<Waiter> makeWaiter(bool real) {
    if (real)
        return std::make_unique<RealWaiter>();
    return std::make_unique<SleepingWaiter>();
}

QString params(const QString& path) {
    // The five fields are port, baud rate, parity, data bits and stop bits, in the order
    // setPortParams reads them.
    return path + QStringLiteral(",9600,N,8,1");
}

// Held as a QByteArray because a test table column of that type takes a value of just that type.
const QByteArray ConfigMarker = exchange::EnterConfigMarker;

} // namespace

// The first tests need no device: they call the port list functions and the parameter parsing
// directly. From portInUseIsRefused on, each test starts its own simulated unit, opens its path
// with a SerialLink and lets the exchange functions talk to it while a Waiter passes the time. The
// order within such a test is fixed: start the unit, set the parameters, open the link, then
// exchange. What the unit itself saw is read from its record after it has ended.
class TestSerialDtusim : public QObject {
    Q_OBJECT
public:
    // Has to come before any code asks for a standard folder, which is why it is in the
    // constructor. From then on QStandardPaths gives test folders, and the user's own files are
    // left alone.
    TestSerialDtusim() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void portOrder() {
        // Nine entries give eight names. "com3" differs from "COM3" only in case and is dropped as
        // the same port, while COM2 is kept although its friendly name is empty.
        const QList<PortEntry> found = {
            {"ttyUSB0", "USB Serial (ttyUSB0)"},
            {"COM10", "COM10"},
            {"COMX", "COMX"},
            {"COM9", "COM9"},
            {"ttyS0", "ttyS0"},
            {"COM0", "COM0"},
            {"COM3", "COM3"},
            {"com3", "com3"},
            {"COM2", ""},
        };
        QStringList names;
        for (const PortEntry& p : SortPorts(found))
            names << p.systemName;
        // COM ports by number; the rest (COM0 too) after them; one entry per name.
        QCOMPARE(names.mid(0, 4), (QStringList{"COM2", "COM3", "COM9", "COM10"}));
        // Compared as a set, since the order of the remaining names is fixed just for the pair
        // checked next.
        QCOMPARE(QSet<QString>(names.begin() + 4, names.end()),
                 (QSet<QString>{"COMX", "COM0", "ttyS0", "ttyUSB0"}));
        QVERIFY(names.indexOf("ttyS0") < names.indexOf("ttyUSB0"));
        // Compared as text, COM100 would come first because "1" is less than "9". The numbers 99
        // and 100 decide instead.
        QVERIFY(PortNameLess("COM99", "COM100"));
        QVERIFY(!PortNameLess("COM100", "COM99"));
        // The number has 21 digits, more than 64 bits can hold. It must still count as a COM port
        // and stay ahead of the other names.
        QVERIFY(PortNameLess("COM123456789012345678901", "ttyS0"));
        // The system name is added in brackets. Without a description it stands alone, with no
        // empty brackets or extra blank.
        QCOMPARE(PortFriendlyName("USB Serial", "ttyUSB0"), QStringLiteral("USB Serial (ttyUSB0)"));
        QCOMPARE(PortFriendlyName("", "ttyS0"), QStringLiteral("ttyS0"));
    }

    // Device files are listed and opened by their full path with the adapter
    // and its serial number where known; COM ports keep their friendly name.
    // The stable names follow the port they lead to; one whose port the
    // enumeration missed comes last.
    void portEntries() {
        // The four texts are the system name, the path, the description and the serial number. The
        // rows cover both extras, neither, a serial number of blanks only, which counts as none,
        // and a serial number without a description, whose leading zeros must stay.
        const QList<PortFacts> found = {
            {"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "A50285BI"},
            {"ttyS0", "/dev/ttyS0", "", ""},
            {"ttyACM0", "/dev/ttyACM0", "", "  "},
            {"ttyACM1", "/dev/ttyACM1", "", "0042"},
            {"COM3", "\\\\.\\COM3", "USB-SERIAL CH340", "ignored here"},
        };
        // Each pair is a link and the port it leads to. The second leads to a port that is not in
        // the list above.
        const QList<std::pair<QString, QString>> stable = {
            {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB0"},
            {"/dev/serial/by-id/usb-Unit_X-if00", "/dev/pts/7"},
        };
        // COM3 comes first and shows no serial number although it has one. The device files follow
        // in name order, and each one's link comes right behind it. The link to /dev/pts/7 has no
        // port to follow and so ends the list.
        const QList<PortEntry> want = {
            {"COM3", "USB-SERIAL CH340 (COM3)"},
            {"/dev/ttyACM0", "/dev/ttyACM0"},
            {"/dev/ttyACM1", "/dev/ttyACM1 (序列号 0042)"},
            {"/dev/ttyS0", "/dev/ttyS0"},
            {"/dev/ttyUSB0", "/dev/ttyUSB0 (FT232R USB UART，序列号 A50285BI)"},
            {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 → /dev/ttyUSB0"},
            {"/dev/serial/by-id/usb-Unit_X-if00", "/dev/serial/by-id/usb-Unit_X-if00 → /dev/pts/7"},
        };
        QCOMPARE(PortEntries(found, stable), want);
    }

    // Only links whose target exists count as stable names, in name order.
    void stableNamesFromTheFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile port(dir.filePath("ttyUSB9"));
        // Opening for writing creates the file. An empty plain file is enough here, since the
        // links need a target that exists and nothing opens it as a port.
        QVERIFY(port.open(QIODevice::WriteOnly));
        port.close();
        QDir(dir.path()).mkdir("by-id");
        const QString byId = dir.filePath("by-id");
        // A relative target counts from the folder of the link, so "../ttyUSB9" leads from by-id
        // up to the file made above. B is created before A so that the expected order cannot
        // simply be the order of creation.
        QVERIFY(QFile::link("../ttyUSB9", byId + "/usb-B_Adapter-if00"));
        QVERIFY(QFile::link(dir.filePath("ttyUSB9"), byId + "/usb-A_Adapter-if00"));
        // The target is never created, so this link leads nowhere and must be left out, as must
        // the plain file below.
        QVERIFY(QFile::link(dir.filePath("gone"), byId + "/usb-C_Gone-if00"));
        QFile plain(byId + "/not-a-link");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The temporary folder may itself be reached through a link. The expected target is
        // therefore the fully resolved path, which is also what both the relative and the absolute
        // link must give.
        const QString target = QFileInfo(dir.filePath("ttyUSB9")).canonicalFilePath();
        const QList<std::pair<QString, QString>> want = {
            {byId + "/usb-A_Adapter-if00", target},
            {byId + "/usb-B_Adapter-if00", target},
        };
        QCOMPARE(StablePortNames(byId), want);
        // A folder that does not exist is no error, it just has no names.
        QVERIFY(StablePortNames(dir.filePath("no-such-folder")).isEmpty());
    }

    void portParams_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qint32>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("stop");
        QTest::newRow("initial values")
            << QStringList{"COM5,9600,N,8,1"} << 9600 << int(QSerialPort::NoParity) << 8
            << int(QSerialPort::OneStop);
        // Every value differs from the first row, so a field that was ignored or mixed up with
        // another would show.
        QTest::newRow("odd, 7 bits, 2 stop")
            << QStringList{"COM5,19200,O,7,2"} << 19200 << int(QSerialPort::OddParity) << 7
            << int(QSerialPort::TwoStop);
        QTest::newRow("empty parity at first: none")
            << QStringList{"COM5,115200,,8,1"} << 115200 << int(QSerialPort::NoParity) << 8
            << int(QSerialPort::OneStop);
        // Both texts go to the same link. The second changes the baud rate to 38400 but leaves its
        // parity field empty, so the even parity of the first remains.
        QTest::newRow("empty parity keeps the last one")
            << QStringList{"COM5,9600,E,8,1", "COM6,38400,,8,1"} << 38400
            << int(QSerialPort::EvenParity) << 8 << int(QSerialPort::OneStop);
        // "abc" is no baud rate, so the second text is refused as a whole. Its O, 8 and 1 are
        // valid by themselves but must not replace E, 7 and 2.
        QTest::newRow("a refused text changes nothing")
            << QStringList{"COM5,57600,E,7,2", "COM5,abc,O,8,1"} << 57600
            << int(QSerialPort::EvenParity) << 7 << int(QSerialPort::TwoStop);
    }
    void portParams() {
        QFETCH(QStringList, texts);
        QFETCH(qint32, baud);
        QFETCH(int, parity);
        QFETCH(int, bits);
        QFETCH(int, stop);
        SerialLink link;
        for (const QString& t : texts)
            link.setPortParams(t);
        // The text is kept even when it was refused, while the values read from it are not. This
        // lets a later attempt to open name the wrong field.
        QCOMPARE(link.portParams(), texts.last());
        QCOMPARE(link.baudRate(), baud);
        QCOMPARE(int(link.parity()), parity);
        QCOMPARE(int(link.dataBits()), bits);
        QCOMPARE(int(link.stopBits()), stop);
    }

    void openFailures_data() {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing port")
            << "/dev/no-such-dtu,9600,N,8,1"
            << "串行口:“/dev/no-such-dtu”- 不能打开串行口，找不到该端口，请检查端口名和设备连接";
        // The port does not exist either, yet the message is about the baud rate: the parameters
        // are checked before the device is opened.
        QTest::newRow("bad baud") << "/dev/no-such-dtu,fast,N,8,1"
                                  << "串行口:“/dev/no-such-dtu”- 波特率“fast”无效";
        QTest::newRow("bad parity") << "ttyS9,9600,X,8,1"
                                    << "串行口:“ttyS9”- 校验位“X”无效";
        QTest::newRow("bad data bits") << "ttyS9,9600,N,9,1"
                                       << "串行口:“ttyS9”- 数据位“9”无效";
        QTest::newRow("bad stop bits") << "ttyS9,9600,N,8,3"
                                       << "串行口:“ttyS9”- 停止位“3”无效";
        // With fewer than five fields no single one can be blamed, so the message quotes the whole
        // text and lists what belongs in it.
        QTest::newRow("missing fields")
            << "ttyS9,9600"
            << "串行口:“ttyS9”- 串口参数“ttyS9,9600”应为 端口,波特率,校验,数据位,停止位 五项";
        QTest::newRow("no port name") << ",9600,N,8,1"
                                      << "串行口:“”- 不能打开串行口，没有给出端口名";
    }
    void openFailures() {
        QFETCH(QString, params);
        QFETCH(QString, message);
        SerialLink link;
        link.setPortParams(params);
        // setPortParams reports nothing by itself. A wrong text shows up here, as false from
        // setActive with the reason in errorString().
        QVERIFY(!link.setActive(true));
        QVERIFY(!link.Active());
        QCOMPARE(link.errorString(), message);
    }

    // Every failure names the port; no right to the device says how to get it.
    void openErrorTexts_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("noRights");
        QTest::addColumn<QString>("message");
        // The step with the dialout group makes sense on Linux only, so other platforms expect the
        // bare sentence. The semicolon stands on its own line to end the statement in both cases.
        QTest::newRow("no access rights")
            << int(QSerialPort::PermissionError) << true
            << "串行口:“ttyUSB0”- 没有访问串行口的权限"
#ifdef Q_OS_LINUX
               "。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后注销并重新登录"
#endif
            ;
        // Same error code as the row above. QSerialPort reports a busy port and missing rights
        // alike as PermissionError, so the extra flag has to tell them apart.
        QTest::newRow("in use") << int(QSerialPort::PermissionError) << false
                                << "串行口:“ttyUSB0”- 串行口正被占用，请先关闭正在使用它的程序";
        QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << false
                                 << "串行口:“ttyUSB0”- 不能打开串行口，找不到该端口，请检查端口名"
                                    "和设备连接";
    }
    void openErrorTexts() {
        QFETCH(int, error);
        QFETCH(bool, noRights);
        QFETCH(QString, message);
        // Both functions are static and work from their arguments, so the texts can be checked
        // without a port and without causing the real errors.
        QCOMPARE(SerialLink::openErrorText(QStringLiteral("ttyUSB0"),
                                           QSerialPort::SerialPortError(error), noRights),
                 message);
        QCOMPARE(SerialLink::lostText(QStringLiteral("ttyUSB0")),
                 QStringLiteral("串口“ttyUSB0”已断开！请检查设备连接，然后重新打开串口。"));
    }

    void portInUseIsRefused() {
        DtuSim sim;
        // start() returns an error text that is empty on success. Comparing it with an empty
        // string puts the reason into the test output when the unit does not start.
        QCOMPARE(sim.start(), QString());
        SerialLink first;
        first.setPortParams(params(sim.path));
        QVERIFY2(first.setActive(true), qPrintable(first.errorString()));
        SerialLink second;
        second.setPortParams(params(sim.path));
        // The first link still holds the port, so the second must be turned away instead of
        // sharing the line and taking bytes meant for the first.
        QVERIFY(!second.setActive(true));
        QCOMPARE(
            second.errorString(),
            QStringLiteral("串行口:“%1”- 串行口正被占用，请先关闭正在使用它的程序").arg(sim.path));
        // Closed, the port can be opened by the other one.
        QVERIFY(first.setActive(false));
        QVERIFY(!first.Active());
        // The same object that was refused before can open the port now, without new parameters.
        QVERIFY2(second.setActive(true), qPrintable(second.errorString()));
    }

    void unitSession() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        SerialLink link;
        link.setPortParams(params(sim.path));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        RealWaiter waiter;

        // The unit starts outside configuration mode, so the escape has to come first. One send
        // means that the first attempt was answered and nothing was repeated.
        ExchangeResult r =
            ExchangeCommand(link, waiter, exchange::EnterConfigCommand, ConfigMarker, false);
        QVERIFY(r.acknowledged);
        QCOMPARE(r.sends, 1);
        const QByteArray info =
            QueryDevice(link, waiter, exchange::InfoCommand, exchange::QueryWaitMs, false);
        // The answer must be complete: it has to end with the closing OK line and not just contain
        // the expected word.
        QVERIFY2(info.contains("+MINFO") && info.endsWith("OK\r\n"), info.constData());
        const QByteArray signal =
            QueryDevice(link, waiter, exchange::SignalCommand, exchange::QueryWaitMs, false);
        QVERIFY2(signal.contains("+CSQ: 26,99"), signal.constData());
        QCOMPARE(QueryDevice(link, waiter, exchange::RebootCommand, exchange::RebootWaitMs, true),
                 QByteArray("OK\r\n"));
        // The restart left configuration mode: the escape is answered again.
        r = ExchangeCommand(link, waiter, exchange::EnterConfigCommand, ConfigMarker, false);
        QVERIFY(r.acknowledged);

        // The unit is stopped before its record is read, so the record covers the whole session.
        QVERIFY(sim.stop());
        const QJsonObject rec = sim.record();
        // Compared as one run of bytes, in order. A resend, a stray byte or a missing command on
        // the line would make it differ, even if every answer had looked right.
        QCOMPARE(QByteArray::fromHex(rec.value("received").toString().toLatin1()),
                 exchange::EnterConfigCommand + exchange::InfoCommand + exchange::SignalCommand +
                     exchange::RebootCommand + exchange::EnterConfigCommand);
        // The restart had ended configuration mode, so true here can come only from the second
        // escape.
        QCOMPARE(rec.value("configMode").toBool(), true);
    }

    void unitFaults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("sends");
        const QByteArray ok = exchange::OkMarker;
        const QByteArray enter = exchange::EnterConfigCommand;
        const QByteArray clear = QByteArrayLiteral("AT+CLRVAR?\r\n");
        // This row and the next three disturb the timing or the form of a good answer. They all
        // expect one send, as a resend would mean that the answer had been overlooked.
        QTest::newRow("answer split across reads")
            << QStringList{"--split"} << enter << ConfigMarker << true << 1;
        QTest::newRow("noise and zero bytes before the answer")
            << QStringList{"--noise"} << enter << ConfigMarker << true << 1;
        QTest::newRow("late answer within the polls")
            << QStringList{"--delay", "700"} << enter << ConfigMarker << true << 1;
        QTest::newRow("wire time of 9600 baud")
            << QStringList{"--baud", "9600"} << enter << ConfigMarker << true << 1;
        // With --config-mode the unit takes commands without the escape. The refusal holds for the
        // resends too, so the count is the first send and two more, after which the exchange gives
        // up.
        QTest::newRow("refused command refused at every resend")
            << QStringList{"--config-mode", "--error-at", "1"} << clear << ok << false << 3;
        // The refusal is set for the second command, but the first is acknowledged after one send,
        // so a second never goes out.
        QTest::newRow("a later command's refusal leaves this one alone")
            << QStringList{"--config-mode", "--error-at", "2"} << clear << ok << true << 1;
        // No fault is asked for here: the unit refuses this command by its own check, again at
        // each of the three sends.
        QTest::newRow("malformed command refused three times")
            << QStringList{"--config-mode"} << QByteArray("AT+SET4X@1,3,100,1,4,T1,1\r\n") << ok
            << false << 3;
    }
    void unitFaults() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, marker);
        QFETCH(bool, acknowledged);
        QFETCH(int, sends);
        DtuSim sim;
        QCOMPARE(sim.start(args), QString());
        SerialLink link;
        link.setPortParams(params(sim.path));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        RealWaiter waiter;
        const ExchangeResult r = ExchangeCommand(link, waiter, command, marker, true);
        QCOMPARE(r.acknowledged, acknowledged);
        QCOMPARE(r.sends, sends);
        // A refusal or a late answer must not be taken for a broken line.
        QVERIFY(!r.linkLost);
    }

    // A unit that answers every command 2.1 s late, and refuses the second it
    // receives (the resend of the first command): the refusal arrives after
    // the first command was acknowledged by the late answer to its first send,
    // and must fail the download rather than acknowledge the next command.
    void lateUnitsRefusalFailsTheDownload() {
        DtuSim sim;
        // The delay is longer than the wait after the first send, so the command goes out again
        // before any answer is there. The OK for the first send arrives 2.1 s after it, and the
        // ERROR for the resend 2.1 s after the resend. Between the two, the command looks finished
        // although a refusal is still on its way.
        QCOMPARE(sim.start({"--config-mode", "--delay", "2100", "--error-at", "2"}), QString());
        SerialLink link;
        link.setPortParams(params(sim.path));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        RealWaiter waiter;

        auto table = std::make_unique<VarTable>();
        VarRecord v;
        v.setRegType(3);
        v.setDataType(1);
        v.setPlcAddr(1);
        v.setVarName("T1");
        v.setPeriod("5");
        (*table)[0] = v;
        table->VarCount = 1;
        DeviceSettings settings;
        settings.Protocol = ProtocolTCP;
        const DownloadPlan plan = PlanDownload(*table, settings, PlcSideValues{});
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        // There must be commands after the first, or there would be none that could take the late
        // refusal for its own.
        QVERIFY(plan.commands.size() > 2);

        QList<bool> acknowledged;
        DownloadCallbacks callbacks;
        // Called during RunDownload with the outcome of a command. The list is captured by
        // reference and must outlive the run, which it does as a local variable declared before
        // it.
        callbacks.command = [&](int, const QByteArray&, bool ack, const QByteArray&) {
            acknowledged << ack;
        };
        const DownloadRunResult r = RunDownload(link, waiter, plan, callbacks);
        QVERIFY(!r.ok);
        // Exactly one outcome is reported, and it is a failure: the late refusal is charged to
        // command 0, and the download stops before command 1 has an outcome of its own.
        QCOMPARE(acknowledged, (QList<bool>{false}));
        QCOMPARE(r.failedIndex, 0);
        QCOMPARE(r.failedHead, plan.commands.at(0).head);
        // The reply kept for the user must be the refusal, not the OK that came before it.
        QVERIFY2(r.lastReply.contains("ERROR"), r.lastReply.constData());
        QVERIFY(!r.linkLost);
    }

    void purgeDropsWhatArrived() {
        DtuSim sim;
        QCOMPARE(sim.start({"--config-mode"}), QString());
        SerialLink link;
        link.setPortParams(params(sim.path));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        SleepingWaiter waiter;
        link.Write(exchange::SignalCommand);
        // Gives the answer time to arrive. Without the pause the purge could run too early, and
        // the answer would turn up in the read below.
        waiter.wait(300, false);
        link.PurgeRead();
        char buf[100];
        // Zero means that nothing is waiting. The purge has to drop bytes that arrived while no
        // event loop was running, wherever they were held.
        QCOMPARE(link.Read(buf, sizeof buf), 0);
        // The line still works after the purge.
        link.Write(exchange::SignalCommand);
        waiter.wait(300, false);
        QVERIFY(link.Read(buf, sizeof buf) > 0);
    }

    void hangUpDuringAnExchange_data() {
        QTest::addColumn<bool>("realWaiter");
        // The loss must be noticed in both cases: with an event loop that can deliver the port's
        // notifications, and with a plain sleep where the link has to find out during its own
        // calls.
        QTest::newRow("window waiter") << true;
        QTest::newRow("plain sleep") << false;
    }
    void hangUpDuringAnExchange() {
        QFETCH(bool, realWaiter);
        DtuSim sim;
        // The unit answers one command and then closes its end, so the first exchange below
        // succeeds and the second meets a dead line.
        QCOMPARE(sim.start({"--config-mode", "--hangup-after", "1"}), QString());
        SerialLink link;
        // The spy is connected before the port is opened, so that a signal sent at any time from
        // then on is counted.
        QSignalSpy lost(&link, &SerialLink::lost);
        link.setPortParams(params(sim.path));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        const std::unique_ptr<Waiter> waiter = makeWaiter(realWaiter);

        ExchangeResult r = ExchangeCommand(link, *waiter, QByteArrayLiteral("AT+CLRVAR?\r\n"),
                                           exchange::OkMarker, true);
        QVERIFY(r.acknowledged);
        r = ExchangeCommand(link, *waiter, QByteArrayLiteral("AT+HEARTIME@8\r\n"),
                            exchange::OkMarker, true);
        QVERIFY(!r.acknowledged);
        QVERIFY(r.linkLost);
        // Once the line is known to be lost, the command is not repeated, unlike the three sends
        // after a refusal in unitFaults.
        QCOMPARE(r.sends, 1);
        QVERIFY(!link.Active());
        // QTRY_COMPARE runs the event loop while it waits. With the sleeping waiter no loop has
        // run so far, so the signal may be delivered only now. It must come once, not once per
        // failed call.
        QTRY_COMPARE(lost.count(), 1);

        // Nothing more goes out on a dead line, and the port can be closed again.
        char buf[10];
        QCOMPARE(link.Write("AT\r\n"), 0);
        QCOMPARE(link.Read(buf, sizeof buf), 0);
        // Closing succeeds although the link is already inactive. The attempt to open again fails
        // because the unit's pseudo-terminal has gone.
        QVERIFY(link.setActive(false));
        QVERIFY(!link.setActive(true));
        // Just the beginning with the port name is compared, as the reason behind it can depend on
        // the system.
        QVERIFY(link.errorString().startsWith(QStringLiteral("串行口:“%1”- ").arg(sim.path)));

        // The unit exits by itself after hanging up.
        QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitCode(), 0);
        // The unit's own record confirms that it hung up on purpose, so the loss seen above was
        // not caused by a crash.
        QCOMPARE(sim.record().value("hungUp").toBool(), true);
    }
};

// Gives the tests a QCoreApplication without a display, which the event loop and the simulator's
// QProcess need. As the class is defined in this .cpp, its .moc file must be included below.
QTEST_GUILESS_MAIN(TestSerialDtusim)
#include "tst_serial_dtusim.moc"
