// Production-line provisioning through dtuconfig-cli: several simulated units at
// once with one of them failing, values overridden for one download, and the
// refusals that must come before anything reaches a unit.

#include "CliRun.h"
#include "DtuSim.h"
#include "project/ProjectFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

// Several units at once take longer than one.
Run cliLong(const QStringList& args) {
    return cli(args, 120000);
}

// An MQTT project with two variables.
QString writeProject(const QTemporaryDir& dir) {
    // The tests below depend on the shape of this project. Its download is 7 commands: the first
    // is AT+CLRVAR?, the third AT+DTUID@ with the client ID and the seventh an AT+SET0X@. Adding a
    // variable or a field can shift the numbers they look for.
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    setFieldBytes(s.MqttBlock, mqtt::HartStepMQTT, "300");
    setFieldBytes(s.MqttBlock, mqtt::AddrMQTT, "broker.lan");
    setFieldBytes(s.MqttBlock, mqtt::PortMQTT, "1883");
    setFieldBytes(s.MqttBlock, mqtt::UserMQTT, "dev");
    setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "pw");
    setFieldBytes(s.MqttBlock, mqtt::GetMesMQTT, "sub");
    setFieldBytes(s.MqttBlock, mqtt::SendMesMQTT, "pub");
    // The identity stored in the file. Overrides replace it for a download, and
    // setOverridesForOneDownload checks that the file still holds it afterwards.
    setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "C1");
    setFieldBytes(s.MqttBlock, mqtt::GetMesReqMQTT, "none");
    auto t = std::make_unique<VarTable>();
    (*t)[0].setRegType(3);
    (*t)[0].setDataType(5);
    (*t)[0].setPlcAddr(1);
    (*t)[0].setAddr(100);
    (*t)[0].setDecimal(2);
    (*t)[0].setVarName("T1");
    (*t)[1].setRegType(0);
    (*t)[1].setDataType(0);
    (*t)[1].setPlcAddr(1);
    (*t)[1].setAddr(5);
    (*t)[1].setVarName("M5");
    // Must match the records filled above. It is also the number that the refusal of Variables[5]
    // quotes.
    t->VarCount = 2;
    const QString path = dir.filePath(QStringLiteral("unit.rorizo2"));
    // An empty path tells the caller that the project could not be written; the parallel test
    // checks for it before starting any unit.
    if (!WriteProjectFile(path, s, *t)) {
        return QString();
    }
    return path;
}

// Reads a report with one JSON object per line. A file that can't be opened gives an empty list,
// so the callers' check of the line count fails. A line that isn't valid JSON still counts, as an
// empty object, and then fails on its values.
QList<QJsonObject> reportLines(const QString& path) {
    QFile f(path);
    QList<QJsonObject> lines;
    if (!f.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split, which must
        // not count as a unit.
        if (!line.isEmpty()) {
            lines << QJsonDocument::fromJson(line).object();
        }
    }
    return lines;
}

} // namespace

