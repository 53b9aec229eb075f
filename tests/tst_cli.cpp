// dtuconfig-cli run as a user runs it: a process with arguments, its output and
// its exit status; the device commands against the simulated unit.

#include "DtuSim.h"
#include "XlsxReadBack.h"
#include "device/DownloadPlan.h"
#include "export/VarSheet.h"
#include "project/ProjectFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run cli(const QStringList& args) {
    QProcess p;
    p.start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray writeJson(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
    }
    return text;
}

const QByteArray SampleJson = R"({
  "UartWord": 2064, "UploadTime": 8, "ReplyWait": 100, "CmdInterval": 200, "Protocol": 0,
  "MqttBlock": { "HartStepMQTT": "300", "AddrMQTT": "broker.lan", "PortMQTT": "1811",
                 "UserMQTT": "dev", "PswMQTT": "pw", "GetMesMQTT": "sub", "SendMesMQTT": "pub",
                 "ClientIDMQTT": "C1", "GetMesReqMQTT": "none" },
  "Variables": [
    { "PlcAddr": 1, "RegType": 3, "DataType": 5, "Addr": 100, "Decimal": 2, "Ali32Bit": 1,
      "VarName": "T1", "Access": 1, "Safe": 1, "Store": 1, "Unit": "℃", "Period": "5" },
    { "PlcAddr": 1, "RegType": 0, "DataType": 0, "Addr": 5, "VarName": "M5" },
    { "PlcAddr": 3, "RegType": 2, "DataType": 1, "Addr": 7, "VarName": "P1", "Store": 0 }
  ]
})";

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
    }

    void showPackRoundTrip() {
        const QString json = dir.filePath(QStringLiteral("a.json"));
        const QString a = dir.filePath(QStringLiteral("a.rorizo2"));
        const QString b = dir.filePath(QStringLiteral("b.rorizo2"));
        writeJson(json, SampleJson);
        Run r = cli({QStringLiteral("pack"), json, a});
        QCOMPARE(r.code, 0);
        QCOMPARE(QFileInfo(a).size(), qint64(682 + 3 * 58));

        r = cli({QStringLiteral("show"), QStringLiteral("--with-secrets"), a});
        QCOMPARE(r.code, 0);
        const QString shown = r.out;
        const QJsonObject o = QJsonDocument::fromJson(shown.toUtf8()).object();
        QCOMPARE(o.value("MqttBlock").toObject().value("PswMQTT").toString(), QStringLiteral("pw"));
        QCOMPARE(o.value("Variables").toArray().size(), 3);
        QCOMPARE(o.value("Variables").toArray()[0].toObject().value("Unit").toString(),
                 QStringLiteral("℃"));
        // A left-out field takes the new-variable dialog's first value.
        QCOMPARE(o.value("Variables").toArray()[1].toObject().value("Period").toString(),
                 QStringLiteral("5"));

        // show of pack gives back the same JSON, and the same bytes.
        const QString json2 = dir.filePath(QStringLiteral("b.json"));
        writeJson(json2, shown.toUtf8());
        QCOMPARE(cli({QStringLiteral("pack"), json2, b}).code, 0);
        QCOMPARE(cli({QStringLiteral("show"), QStringLiteral("--with-secrets"), b}).out, shown);
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        QCOMPARE(fa.readAll(), fb.readAll());

        // Without --with-secrets the password is withheld, and pack will not guess it.
        r = cli({QStringLiteral("show"), a});
        QVERIFY(!r.out.contains(QStringLiteral("\"pw\"")));
        QVERIFY(r.out.contains(QStringLiteral("\"PswMQTT\": null")));
        writeJson(json2, r.out.toUtf8());
        r = cli({QStringLiteral("pack"), json2, b});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("MqttBlock.PswMQTT")));
    }

    void emptyJsonIsAFreshWindow() {
        const QString json = dir.filePath(QStringLiteral("empty.json"));
        const QString out = dir.filePath(QStringLiteral("empty.rorizo2"));
        writeJson(json, "{}");
        QCOMPARE(cli({QStringLiteral("pack"), json, out}).code, 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.size(), 682);
        QCOMPARE(bytes.left(10), QByteArray::fromHex("10 08 08 00 64 00 C8 00 00 00"));
    }

    void packRefusals_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("text too long")
            << QByteArray(R"({"MqttBlock":{"PortMQTT":"1234567890"}})") << "MqttBlock.PortMQTT";
        QTest::newRow("value out of range")
            << QByteArray(R"({"Variables":[{"VarName":"A","PlcAddr":256}]})")
            << "Variables[0].PlcAddr";
        QTest::newRow("not a whole number") << QByteArray(R"({"ReplyWait":1.5})") << "ReplyWait";
        QTest::newRow("outside GBK")
            << QByteArray(R"({"Variables":[{"VarName":"A","Unit":"😀"}]})") << "Variables[0].Unit";
        QTest::newRow("repeated name")
            << QByteArray(R"({"Variables":[{"VarName":"A"},{"VarName":"A"}]})")
            << "Variables[1].VarName";
        QTest::newRow("empty name")
            << QByteArray(R"({"Variables":[{"PlcAddr":1}]})") << "Variables[0].VarName";
        QTest::newRow("area and type")
            << QByteArray(R"({"Variables":[{"VarName":"A","RegType":3,"DataType":0}]})")
            << "Variables[0].DataType";
        QTest::newRow("bit area with a word type")
            << QByteArray(R"({"Variables":[{"VarName":"A","RegType":1,"DataType":2}]})")
            << "Variables[0].DataType";
        QTest::newRow("unknown key") << QByteArray(R"({"Uartword":1})") << "Uartword";
        QTest::newRow("block of another protocol")
            << QByteArray(R"({"Protocol":1,"MqttBlock":{}})") << "MqttBlock";
        QTest::newRow("protocol") << QByteArray(R"({"Protocol":3})") << "Protocol";
        QTest::newRow("broken JSON") << QByteArray(R"({"UartWord": )") << "JSON";
        QByteArray many = "{\"Variables\":[";
        for (int i = 0; i < 1001; ++i) {
            many += (i ? ",{\"VarName\":\"V" : "{\"VarName\":\"V") + QByteArray::number(i) + "\"}";
        }
        QTest::newRow("more than 1000 variables") << (many + "]}") << "Variables";
    }
    void packRefusals() {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        const QString in = dir.filePath(QStringLiteral("bad.json"));
        const QString out = dir.filePath(QStringLiteral("bad.rorizo2"));
        QFile::remove(out);
        writeJson(in, json);
        const Run r = cli({QStringLiteral("pack"), in, out});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(key), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    void exportMatchesTheSheet() {
        const QString json = dir.filePath(QStringLiteral("x.json"));
        const QString project = dir.filePath(QStringLiteral("x.rorizo2"));
        const QString xlsx = dir.filePath(QStringLiteral("x"));
        writeJson(json, SampleJson);
        QCOMPARE(cli({QStringLiteral("pack"), json, project}).code, 0);
        const Run r = cli({QStringLiteral("export"), project, xlsx});
        QCOMPARE(r.code, 0);
        DeviceSettings s;
        auto table = std::make_unique<VarTable>();
        QVERIFY(ReadProjectFile(project, s, *table));
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(xlsx + QStringLiteral(".xlsx"));
        QVERIFY2(sheet.ok, qPrintable(sheet.problem));
        const QString diff = xlsxread::compareSheet(sheet, VarSheetRows(*table));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing") << QStringList() << 2;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2;
        QTest::newRow("download without port") << QStringList{"download", "x.rorizo2"} << 2;
        QTest::newRow("unknown option") << QStringList{"show", "--port", "x", "y"} << 2;
        QTest::newRow("missing project") << QStringList{"show", "/nonexistent/p.rorizo2"} << 2;
        QTest::newRow("bad query") << QStringList{"query", "time", "--port", "/dev/null"} << 2;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("ports") << QStringList{"ports"} << 0;
        for (const char* c :
             {"ports", "show", "pack", "export", "enter-config", "download", "query"}) {
            QTest::newRow(c) << QStringList{QString::fromLatin1(c), "--help"} << 0;
        }
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        if (code == 2) {
            QVERIFY(!r.err.isEmpty());
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
