// dtuconfig-cli run as a user runs it: a process with arguments, its output and
// its exit status; the device commands against the simulated unit.

#include "TestMode.h"

#include "CliRun.h"
#include "DtuSim.h"
#include "XlsxReadBack.h"
#include "device/DownloadPlan.h"
#include "export/VarSheet.h"
#include "project/ProjectFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

namespace {

// Replaces whatever the file held before. The tests also use it for contents that are not JSON,
// such as a settings file or a damaged project.
QByteArray writeJson(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
    }
    return text;
}

// The first variable spells out its fields, while the other two leave some out so that pack has to
// supply them. Its top-level numbers are those of a fresh project, and 2064 is 0x0810, stored as
// the bytes 10 08.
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

// The tests share one temporary folder, so each uses file names of its own or removes its old
// output first. The slots ending in _data supply the rows that the slot of the same name runs
// through.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // When a check fails in initTestCase, Qt Test skips the rest, so a missing program is reported
    // once and not by each test in turn.
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
    }

    void showPackRoundTrip() {
        const QString json = dir.filePath(QStringLiteral("a.json"));
        const QString a = dir.filePath(QStringLiteral("a.rorizo2"));
        const QString b = dir.filePath(QStringLiteral("b.rorizo2"));
        writeJson(json, SampleJson);
        // From here on the test goes from JSON to project a, back to JSON, and on to project b.
        // Anything that show drops or pack changes on the way would make a and b differ.
        Run r = cli({QStringLiteral("pack"), json, a});
        QCOMPARE(r.code, 0);
        // 682 bytes without variables and 58 for each of the three: 856.
        QCOMPARE(QFileInfo(a).size(), qint64(682 + 3 * 58));

        r = cli({QStringLiteral("show"), QStringLiteral("--with-secrets"), a});
        QCOMPARE(r.code, 0);
        // Kept aside because `r` is used again for later runs.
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
        // The equal JSON above would not reveal a field that show leaves out on both sides; the
        // bytes do.
        QCOMPARE(fa.readAll(), fb.readAll());

        // Without --with-secrets the password is withheld, and pack will not guess it.
        r = cli({QStringLiteral("show"), a});
        QVERIFY(!r.out.contains(QStringLiteral("\"pw\"")));
        QVERIFY(r.out.contains(QStringLiteral("\"PswMQTT\": null")));
        // The output without the password goes back into pack just as it came. The null has to be
        // refused by the full name of its key, with exit code 2.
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
        // In order: 2064 as 10 08, the upload time 8, a zero, the reply wait 100 as 64 00, the
        // interval 200 as C8 00, and from offset 8 the protocol, 0. fromHex skips the spaces.
        QCOMPARE(bytes.left(10), QByteArray::fromHex("10 08 08 00 64 00 C8 00 00 00"));
    }

    // pack never reads the settings file: the same JSON gives the same bytes
    // whatever the machine's user has configured.
    void packIgnoresTheSettingsFile() {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("DTUConfig")));
        // Both names differ from the built-in ones, so if pack did read this file, the bytes
        // checked below would show it.
        writeJson(config.filePath(QStringLiteral("DTUConfig/dtuconfig.conf")),
                  "[Defaults]\nUserMQTT=someone\nPswMQTT=other\n");
        const QString json = dir.filePath(QStringLiteral("plain.json"));
        const QString out = dir.filePath(QStringLiteral("plain.rorizo2"));
        writeJson(json, "{}");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are redirected, so the program finds this folder whether it looks under
        // the configuration path or under the home folder. The rest of the environment is passed
        // on as it is.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("HOME"), config.path());
        QCOMPARE(cli({QStringLiteral("pack"), json, out}, 60000, env).code, 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // UserMQTT at 10 + 70, PswMQTT at 10 + 170: the built-in placeholders.
        QCOMPARE(bytes.mid(80, 5), QByteArray("user\0", 5));
        QCOMPARE(bytes.mid(180, 4), QByteArray("psw\0", 4));
    }

    // Each row gives a JSON text and a piece of the error message, mostly the path of the
    // offending key.
    void packRefusals_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        // A text may fill its whole field (a file can hold that), not more.
        QTest::newRow("text too long")
            << QByteArray(R"({"MqttBlock":{"PortMQTT":"12345678901"}})") << "MqttBlock.PortMQTT";
        // 256 is the first value that no longer fits in the single byte of this field.
        QTest::newRow("value out of range")
            << QByteArray(R"({"Variables":[{"VarName":"A","PlcAddr":256}]})")
            << "Variables[0].PlcAddr";
        QTest::newRow("not a whole number") << QByteArray(R"({"ReplyWait":1.5})") << "ReplyWait";
        QTest::newRow("outside GBK")
            << QByteArray(R"({"Variables":[{"VarName":"A","Unit":"😀"}]})") << "Variables[0].Unit";
        // 8 is binary 1000 and needs a fourth bit; 7 is the largest that fits. Register type 5
        // does fit and gets a mere warning further down.
        QTest::newRow("register type beyond its 3 bits")
            << QByteArray(R"({"Variables":[{"VarName":"A","RegType":8}]})")
            << "Variables[0].RegType";
        QTest::newRow("name beyond its field")
            << QByteArray(R"({"Variables":[{"VarName":"ABCDEFGHIJKLMNOPQRSTU"}]})")
            << "Variables[0].VarName";
        // The real key is UartWord, so this row also shows that upper and lower case count.
        QTest::newRow("unknown key") << QByteArray(R"({"Uartword":1})") << "Uartword";
        // The block is empty and would change nothing, yet it is refused because protocol 1 has a
        // different one.
        QTest::newRow("block of another protocol")
            << QByteArray(R"({"Protocol":1,"MqttBlock":{}})") << "MqttBlock";
        QTest::newRow("broken JSON") << QByteArray(R"({"UartWord": )") << "JSON";
        // QJsonDocument keeps one of two equal keys and says nothing, so a repeated key has to be
        // noticed by other means. The rows below check that the message gives the full path for
        // nested keys too.
        QTest::newRow("duplicate key")
            << QByteArray(R"({"Protocol":0,"Protocol":1})") << "“Protocol”出现了不止一次";
        QTest::newRow("duplicate key in a block")
            << QByteArray(R"({"MqttBlock":{"UserMQTT":"a","PortMQTT":"1","UserMQTT":"b"}})")
            << "“MqttBlock.UserMQTT”出现了不止一次";
        // Variables are counted from 0 in the messages, so the second one is Variables[1].
        QTest::newRow("duplicate key in a variable")
            << QByteArray(R"({"Variables":[{"VarName":"A"},{"VarName":"B","Addr":1,"Addr":2}]})")
            << "“Variables[1].Addr”出现了不止一次";
        QByteArray many = "{\"Variables\":[";
        // 1001 variables, one more than allowed. The first is added without a comma before it and
        // the others with one.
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
        // The rows share their file names, so an output left from before would make the last check
        // fail for the wrong reason. With it gone, that check shows that a refused pack writes no
        // file.
        QFile::remove(out);
        writeJson(in, json);
        const Run r = cli({QStringLiteral("pack"), in, out});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(key), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    // What a file can hold but the dialogs would refuse is packed as it is, with
    // a warning on standard error that names it.
    void packWarnings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("warning");
        QTest::newRow("Chinese name")
            << QByteArray(R"({"Variables":[{"VarName":"温度","RegType":3,"DataType":1}]})")
            << "“Variables[0].VarName”“温度”不是变量对话框能接受的名称";
        // The later of the two is reported, hence index 1.
        QTest::newRow("repeated name")
            << QByteArray(R"({"Variables":[{"VarName":"A"},{"VarName":"A"}]})")
            << "“Variables[1].VarName”与前面的变量重名：A";
        // The name is left out here, not given as "". A missing name has no default to fall back
        // on and stays empty.
        QTest::newRow("empty name")
            << QByteArray(R"({"Variables":[{"PlcAddr":1}]})") << "“Variables[0].VarName”为空";
        QTest::newRow("area and type")
            << QByteArray(R"({"Variables":[{"VarName":"A","RegType":3,"DataType":0}]})")
            << "“Variables[0].DataType”为 0，与寄存器类型不符";
        // 5 fits in the field's three bits, so a file can hold it, unlike the 8 in the refusals
        // above.
        QTest::newRow("register area 5")
            << QByteArray(R"({"Variables":[{"VarName":"A","RegType":5,"DataType":1}]})")
            << "“Variables[0].RegType”为 5";
        QTest::newRow("protocol 3") << QByteArray(R"({"Protocol":3})") << "“Protocol”为 3";
    }
    void packWarnings() {
        QFETCH(QByteArray, json);
        QFETCH(QString, warning);
        const QString in = dir.filePath(QStringLiteral("warn.json"));
        const QString out = dir.filePath(QStringLiteral("warn.rorizo2"));
        QFile::remove(out);
        writeJson(in, json);
        const Run r = cli({QStringLiteral("pack"), in, out});
        // A warning does not change the exit code: the file is written, and standard output stays
        // empty for scripts that read it.
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.startsWith(QStringLiteral("警告：")), qPrintable(r.err));
        QVERIFY2(r.err.contains(warning), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(QFileInfo::exists(out));
    }

    // Every file of the fuzz corpus that show accepts packs back to its own bytes.
    void showPackRoundTripOverTheCorpus() {
        const QDir corpus(qEnvironmentVariable("DTU_TEST_DATA") + QStringLiteral("/fuzz-project"));
        const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
        // With an empty folder the loop below would have nothing to check and the test would pass.
        QVERIFY(!files.isEmpty());
        int shown = 0;
        for (const QString& name : files) {
            const QString original = corpus.filePath(name);
            const Run s = cli({QStringLiteral("show"), QStringLiteral("--with-secrets"), original});
            // A damaged file may be refused, but with exit code 2. Any other code, such as that of
            // a crash, fails the test.
            if (s.code != 0) {
                QCOMPARE(s.code, 2);
                continue;
            }
            ++shown;
            const QString json = dir.filePath(QStringLiteral("corpus.json"));
            const QString packed = dir.filePath(QStringLiteral("corpus.rorizo2"));
            writeJson(json, s.out.toUtf8());
            const Run p = cli({QStringLiteral("pack"), json, packed});
            QVERIFY2(p.code == 0, qPrintable(name + QStringLiteral(": ") + p.err));
            QFile a(original), b(packed);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            // Whole files are compared, so bytes that show does not print but pack fills in
            // differently would be found, and the message names the file.
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        // The corpus holds files that show accepts, among them one with a Chinese name.
        QVERIFY(shown >= 4);
    }

    // pack writes through a symbolic link, as the export does.
    void packWritesThroughASymbolicLink() {
        const QString json = dir.filePath(QStringLiteral("link.json"));
        const QString real = dir.filePath(QStringLiteral("real.rorizo2"));
        const QString link = dir.filePath(QStringLiteral("link.rorizo2"));
        writeJson(json, "{}");
        // Three bytes of old content, so that the size checked at the end can only come from the
        // new project.
        writeJson(real, "old");
        QVERIFY(QFile::link(real, link));
        QCOMPARE(cli({QStringLiteral("pack"), json, link}).code, 0);
        // Saving into a temporary file and renaming it over the link would put an ordinary file in
        // the link's place. Both halves are checked: the link is still a link, and the file behind
        // it has the new size.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(real).size(), qint64(682));
    }

    void exportMatchesTheSheet() {
        const QString json = dir.filePath(QStringLiteral("x.json"));
        const QString project = dir.filePath(QStringLiteral("x.rorizo2"));
        // The name is given without an ending; the program adds .xlsx, as the path read back below
        // shows.
        const QString xlsx = dir.filePath(QStringLiteral("x"));
        writeJson(json, SampleJson);
        QCOMPARE(cli({QStringLiteral("pack"), json, project}).code, 0);
        const Run r = cli({QStringLiteral("export"), project, xlsx});
        QCOMPARE(r.code, 0);
        DeviceSettings s;
        auto table = std::make_unique<VarTable>();
        // The expected rows come from the project file read in this process, so the workbook is
        // held against what VarSheetRows makes of the same variables and not against literals.
        QVERIFY(ReadProjectFile(project, s, *table));
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(xlsx + QStringLiteral(".xlsx"));
        QVERIFY2(sheet.ok, qPrintable(sheet.problem));
        const QString diff = xlsxread::compareSheet(sheet, VarSheetRows(*table));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Every refusal starts with the program's name; `first` is its whole first
    // line where given. A word that is no command gets that one line, not the
    // whole usage.
    void badArguments_data() {
        // An empty `first` means that just the program's name at the start is checked.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("first");
        QTest::newRow("nothing") << QStringList() << 2 << "dtuconfig-cli: 缺少命令。";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2
                                         << "dtuconfig-cli: 不认识的命令“frobnicate”，请运行 "
                                            "dtuconfig-cli --help 查看所有命令。";
        QTest::newRow("download without port")
            << QStringList{"download", "x.rorizo2"} << 2
            << "dtuconfig-cli: 缺少 --port：请给出串口名称或设备路径。";
        QTest::newRow("unknown option") << QStringList{"show", "--port", "x", "y"} << 2
                                        << "dtuconfig-cli: 参数错误：不认识的选项“--port”。";
        QTest::newRow("missing project")
            << QStringList{"show", "/nonexistent/p.rorizo2"} << 2 << QString();
        // The port is given, so the query word is the one thing wrong with this call.
        QTest::newRow("bad query")
            << QStringList{"query", "time", "--port", "/dev/null"} << 2
            << "dtuconfig-cli: 不认识的查询“time”：只能是 info、signal 或 reboot。";
        QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
        QTest::newRow("ports") << QStringList{"ports"} << 0 << QString();
        // Asking a command for help succeeds without its usual arguments, in the long form and in
        // the short one.
        for (const char* c :
             {"ports", "show", "pack", "export", "enter-config", "download", "query"}) {
            QTest::newRow(c) << QStringList{QString::fromLatin1(c), "--help"} << 0 << QString();
            QTest::newRow(qPrintable(QStringLiteral("%1 -h").arg(QLatin1String(c))))
                << QStringList{QString::fromLatin1(c), "-h"} << 0 << QString();
        }
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, first);
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        // The rows that expect 0 are done at this point; what they print is not looked at.
        if (code == 2) {
            QVERIFY(!r.err.isEmpty());
            QVERIFY2(r.err.startsWith(QStringLiteral("dtuconfig-cli: ")), qPrintable(r.err));
            if (!first.isEmpty()) {
                QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), first);
            }
            // value(0) gives an empty string for the row without arguments, where args[0] would be
            // out of range. The single line feed proves that the usage text was not added.
            if (args.value(0) == QLatin1String("frobnicate")) {
                QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
                QCOMPARE(r.out, QString());
            }
        }
    }

    // Input that never ends or never comes is refused before it is read.
    void unboundedInputRefused_data() {
        // `input` is a path, except for the two words "fifo" and "huge.json", which the test turns
        // into files in its own folder.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("says");
        QTest::newRow("pack /dev/zero") << "pack"
                                        << "/dev/zero"
                                        << "不是普通文件";
        QTest::newRow("show /dev/zero") << "show"
                                        << "/dev/zero"
                                        << "不是普通文件";
        // The test's current folder. It gets a message of its own, different from that for devices
        // and pipes.
        QTest::newRow("pack a folder") << "pack"
                                       << "."
                                       << "是文件夹，不是文件";
        QTest::newRow("pack a FIFO") << "pack"
                                     << "fifo"
                                     << "不是普通文件";
        QTest::newRow("show a FIFO") << "show"
                                     << "fifo"
                                     << "不是普通文件";
        QTest::newRow("export a FIFO") << "export"
                                       << "fifo"
                                       << "不是普通文件";
        QTest::newRow("pack 16 MB and one byte") << "pack"
                                                 << "huge.json"
                                                 << "超过 16 MB";
    }
    void unboundedInputRefused() {
        QFETCH(QString, command);
        QFETCH(QString, input);
        QFETCH(QString, says);
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Made by the first row that runs and used again by the others. Opening a FIFO for reading
        // waits until somebody writes to it, so a program that opened it in the ordinary way would
        // hang here.
        if (!QFileInfo::exists(fifo)) {
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        const QString huge = dir.filePath(QStringLiteral("huge.json"));
        if (!QFileInfo::exists(huge)) {
            // Valid JSON all the way: only its size is wrong.
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"UartWord\":2064");
            // The spaces alone fill the 16 MB. The 16 bytes before them and the closing brace
            // bring the file to 17 bytes over.
            f.write(QByteArray(16 * 1024 * 1024, ' '));
            f.write("}");
        }
        const QString path = input == QLatin1String("fifo")        ? fifo
                             : input == QLatin1String("huge.json") ? huge
                                                                   : input;
        const QString out = dir.filePath(QStringLiteral("unbounded.out"));
        QStringList args{command, path};
        // show prints to standard output and takes no second path. One more argument could get it
        // refused for a different reason.
        if (command != QLatin1String("show"))
            args << out;
        const Run r = cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // For pack and export this shows that a refused input leaves no output behind.
        QVERIFY(!QFileInfo::exists(out));
    }

    // The window's closing sentence about the open project means nothing here.
    void showOfANonProjectNamesTheFile() {
        const QString path = dir.filePath(QStringLiteral("notes.rorizo2"));
        // Five bytes, far short of the 682 that a project of this kind takes without variables.
        writeJson(path, "hello");
        const Run r = cli({QStringLiteral("show"), path});
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("notes.rorizo2")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("不完整")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("当前项目没有改变")), qPrintable(r.err));
    }

    // This one tests the simulated unit and not the tool, so that a mistyped option in another
    // test stops it at once.
    void dtusimUnknownOptionExitsTwo() {
        QProcess p;
        p.start(qEnvironmentVariable("DTUSIM"), {QStringLiteral("--no-such-option")});
        QVERIFY(p.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("no-such-option"));
    }

    // A unit 2.1 s late that refuses the third command it receives: the clear
    // went out twice (both answered), the cloud connection once, refused.
    void lateUnitsRefusalIsNeverASuccess() {
        const QString json = dir.filePath(QStringLiteral("late.json"));
        const QString project = dir.filePath(QStringLiteral("late.rorizo2"));
        writeJson(json, SampleJson);
        QCOMPARE(cli({QStringLiteral("pack"), json, project}).code, 0);
        DtuSim sim;
        // start returns a description of what went wrong, so an empty string means that the unit
        // is running. The numbers are the delay in milliseconds and the place of the command that
        // it refuses.
        QCOMPARE(
            sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                       QStringLiteral("2100"), QStringLiteral("--error-at"), QStringLiteral("3")}),
            QString());
        const Run r =
            cli({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path});
        // 1 stands for a download that failed at the unit, as opposed to the 2 for wrong arguments
        // or files.
        QCOMPARE(r.code, 1);
        // Both streams are searched, so the success message cannot slip through on either of them.
        QVERIFY2(!(r.out + r.err).contains(QStringLiteral("下载成功")), qPrintable(r.out + r.err));
        // Step 1 is reported as confirmed, although its command was sent twice, and step 2 as not
        // confirmed. The two words differ in their first character, so neither search can be met
        // by the other's text. No step 3 appears, as the download stops at the refusal.
        QVERIFY2(r.err.contains(QStringLiteral("[1/")) && r.err.contains(QStringLiteral("已确认")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("[2/")) && r.err.contains(QStringLiteral("未确认")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("[3/")), qPrintable(r.err));
    }

private:
    // Made with the test object and removed with it, so the files of one test are still there
    // while the next ones run.
    QTemporaryDir dir;
};

// No widgets are used here, so the test runs with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