// Each test writes its own project, starts its own simulators and runs the command-line program
// against their ports. What is then checked is the exit code, the two output streams, the report
// or log, and what each simulator recorded.
class TestProvisioning : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The variable names the program under test. When a check in initTestCase fails, Qt Test
        // skips all the test functions, so a missing setting gives one clear failure instead of
        // many.
        QVERIFY(!qEnvironmentVariable("DTUCONFIG_CLI").isEmpty());
    }

    void parallelDownloadWithOneUnitFailing() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        QVERIFY(!project.isEmpty());
        DtuSim a, b, c;
        // The pairs hold pointers, so the loop starts the three simulators themselves. Only c is
        // told to answer with an error, from the third command it receives.
        for (auto [sim, args] :
             {std::pair{&a, QStringList{QStringLiteral("--config-mode")}},
              std::pair{&b, QStringList{QStringLiteral("--config-mode")}},
              std::pair{&c, QStringList{QStringLiteral("--config-mode"),
                                        QStringLiteral("--error-at"), QStringLiteral("3")}}}) {
            // start returns the reason for a failure, and an empty string means that the simulator
            // is running.
            const QString why = sim->start(args);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        const QString report = dir.filePath(QStringLiteral("line.jsonl"));
        // Each per-port override begins with the port it applies to. The third unit gets none,
        // which is fine here because it refuses the very command that carries the identity.
        const Run r = cliLong(
            {QStringLiteral("download"), project, QStringLiteral("--fast"),
             QStringLiteral("--port"), a.path, QStringLiteral("--port"), b.path,
             QStringLiteral("--port"), c.path, QStringLiteral("--set-per-port"),
             a.path + QStringLiteral(":ClientIDMQTT=UNIT-A"), QStringLiteral("--set-per-port"),
             b.path + QStringLiteral(":ClientIDMQTT=UNIT-B"), QStringLiteral("--report"), report});
        // One failed unit is enough for exit code 1, even though the other two succeeded. The
        // other tests expect 0 for full success, 2 for a refusal before sending and 130 after
        // Ctrl+C.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(a.path + QStringLiteral("：下载成功！")), qPrintable(r.out));
        QVERIFY2(r.out.contains(b.path + QStringLiteral("：下载成功！")), qPrintable(r.out));
        // The failure goes to standard error, worded as for a single unit, each
        // line naming its port; so does the summary that counts it.
        QVERIFY2(!r.out.contains(QStringLiteral("失败")), qPrintable(r.out));
        // The three lines must follow each other directly, with no output of another unit in
        // between, although the units run at the same time. Command 3 is the one refused, so 2
        // were accepted; the 6 sends are 3 fast ones and 3 in the standard way.
        QVERIFY2(
            r.err.contains(c.path + QStringLiteral("：下载失败！\n") + c.path +
                           QStringLiteral("：第 3/7 条命令 AT+DTUID@ 未被确认（发送 6 次），前 2 "
                                          "条已被设备接受。\n") +
                           c.path + QStringLiteral("：设备最后回复：ERROR\n")),
            qPrintable(r.err));
        // The summary has to be the very last output, so it can be written only after all units
        // have finished.
        QVERIFY2(
            r.err.endsWith(QStringLiteral("共 3 台：成功 2 台，失败 1 台（%1）。\n").arg(c.path)),
            qPrintable(r.err));
        // The refused command went out fast three times, then three times more.
        QVERIFY2(r.err.contains(
                     c.path + QStringLiteral("：[3/7] AT+DTUID@ 快速确认未成功，改用标准方式重发")),
                 qPrintable(r.err));

        const QList<QJsonObject> lines = reportLines(report);
        // One line per unit, in the order of the --port options and not in the order of finishing:
        // index 0 is a and index 2 is c.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].value(QStringLiteral("port")).toString(), a.path);
        QCOMPARE(lines[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        // isNull is false for a key that is absent, so a successful unit must still write
        // failedCommand, with the value null.
        QVERIFY(lines[0].value(QStringLiteral("failedCommand")).isNull());
        QCOMPARE(lines[2].value(QStringLiteral("port")).toString(), c.path);
        QCOMPARE(lines[2].value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("download-failed"));
        QCOMPARE(lines[2].value(QStringLiteral("failedCommand")).toString(),
                 QStringLiteral("AT+DTUID@"));
        QCOMPARE(lines[2].value(QStringLiteral("lastReply")).toString(), QStringLiteral("ERROR"));
        QVERIFY(lines[2].value(QStringLiteral("seconds")).isDouble());

        // The simulators are stopped first and their records read afterwards, here and in the
        // tests below.
        QVERIFY(a.stop() && b.stop() && c.stop());
        const auto id = [](const DtuSim& sim) {
            return sim.record()
                .value(QStringLiteral("config"))
                .toObject()
                .value(QStringLiteral("id"));
        };
        QCOMPARE(id(a), QJsonValue(QStringLiteral("UNIT-A")));
        QCOMPARE(id(b), QJsonValue(QStringLiteral("UNIT-B")));
        // The third unit kept what it took before the refusal, the file's own identity never.
        QCOMPARE(c.record().value(QStringLiteral("commands")).toArray().size(), 2 + 6);
    }

    // A unit answering a little over 2 s late, refusing the second command it
    // receives (the second send of the clear): late answers must not
    // acknowledge later sends, and the refusal must end in failure.
    void lateUnitRefusingACommandFails() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim sim;
        QVERIFY(
            sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                       QStringLiteral("2100"), QStringLiteral("--error-at"), QStringLiteral("2")})
                .isEmpty());
        const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                               sim.path, QStringLiteral("--fast")});
        QCOMPARE(r.code, 1);
        // The unit refuses the second command it receives, but the message names command 1 of 7:
        // the late answer had already caused the clear to be sent again, so both sends belong to
        // the same command.
        QVERIFY2(r.err.contains(QStringLiteral("下载失败！\n第 1/7 条命令 AT+CLRVAR? 未被确认")),
                 qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(QStringLiteral("设备最后回复：ERROR")), qPrintable(r.err));
        // Looks through both streams, because a late OK taken for the answer to a later send would
        // show up as a success message.
        QVERIFY(!(r.out + r.err).contains(QStringLiteral("下载成功！")));
        QVERIFY(sim.stop());
    }

    // Several units with their communication log to a file and to standard
    // error, each line naming its port, the password masked.
    void severalUnitsKeepALog() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim a, b;
        QVERIFY(a.start({QStringLiteral("--config-mode")}).isEmpty());
        QVERIFY(b.start({QStringLiteral("--config-mode")}).isEmpty());
        const QString logPath = dir.filePath(QStringLiteral("line.log"));
        // Both log targets are asked for in one run, so the checks below can compare the file and
        // standard error for the same download.
        const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--fast"),
                               QStringLiteral("--port"), a.path, QStringLiteral("--port"), b.path,
                               QStringLiteral("--log"), logPath, QStringLiteral("--verbose")});
        QCOMPARE(r.code, 0);
        QFile f(logPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        // A line of the log of one port that holds `text`.
        const auto hasLine = [](const QString& text, const QString& port, const QString& what) {
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                // Matching the port together with the full-width colon at the start of the line
                // ties the text to that unit. A search for the text alone would also be satisfied
                // by the other unit's lines.
                if (line.startsWith(port + QStringLiteral("：")) && line.contains(what)) {
                    return true;
                }
            }
            return false;
        };
        for (const DtuSim* sim : {&a, &b}) {
            QVERIFY2(hasLine(log, sim->path, QStringLiteral("── [3/7] AT+DTUID@")),
                     qPrintable(log));
            QVERIFY2(hasLine(log, sim->path, QStringLiteral("── 结果：已确认")), qPrintable(log));
            QVERIFY2(hasLine(r.err, sim->path, QStringLiteral("── [7/7] AT+SET0X@")),
                     qPrintable(r.err));
        }
        // Lines of both units are mixed in one file, so a line without its port could not be
        // assigned to a unit. Empty lines are skipped, which covers the one behind the last
        // newline.
        for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(line.startsWith(a.path + QStringLiteral("：")) ||
                         line.startsWith(b.path + QStringLiteral("：")),
                     qPrintable(line));
        }
        // The password sits between the user name and the next comma and must appear as six
        // asterisks. The checks after it make sure that the plain form is missing from the file
        // and from standard error alike.
        QVERIFY2(log.contains(QStringLiteral("dev,******,")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("dev,pw,")));
        QVERIFY(!r.err.contains(QStringLiteral("dev,pw,")));
        QVERIFY(a.stop() && b.stop());
    }

    // Ctrl+C stops every unit after the command it has in flight: each says
    // how far it got, the report says "stopped", the exit status is 130.
    void ctrlCStopsEveryUnit() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim a, b;
        for (DtuSim* sim : {&a, &b}) {
            // The delay stretches the seven commands to about 2 seconds per unit, which leaves
            // time for the signal to arrive while the download is still going on.
            QVERIFY(sim->start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                                QStringLiteral("300")})
                        .isEmpty());
        }
        const QString report = dir.filePath(QStringLiteral("line.jsonl"));
        // Started directly and not through cli, because the test needs the process ID to send a
        // signal while the program is still running.
        QProcess p;
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), a.path,
                 QStringLiteral("--port"), b.path, QStringLiteral("--report"), report});
        // Must come before the signal: the process ID is 0 until the program has started, and kill
        // with 0 would hit the test's own process group.
        QVERIFY(p.waitForStarted());
        QByteArray progress;
        // Reading takes the output out of the process, so the pieces are collected and joined with
        // the rest further down. Collecting also finds the mark when it arrives split over two
        // reads.
        QTRY_VERIFY_WITH_TIMEOUT((progress += p.readAllStandardError()).contains("[2/7]"), 20000);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(30000));
        // A normal exit shows that the program handled the signal and ended by itself. The code
        // 130 is the shell's convention, 128 plus 2 for SIGINT.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(progress + p.readAllStandardError());
        QVERIFY2(err.endsWith(QStringLiteral("已按 Ctrl+C 停止。\n")), qPrintable(err));
        // Exactly two: each unit reports its stop once, and neither is left out or reported twice.
        QVERIFY2(err.count(QStringLiteral("：下载已停止！")) == 2, qPrintable(err));
        QVERIFY2(!out.contains(QStringLiteral("停止")), qPrintable(out));
        const QList<QJsonObject> lines = reportLines(report);
        QCOMPARE(lines.size(), 2);
        for (const QJsonObject& line : lines) {
            QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("stopped"));
        }
        QVERIFY(a.stop() && b.stop());
        // Neither unit received the whole download.
        for (const DtuSim* sim : {&a, &b}) {
            // The whole project takes 7 commands, so fewer than 7 recorded sends prove that the
            // stop came before the end.
            QVERIFY(sim->record().value(QStringLiteral("commands")).toArray().size() < 7);
        }
    }

    void setOverridesForOneDownload() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode")}).isEmpty());
        // Uses both kinds of key: a field of the settings and a field of one variable. The index
        // counts from 0, so Variables[1] is the second variable, M5.
        const Run r =
            cliLong({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                     QStringLiteral("--set"), QStringLiteral("ClientIDMQTT=UNIT-0042"),
                     QStringLiteral("--set"), QStringLiteral("Variables[1].Addr=77")});
        QCOMPARE(r.code, 0);
        // With a single port the message carries no port name in front, unlike the runs with
        // several units. The comparison is exact, so further text on standard output would fail
        // it.
        QCOMPARE(r.out, QStringLiteral("下载成功！\n"));
        QVERIFY(sim.stop());
        const QJsonObject config = sim.record().value(QStringLiteral("config")).toObject();
        QCOMPARE(config.value(QStringLiteral("id")), QJsonValue(QStringLiteral("UNIT-0042")));
        // The simulator records the received bytes as hex text. Latin-1 turns each decoded byte
        // into one character, so the search below works on exactly what was sent.
        const QString received = QString::fromLatin1(QByteArray::fromHex(
            sim.record().value(QStringLiteral("received")).toString().toLatin1()));
        // The address 77 takes the place of the 5 in the project, while the name M5 still comes
        // from the file.
        QVERIFY2(received.contains(QStringLiteral("AT+SET0X@1,1,77,1,0,M5\r\n")),
                 qPrintable(received));
        // The file itself is not changed by an override.
        DeviceSettings s;
        auto t = std::make_unique<VarTable>();
        QVERIFY(ReadProjectFile(project, s, *t));
        QCOMPARE(fieldBytes(s.MqttBlock, mqtt::ClientIDMQTT), QByteArray("C1"));
    }

    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // 300 characters are well over the 99 bytes that the client ID may take. The password row
        // uses the same text, which the test later looks for in the error output.
        const QString longId(300, QLatin1Char('x'));
        QTest::newRow("unknown key")
            << QStringList{"--set", "Nope=1"} << QStringLiteral("“Nope”不是认识的项目名称");
        QTest::newRow("no value") << QStringList{"--set", "ClientIDMQTT"}
                                  << QStringLiteral("应写成 项目名称=值");
        QTest::newRow("text too long") << QStringList{"--set", "ClientIDMQTT=" + longId}
                                       << QStringLiteral("太长：最多 99 字节");
        QTest::newRow("not a number") << QStringList{"--set", "UploadTime=soon"}
                                      << QStringLiteral("“UploadTime”的值须为整数");
        QTest::newRow("out of range") << QStringList{"--set", "Variables[0].PlcAddr=300"}
                                      << QStringLiteral("“Variables[0].PlcAddr”超出范围");
        QTest::newRow("no such variable")
            << QStringList{"--set", "Variables[5].Addr=1"} << QStringLiteral("工程只有 2 个变量");
        // The key is a known one, but it belongs to the TCP block while the project uses MQTT, so
        // the value would have no effect on this download.
        QTest::newRow("key of another protocol")
            << QStringList{"--set", "AddrTCP=10.0.0.1"} << QStringLiteral("属于TcpBlock");
        QTest::newRow("protocol") << QStringList{"--set", "Protocol=1"}
                                  << QStringLiteral("协议不能在下载时改变");
        // Commands separate their values with commas, as in AT+SET0X@1,1,77,1,0,M5, so a comma
        // inside a value would be taken for the start of the next one.
        QTest::newRow("comma the unit cannot take")
            << QStringList{"--set", "ClientIDMQTT=a,b"} << QStringLiteral("逗号");
        // The message names the key and puts an ellipsis in place of the value. The test also
        // checks that the long text itself doesn't appear.
        QTest::newRow("password not echoed")
            << QStringList{"--set", "PswMQTT=" + longId} << QStringLiteral("--set PswMQTT=…");
        QTest::newRow("per-port for a port not given")
            << QStringList{"--set-per-port", "/dev/none:ClientIDMQTT=x"}
            << QStringLiteral("应以 --port 给出的一个端口和冒号开头");
        // --fast is given here so that the range is the sole reason for the refusal. The next row
        // turns this round: 20 lies within 5 to 200, but --fast is missing.
        QTest::newRow("settle out of range") << QStringList{"--fast", "--settle", "500"}
                                             << QStringLiteral("--settle 须为 5 到 200 之间的整数");
        QTest::newRow("settle without fast")
            << QStringList{"--settle", "20"} << QStringLiteral("请同时给出 --fast");
        // The folder doesn't exist, so the report can't be created. This has to be noticed before
        // the download, not when the first result is due to be written.
        QTest::newRow("report cannot be written")
            << QStringList{"--report", "/nonexistent-dir/line.jsonl"}
            << QStringLiteral("无法写记录文件");
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode")}).isEmpty());
        // The row's arguments are added to a command that is complete without them, so the refusal
        // can only come from what the row adds.
        const Run r = cliLong(
            QStringList{QStringLiteral("download"), project, QStringLiteral("--port"), sim.path} +
            args);
        // Code 2 stands for a refusal before sending, apart from the 1 of a download that started
        // and failed.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        if (args.join(QLatin1Char(' ')).contains(QStringLiteral("Psw"))) {
            QVERIFY2(!r.err.contains(QString(300, QLatin1Char('x'))), qPrintable(r.err));
        }
        QVERIFY(sim.stop());
        // The simulator was running and ready the whole time, so an empty record shows that the
        // checks came before the first byte was sent.
        QCOMPARE(sim.record().value(QStringLiteral("received")).toString(), QString());
    }
};

// As the tests need no window, a QCoreApplication is enough; its event loop also serves the
// waiting in ctrlCStopsEveryUnit.
QTEST_GUILESS_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
