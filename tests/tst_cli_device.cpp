// dtuconfig-cli's device commands run as a user runs them, against the simulated
// unit: the bytes the unit receives, exit statuses, results on standard output
// and failures on standard error, the communication log, and Ctrl+C.

#include "CliRun.h"
#include "DtuSim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Keep these values in step with SampleCommands, which spells out the bytes they must produce.
// UartWord 2064 is 2*1024 + 16 and goes out as 9600,8,0,1, while ReplyWait 100 and CmdInterval 200
// reappear later in the same AT+UARTCFG line. The three variables differ in RegType so that each
// takes another command: 3 gives AT+SET4X, 0 gives AT+SET0X and 2 gives AT+SET3X. M5 leaves out
// Store and Decimal, and its command ends at the name.
const QByteArray SampleJson = R"({
  "UartWord": 2064, "UploadTime": 8, "ReplyWait": 100, "CmdInterval": 200, "Protocol": 0,
  "MqttBlock": { "HartStepMQTT": "300", "AddrMQTT": "broker.lan", "PortMQTT": "1811",
                 "UserMQTT": "dev", "PswMQTT": "pw-Secret", "GetMesMQTT": "sub", "SendMesMQTT": "pub",
                 "ClientIDMQTT": "C1", "GetMesReqMQTT": "none" },
  "Variables": [
    { "PlcAddr": 1, "RegType": 3, "DataType": 5, "Addr": 100, "Decimal": 2, "Ali32Bit": 1,
      "VarName": "T1", "Access": 1, "Safe": 1, "Store": 1, "Unit": "℃", "Period": "5" },
    { "PlcAddr": 1, "RegType": 0, "DataType": 0, "Addr": 5, "VarName": "M5" },
    { "PlcAddr": 3, "RegType": 2, "DataType": 1, "Addr": 7, "VarName": "P1", "Store": 0 }
  ]
})";

// What the sample project goes out as, command by command.
const QList<QByteArray> SampleCommands = {
    "AT+CLRVAR?\r\n",
    "AT+DSCADDRV2@mqtt,broker.lan,1811,dev,pw-Secret,300,sub,pub,none,2,100\r\n",
    "AT+DTUID@C1\r\n",
    "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
    "AT+HEARTIME@8\r\n",
    "AT+SET4X@1,3,100,1,4,T1,1,2\r\n",
    "AT+SET0X@1,1,5,1,0,M5\r\n",
    "AT+SET3X@3,4,7,1,0,P1,0,0\r\n",
};

// The simulator records the received bytes as hex text, so line endings and other control bytes
// survive and can be compared exactly. Tests call sim.stop() before reading the record.
QByteArray received(const DtuSim& sim) {
    return QByteArray::fromHex(sim.record().value("received").toString().toLatin1());
}

} // namespace

