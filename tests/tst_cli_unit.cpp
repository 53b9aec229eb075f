// What a unit receives from dtuconfig-cli's download, whether it is the only
// unit or one of several: the exact bytes of a few projects, and a refusal
// worded alike on standard error either way.

#include "CliRun.h"
#include "DtuSim.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A TCP project without variables; its identity command is not sent.
const QByteArray TcpJson = R"({"UartWord": 2064, "UploadTime": 30, "Protocol": 1,
 "TcpBlock": {"HartTCP": "hb", "HartStepTCP": "60", "AddrTCP": "10.0.0.5", "PortTCP": "502",
              "RegEnableTCP": 1, "REGPagTCP": "reg01"},
 "Variables": []})";
const QByteArray TcpBytes = "AT+CLRVAR?\r\n"
                            "AT+DSCADDRV2@tcp,10.0.0.5,502,reg01,hb,60,2\r\n"
                            "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n"
                            "AT+HEARTIME@30\r\n";

// A 组态云 project with a Chinese identity (GBK on the wire) and two variables.
const QByteArray ZtyJson = R"({"Protocol": 2,
 "ZtyBlock": {"AddrZTY": "cloud.lan", "PortZTY": "1811", "DeviceIDZTY": "泵站01", "PswZTY": "k"},
 "Variables": [
   {"PlcAddr": 2, "RegType": 3, "DataType": 2, "Addr": 40, "Decimal": 1, "VarName": "Lv",
    "Unit": "米", "Period": "1"},
   {"PlcAddr": 2, "RegType": 1, "DataType": 0, "Addr": 3, "VarName": "Run"}]})";
// The four escaped bytes are 泵站 in GBK; the identity appears in the login, in three topics and in
// AT+DTUID. Each literal is broken before "01", because a hex escape takes in all the hex digits
// after it and would swallow them. There are seven commands, which the "6/7" and "1/7" in the
// tests below rely on.
const QByteArray ZtyBytes = "AT+CLRVAR?\r\n"
                            "AT+DSCADDRV2@mqtt,cloud.lan,1811,\xb1\xc3\xd5\xbe"
                            "01,k,20,sys/device/\xb1\xc3\xd5\xbe"
                            "01/write_variant,sys/device/\xb1\xc3\xd5\xbe"
                            "01/variant_data,sys/device/\xb1\xc3\xd5\xbe"
                            "01/write_variant_reply,2,100\r\n"
                            "AT+DTUID@\xb1\xc3\xd5\xbe"
                            "01\r\n"
                            "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n"
                            "AT+HEARTIME@8\r\n"
                            "AT+SET4X@2,3,40,1,1,Lv,0,1\r\n"
                            "AT+SET1X@2,2,3,1,0,Run\r\n";

// An MQTT project still holding the placeholder login, with one variable.
const QByteArray MqttJson = R"({"Protocol": 0,
 "MqttBlock": {"HartStepMQTT": "300", "AddrMQTT": "mq.lan", "PortMQTT": "1883",
   "UserMQTT": "user", "PswMQTT": "psw", "GetMesMQTT": "sub", "SendMesMQTT": "pub",
   "ClientIDMQTT": "C1", "GetMesReqMQTT": "none"},
 "Variables": [{"PlcAddr": 1, "RegType": 0, "DataType": 0, "Addr": 5, "VarName": "M5"}]})";

// The record holds the received bytes as hex text, which keeps GBK and control bytes intact in
// JSON.
QByteArray received(const DtuSim& sim) {
    return QByteArray::fromHex(sim.record().value("received").toString().toLatin1());
}

// The lines of `text` that start with "PORT：", without that prefix.
QString linesOf(const QString& text, const QString& port) {
    // With several units each line starts with its port. Taking the prefix off makes the text
    // comparable with that of a single unit. The colon is part of the prefix, so a port ending in
    // 1 does not also collect the lines of one ending in 12.
    QString lines;
    const QString prefix = port + QStringLiteral("：");
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix)) {
            lines += line.mid(prefix.size()) + QLatin1Char('\n');
        }
    }
    return lines;
}

} // namespace