// The exit statuses expected here are 0 for success, 1 when the port or the unit fails, 2 when the
// command is refused over its input or its log file, and 130 after Ctrl+C. Each test that needs a
// unit starts its own DtuSim; the tests share only the temporary directory and the packed sample
// project.
class TestCliDevice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot first and skips the tests if it fails, so a missing program or an
    // unpacked sample is reported once. DTUCONFIG_CLI must hold the path of the program under
    // test.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
        project = dir.filePath(QStringLiteral("sample.rorizo2"));
        const QString json = dir.filePath(QStringLiteral("sample.json"));
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(SampleJson);
        // Closing flushes the JSON to disk before another process reads it.
        f.close();
        const Run r = cli({QStringLiteral("pack"), json, project});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    void portFailure() {
        const Run r = cli({QStringLiteral("query"), QStringLiteral("info"),
                           QStringLiteral("--port"), QStringLiteral("/dev/no-such-port")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY(r.err.contains(QStringLiteral("/dev/no-such-port")));
    }

    void downloadAgainstTheUnit() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        const QString log = dir.filePath(QStringLiteral("download.log"));
        const Run r = cli({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                           QStringLiteral("--enter-config"), QStringLiteral("--reboot"),
                           QStringLiteral("--log"), log, QStringLiteral("--verbose")});
        QCOMPARE(r.code, 0);
        // The result has to come first on standard output. It contains no "OK" itself, so the next
        // check can only be met by text printed after it.
        QVERIFY2(r.out.startsWith(QStringLiteral("下载成功！\n")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("OK")));
        QVERIFY(r.err.contains(QStringLiteral("成功进入配置模式！\n")));
        // The progress counts only the eight download commands. Entering configuration mode and
        // the restart, both requested here, are not part of the total.
        QVERIFY(r.err.contains(QStringLiteral("[8/8] AT+SET3X@ 已确认\n")));
        QVERIFY(sim.stop());
        // The comparison is exact, so a repeated, missing or reordered command fails it. Note the
        // endings: "+++++" is followed by a line feed alone, the AT commands by carriage return
        // and line feed.
        QCOMPARE(received(sim), "+++++\n" + SampleCommands.join() + "AT+REBOOT\r\n");
        QCOMPARE(sim.record().value("config").toObject().value("variables").toArray().size(), 3);

        // --verbose: the log on standard error, readable, the password masked.
        QVERIFY2(r.err.contains(QStringLiteral("发→ AT+CLRVAR?\\r\\n   （第 1/3 次发送）")),
                 qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral(
            "发→ AT+DSCADDRV2@mqtt,broker.lan,1811,dev,******,300,sub,pub,none,2,100")));
        // This searches all of standard error, progress lines included, not just the log line
        // checked above.
        QVERIFY(!r.err.contains(QStringLiteral("pw-Secret")));
        // --log: the same with the hex of every line, the password masked there too.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("发→ +++++\\n")));
        // 2B is "+" and 0A the line feed: the six bytes of "+++++\n".
        QVERIFY(text.contains(QStringLiteral("[2B 2B 2B 2B 2B 0A]")));
        QVERIFY(text.contains(QStringLiteral("收← ")));
        QVERIFY(text.contains(QStringLiteral("── 结果：已确认")));
        QVERIFY(text.contains(QStringLiteral(",dev,******,300,")));
        QVERIFY(!text.contains(QStringLiteral("pw-Secret")));
    }

    void downloadFailureOnStandardError() {
        // Commands: +++++, CLRVAR, DSCADDRV2, DTUID, UARTCFG, HEARTIME, then the variables.
        DtuSim sim;
        // The simulator's count includes "+++++", so its command 8 is the download's command 7,
        // AT+SET0X. Six commands were accepted before it, which is where the 7/8 and the 6 in the
        // expected message come from.
        QCOMPARE(sim.start({QStringLiteral("--error-at"), QStringLiteral("8")}), QString());
        const Run r = cli({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                           QStringLiteral("--enter-config")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(
            r.err.contains(QStringLiteral(
                "[7/8] AT+SET0X@ 未确认\ndtuconfig-cli: 下载失败！\n第 7/8 条命令 AT+SET0X@ "
                "未被确认（发送 3 "
                "次），前 6 条已被设备接受。\n设备最后回复：ERROR\n提示：设备拒绝了这条命令。")),
            qPrintable(r.err));
        // The download ends at the refused command: the one after it is neither sent nor
        // mentioned.
        QVERIFY(!r.err.contains(QStringLiteral("AT+SET3X@")));
    }

    // A comma separates the parameters of AT+DSCADDRV2, so a password of "a,b" would read as two
    // fields and shift those after it. Packing such a project succeeds; it is the download that
    // refuses it, with status 2 and without a byte reaching the unit.
    void refusedBeforeSending() {
        const QString json = dir.filePath(QStringLiteral("c.json"));
        const QString comma = dir.filePath(QStringLiteral("c.rorizo2"));
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"MqttBlock":{"PswMQTT":"a,b"}})");
        f.close();
        QCOMPARE(cli({QStringLiteral("pack"), json, comma}).code, 0);
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        const Run r = cli({QStringLiteral("download"), comma, QStringLiteral("--port"), sim.path});
        QCOMPARE(r.code, 2);
        QVERIFY(sim.stop());
        QCOMPARE(sim.record().value("received").toString(), QString());
    }

    // The port takes the project's PLC-side settings; codes that name no list
    // item cannot be turned into them, and nothing is opened or sent.
    void unshowableSerialSettingsRefused() {
        const QString json = dir.filePath(QStringLiteral("u.json"));
        const QString bad = dir.filePath(QStringLiteral("u.rorizo2"));
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 3088 is 3*1024 + 16, against 2*1024 + 16 in the sample: only the baud code differs.
        f.write(R"({"UartWord": 3088})"); // baud code 3
        f.close();
        QCOMPARE(cli({QStringLiteral("pack"), json, bad}).code, 0);
        for (const QStringList& args :
             {QStringList{"query", "info", "--port", "/dev/null", "--project", bad},
              QStringList{"download", bad, "--port", "/dev/null"}}) {
            const Run r = cli(args);
            // Status 2 tells refused settings apart from a port that fails, which gives 1.
            QCOMPARE(r.code, 2);
            QVERIFY(!r.err.isEmpty());
        }
    }

    // One simulated unit serves four separate runs of the program. Configuration mode is entered
    // first because the queries do not ask for it themselves, and the restart comes last so that
    // no query depends on the unit's state after it.
    void enterConfigAndQueries() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        Run r = cli({QStringLiteral("enter-config"), QStringLiteral("--port"), sim.path});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("成功进入配置模式！\n"));
        r = cli({QStringLiteral("query"), QStringLiteral("signal"), QStringLiteral("--port"),
                 sim.path});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("+CSQ")), qPrintable(r.out));
        QCOMPARE(r.err, QString());
        r = cli(
            {QStringLiteral("query"), QStringLiteral("info"), QStringLiteral("--port"), sim.path});
        QCOMPARE(r.code, 0);
        QVERIFY(!r.out.trimmed().isEmpty());
        r = cli({QStringLiteral("query"), QStringLiteral("reboot"), QStringLiteral("--port"),
                 sim.path});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("OK")));
    }

    void enterConfigFailure() {
        DtuSim sim;
        // Silence alone does not show whether the unit is unreachable or already in configuration
        // mode, so the expected message mentions the second possibility.
        QCOMPARE(sim.start({QStringLiteral("--silent")}), QString());
        const Run r = cli({QStringLiteral("enter-config"), QStringLiteral("--port"), sim.path});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY(r.err.contains(QStringLiteral("进入配置模式失败！可能设备已经进入配置模式")));
    }

    // A silent unit, a line hung up: exit 1 and the reason on standard error.
    void queryFailures_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        for (const char* what : {"info", "signal", "reboot"}) {
            QTest::addRow("silent %s", what)
                << QStringList{"--silent"} << what << QStringLiteral("设备没有回复\n");
            QTest::addRow("hang-up %s", what)
                << QStringList{"--config-mode", "--hangup-after", "0"} << what
                << QStringLiteral("串口“%1”已断开！请检查设备连接，然后重新打开串口。\n");
        }
    }
    void queryFailures() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, what);
        QFETCH(QString, message);
        DtuSim sim;
        QCOMPARE(sim.start(simArgs), QString());
        const Run r = cli({QStringLiteral("query"), what, QStringLiteral("--port"), sim.path});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        // The whole of standard error is compared, so any extra line fails. arg() is called only
        // when there is a %1, because Qt prints a warning when the place marker is missing.
        QCOMPARE(r.err,
                 QStringLiteral("dtuconfig-cli: ") +
                     (message.contains(QStringLiteral("%1")) ? message.arg(sim.path) : message));
    }

    void enterConfigHangUpNamesThePort() {
        DtuSim sim;
        QCOMPARE(sim.start({QStringLiteral("--hangup-after"), QStringLiteral("0")}), QString());
        const Run r = cli({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                           QStringLiteral("--enter-config")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        // The exact match also shows that the download never began: a progress line would break
        // it.
        QCOMPARE(r.err, QStringLiteral("dtuconfig-cli: 进入配置模式失败！串口“%1”已断开！请检查设备"
                                       "连接，然后重新打开串口。\n")
                            .arg(sim.path));
    }

    // "+++++" is command 1 and the eight download commands follow: the restart is 10.
    void rebootFailsAfterADownload_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("message");
        // With 9 the line survives "+++++" and all eight download commands, then drops for the
        // restart.
        QTest::newRow("refused") << QStringList{"--error-at", "10"}
                                 << QStringLiteral("设备拒绝重启：回复了 ERROR。\n");
        QTest::newRow("hang-up") << QStringList{"--hangup-after", "9"}
                                 << QStringLiteral(
                                        "串口“%1”已断开！请检查设备连接，然后重新打开串口。\n");
    }
    void rebootFailsAfterADownload() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, message);
        DtuSim sim;
        QCOMPARE(sim.start(simArgs), QString());
        const Run r = cli({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                           QStringLiteral("--enter-config"), QStringLiteral("--reboot")});
        QCOMPARE(r.code, 1);
        // The failed restart makes the exit status 1, yet the finished download is still reported
        // on standard output.
        QVERIFY2(r.out.startsWith(QStringLiteral("下载成功！\n")), qPrintable(r.out));
        const QString expected =
            message.contains(QStringLiteral("%1")) ? message.arg(sim.path) : message;
        // Only the end is compared, since the progress lines come before it.
        QVERIFY2(r.err.endsWith(expected), qPrintable(r.err));
    }

    void logFileThatCannotBeWritten() {
        const Run r =
            cli({QStringLiteral("query"), QStringLiteral("info"), QStringLiteral("--port"),
                 QStringLiteral("/dev/null"), QStringLiteral("--log"),
                 dir.filePath(QStringLiteral("no/such/dir/x.log"))});
        // An unwritable log file ends the run with status 2, so a communication is not carried out
        // unrecorded.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith(QStringLiteral("dtuconfig-cli: 无法写入通讯记录文件")));
    }

    // Ctrl+C during a download: the command in flight ends, nothing further is
    // sent, the progress so far is printed and the exit status is 130.
    void interruptStopsAfterTheCommandInFlight() {
        DtuSim sim;
        // Every answer comes 300 ms late, so each command takes two polls.
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                            QStringLiteral("300")}),
                 QString());
        // The process is driven directly because the signal has to arrive while it is still
        // running.
        QProcess p;
        // waitForReadyRead() watches only the current read channel, which is standard output by
        // default. Progress appears on standard error, so without this the loop below would not
        // wake for it.
        p.setReadChannel(QProcess::StandardError);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path});
        QVERIFY(p.waitForStarted());
        // Waits for the events themselves, however long a loaded machine takes
        // (CTest's timeout is the bound): the second command's line, then the end.
        QByteArray err;
        while (!err.contains("[2/8]")) {
            // The wait returns false once the process has ended, so an early exit fails here with
            // the text gathered so far instead of looping forever.
            QVERIFY2(p.waitForReadyRead(-1), err.constData());
            err += p.readAllStandardError();
        }
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(-1));
        err += p.readAllStandardError();
        // A normal exit shows that the program handled SIGINT itself rather than being killed by
        // it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // 130 is 128 plus 2, the number of SIGINT, as shells report it.
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QString text = QString::fromUtf8(err);
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("下载已停止！\n已确认 (\\d)/8 条命令，其余 (\\d) 条未发送"))
                .match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        const int done = m.captured(1).toInt();
        // "[2/8]" was seen before the signal, so at least two commands are confirmed. The 300 ms
        // delay on each remaining answer leaves time for the signal to land before the eighth.
        QVERIFY(done >= 2 && done < 8);
        // The two numbers must add up to eight: 3 confirmed leaves 5 unsent.
        QCOMPARE(m.captured(2).toInt(), 8 - done);
        QVERIFY(sim.stop());
        // Whole commands only, each once, and none after the last acknowledged.
        QCOMPARE(received(sim), SampleCommands.mid(0, done).join());
    }

private:
    // Removed with its contents when the test object is destroyed. Tests share it, so each needs
    // its own file names.
    QTemporaryDir dir;
    // Set by initTestCase() and only read afterwards.
    QString project;
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCliDevice)
#include "tst_cli_device.moc"