class TestCliUnit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
        // The three projects are packed once and only read by the tests; overrides are given on
        // the command line and not saved into them.
        for (const auto& [name, json] :
             {std::pair{"tcp", TcpJson}, std::pair{"zty", ZtyJson}, std::pair{"mqtt", MqttJson}}) {
            const QString jsonPath = dir.filePath(QLatin1String(name) + QStringLiteral(".json"));
            QFile f(jsonPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(json);
            // The program is another process and sees only what has left the buffer, so the file
            // is closed first.
            f.close();
            const Run r = cli({QStringLiteral("pack"), jsonPath, project(name)});
            QVERIFY2(r.code == 0, qPrintable(r.err));
        }
    }

    // Every unit gets the same bytes, alone or beside another, in either mode.
    void sameBytesToEveryUnit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("units");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("bytes");
        for (int units : {1, 2}) {
            QTest::addRow("tcp, %d unit(s)", units) << "tcp" << units << QStringList() << TcpBytes;
            // The options only add to the ends: the escape sequence "+++++" before the first
            // command and AT+REBOOT after the last. What lies between must be the same bytes as
            // without them.
            QTest::addRow("zty, %d unit(s), config mode, reboot", units)
                << "zty" << units << QStringList{"--enter-config", "--reboot"}
                << "+++++\n" + ZtyBytes + "AT+REBOOT\r\n";
            // Expects the very same bytes as the plain list, so --fast must not drop, join or
            // reorder commands.
            QTest::addRow("zty, %d unit(s), fast", units)
                << "zty" << units << QStringList{"--fast"} << ZtyBytes;
        }
    }
    void sameBytesToEveryUnit() {
        QFETCH(QString, name);
        QFETCH(int, units);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, bytes);
        // A unit that the download is to bring into configuration mode must not start there; in
        // the other rows it has to be there already.
        const bool entering = options.contains(QStringLiteral("--enter-config"));
        // Held by pointer, so each simulator stays in place in memory while the vector grows.
        std::vector<std::unique_ptr<DtuSim>> sims;
        QStringList args{QStringLiteral("download"), project(name)};
        for (int i = 0; i < units; ++i) {
            sims.push_back(std::make_unique<DtuSim>());
            const QString why = sims.back()->start(
                entering ? QStringList() : QStringList{QStringLiteral("--config-mode")});
            QVERIFY2(why.isEmpty(), qPrintable(why));
            args << QStringLiteral("--port") << sims.back()->path;
        }
        const Run r = cli(args + options, 120000);
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        for (const auto& sim : sims) {
            // Each unit is stopped before its record is read, and each must have received the
            // whole list, not a share of it.
            QVERIFY(sim->stop());
            QCOMPARE(received(*sim), bytes);
        }
    }

    // The unit refuses its fourth command (AT+SET4X@ after CLRVAR, DSCADDRV2,
    // DTUID, UARTCFG, HEARTIME is the sixth: --error-at counts what it received).
    void refusalWordedAlike() {
        // The unit took AT+CLRVAR?, so the message says its variables are gone
        // rather than pointing at the configuration mode.
        const QString expected =
            QStringLiteral("[6/7] AT+SET4X@ 未确认\n"
                           "下载失败！\n"
                           "第 6/7 条命令 AT+SET4X@ 未被确认（发送 3 次），前 5 条已被设备接受。\n"
                           "设备最后回复：ERROR\n"
                           "提示：设备拒绝了这条命令。请检查这条命令所带的设置。\n"
                           "注意：AT+CLRVAR? 已被接受，设备上原有的变量已被清除，现在的配置不完整。"
                           "排除问题后请重新下载完整配置。\n");
        // The sixth command the unit receives is AT+SET4X@, the first that carries a variable. So
        // five commands have been accepted, which is the number the message gives.
        DtuSim alone;
        QVERIFY(alone.start({"--config-mode", "--error-at", "6"}).isEmpty());
        const Run one = cli({"download", project("zty"), "--port", alone.path});
        QCOMPARE(one.code, 1);
        QCOMPARE(one.out, QString());
        // Alone, the failure is the program's error and starts with its name.
        QVERIFY2(
            one.err.endsWith(QString(expected).replace(
                QStringLiteral("\n下载失败！"), QStringLiteral("\ndtuconfig-cli: 下载失败！"))),
            qPrintable(one.err));

        // The same failure again, now beside a unit that accepts everything, to show that one
        // unit's refusal does not stop the other's download.
        DtuSim good, bad;
        QVERIFY(good.start({"--config-mode"}).isEmpty());
        QVERIFY(bad.start({"--config-mode", "--error-at", "6"}).isEmpty());
        const Run two =
            cli({"download", project("zty"), "--port", good.path, "--port", bad.path}, 120000);
        // One failed unit is enough for exit code 1, although the other one succeeded.
        QCOMPARE(two.code, 1);
        // Standard output carries only successes, so the word for failure must not appear there.
        QVERIFY2(!two.out.contains(QStringLiteral("失败")), qPrintable(two.out));
        // The progress lines of the first five commands come before this text, so it is searched
        // for and not compared whole. With several units the program's name is not put before the
        // failure; the port stands there instead.
        QVERIFY2(linesOf(two.err, bad.path).contains(expected), qPrintable(two.err));
        QVERIFY2(two.out.contains(good.path + QStringLiteral("：下载成功！")), qPrintable(two.out));
        QVERIFY(alone.stop() && good.stop() && bad.stop());
        // The unit that refused got the same bytes in both runs, repeated attempts included.
        QCOMPARE(received(alone), received(bad));
    }

    // The placeholder logins (组态云's and MQTT's) are said on standard error,
    // one "警告：" line each, and the download goes on with them.
    void placeholderIdentityWarned_data() {
        // An empty warnings text means that none may appear. The commands column is the total
        // shown in the progress lines, 7 for the zty project and 6 for the mqtt one.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("sets");
        QTest::addColumn<QString>("warnings");
        QTest::addColumn<int>("commands");
        QTest::addColumn<QByteArray>("login"); // what the unit received, in part
        QTest::newRow("own identity") << "zty" << QStringList() << QString() << 7
                                      << QByteArray("AT+DTUID@\xb1\xc3\xd5\xbe"
                                                    "01\r\n");
        // The project has its own identity; the override puts the placeholder "test" in its place.
        // The warning therefore has to look at the values after the overrides, not at those in the
        // file.
        QTest::newRow("device ID")
            << "zty" << QStringList{"--set", "DeviceIDZTY=test"}
            << "警告：设备ID仍是默认值“test”（可用 --set DeviceIDZTY=… 给出本台设备的值）。\n"
            << 7 << QByteArray("AT+DTUID@test\r\n");
        QTest::newRow("both")
            << "zty" << QStringList{"--set", "DeviceIDZTY=test", "--set", "PswZTY=psw"}
            << "警告：设备ID仍是默认值“test”（可用 --set DeviceIDZTY=… 给出本台设备的"
               "值）。\n警告：设备密钥仍是默认值“psw”（可用 --set PswZTY=… 给出本"
               "台设备的值）。\n"
            << 7 << QByteArray("AT+DTUID@test\r\n");
        // Here the placeholders come from the project file itself, without an override. The next
        // row replaces both, and the warnings must go away.
        QTest::newRow("MQTT")
            << "mqtt" << QStringList()
            << "警告：MQTT用户名仍是默认值“user”（可用 --set UserMQTT=… 给出本台设备的"
               "值）。\n警告：MQTT密码仍是默认值“psw”（可用 --set PswMQTT=… 给出本"
               "台设备的值）。\n"
            << 6 << QByteArray("@mqtt,mq.lan,1883,user,psw,");
        QTest::newRow("MQTT, own login")
            << "mqtt" << QStringList{"--set", "UserMQTT=plant7", "--set", "PswMQTT=k1"} << QString()
            << 6 << QByteArray("@mqtt,mq.lan,1883,plant7,k1,");
    }
    void placeholderIdentityWarned() {
        QFETCH(QString, name);
        QFETCH(QStringList, sets);
        QFETCH(QString, warnings);
        QFETCH(int, commands);
        QFETCH(QByteArray, login);
        DtuSim sim;
        QVERIFY(sim.start({"--config-mode"}).isEmpty());
        const Run r = cli(QStringList{"download", project(name), "--port", sim.path} + sets);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("下载成功！\n"));
        // The warnings must come before the first command is confirmed, while there is still
        // something to stop. With no warnings, standard error has to begin directly with the
        // progress line.
        QVERIFY2(
            r.err.startsWith(warnings + QStringLiteral("[1/%1] AT+CLRVAR? 已确认\n").arg(commands)),
            qPrintable(r.err));
        // The comparison above covers only the beginning; the count makes sure that no further
        // warning turns up later in the output.
        QCOMPARE(r.err.count(QStringLiteral("警告：")), warnings.count(QStringLiteral("警告：")));
        QVERIFY(sim.stop());
        // The unit must have received the login as it stands after the overrides: a placeholder is
        // warned about but sent unchanged.
        QVERIFY2(received(sim).contains(login), received(sim).constData());
    }

private:
    // Used both by initTestCase to write the packed projects and by the tests to find them, so the
    // two cannot disagree about a path.
    QString project(const QString& name) const {
        return dir.filePath(name + QStringLiteral(".rorizo2"));
    }

    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCliUnit)
#include "tst_cli_unit.moc"
