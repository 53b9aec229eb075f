// dtuconfig-cli's commands run inside the test's own process through the
// library (cli::run with both streams caught): the usage and a command's help,
// words it does not know, refusals, the file commands on fixtures, a
// download with overrides to the simulated unit, the ledger report with its
// keys kept private from its first byte, and texts from outside printed with
// their control characters written out. The same words as a program are
// pinned by the other tst_cli suites.

#include "TestMode.h"

#include "Cli.h"
#include "CliInProcess.h"
#include "DtuSim.h"
#include "export/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file's permissions as the octal mode ls shows, from Qt's flags.
unsigned modeOf(const QString& path) {
    // Qt gives each class of user one hex digit: owner in bits 12 to 15, current user in 8 to 11,
    // group in 4 to 7, others in 0 to 3. The current user's digit is left out, as an octal mode
    // has no place for it. ReadOwner, WriteOwner, ReadGroup and ReadOther give 6, 4 and 4, so the
    // result is 0644.
    const auto p = unsigned(QFile::permissions(path));
    return ((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7);
}

// Filled by the two writer hooks in secretReportIsPrivateThroughout. It stands at namespace scope
// because those lambdas capture nothing, and it must be cleared before each report or the modes of
// the previous one would still be in it.
QList<unsigned> seenModes;

// An MQTT project with a 4X variable and a 0X one, packed from its JSON in
// process; an empty path when pack refused it.
QString writeProject(const QTemporaryDir& dir) {
    // The order of the two variables matters to the callers: Variables[0] is the 4X one, T1 at
    // address 100, and Variables[1] the 0X one, M5 at address 5. The overrides in the tests
    // address them by these indexes.
    const QString json = dir.filePath(QStringLiteral("unit.json"));
    QFile f(json);
    if (!f.open(QIODevice::WriteOnly) || f.write(R"({"UartWord": 2064, "Protocol": 0,
  "MqttBlock": {"HartStepMQTT": "300", "AddrMQTT": "broker.lan", "PortMQTT": "1883",
    "UserMQTT": "dev", "PswMQTT": "pw", "GetMesMQTT": "sub", "SendMesMQTT": "pub",
    "ClientIDMQTT": "C1", "GetMesReqMQTT": "none"},
  "Variables": [
    {"PlcAddr": 1, "RegType": 3, "DataType": 5, "Addr": 100, "Decimal": 2, "VarName": "T1"},
    {"PlcAddr": 1, "RegType": 0, "DataType": 0, "Addr": 5, "VarName": "M5"}]}
)") < 0) {
        return {};
    }
    // QFile buffers what it writes, so the file is closed before pack opens it by name; otherwise
    // pack could read it empty or cut short.
    f.close();
    const QString path = dir.filePath(QStringLiteral("unit.rorizo2"));
    QString out;
    QString err;
    // Success needs both exit code 0 and a silent error stream, so a project that was packed with
    // a complaint is not used as a fixture either.
    return cli::run({QStringLiteral("pack"), json, path}, out, err) == 0 && err.isEmpty()
               ? path
               : QString();
}

} // namespace

// Every slot that touches files makes its own temporary folder and project, so the slots do not
// depend on one another's results or order.
class TestCliInProcess : public QObject {
    Q_OBJECT
private slots:
    // The err column is read in two ways. Text that ends in a blank line is only the start of what
    // is expected, and any other text must match the whole error stream. A new row must end its
    // text accordingly.
    void words_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("unknown command")
            << QStringList{"frob"} << 2 << QString()
            << "dtuconfig-cli: 不认识的命令“frob”，请运行 dtuconfig-cli --help 查看所有命令。\n";
        // Help that was asked for is a result: it goes to standard output with code 0. The same
        // kind of text after a wrong option, in the next row, goes to standard error with code 2
        // and leaves standard output empty.
        QTest::newRow("a command's help")
            << QStringList{"show", "-h"} << 0
            << "用法：dtuconfig-cli show PROJECT.rorizo2 [--with-secrets]\n\n"
               "把工程文件以 JSON 形式写到标准输出（只含所选协议的参数）。\n"
               "密码和设备密钥显示为 null；加 --with-secrets 才写出它们。\n\n"
               "  --with-secrets   写出密码和设备密钥（注意保管输出）\n"
               "  -h, --help       显示本说明\n"
            << QString();
        QTest::newRow("unknown option")
            << QStringList{"ports", "--all"} << 2 << QString()
            << "dtuconfig-cli: 参数错误：不认识的选项“--all”。\n\n"
               "用法：dtuconfig-cli ports\n\n"
               "列出本机的串口：系统名称和显示名称，以制表符分隔，每行一个。\n\n"
               "  -h, --help       显示本说明\n";
        // This text ends in "\n\n", so words() compares it as a beginning; the help that follows
        // is not pinned here.
        QTest::newRow("a family without its member")
            << QStringList{"ledger", "count"} << 2 << QString()
            << "dtuconfig-cli: 不认识的“count”：只能是 import 或 status 或 report 或 release 或 "
               "check。\n\n";
        // The path /dev/null exists but is no serial port. The expected sentence is about the word
        // "weather" and the code is 2, not the 1 of a port failure, so the word has to be judged
        // before the port matters.
        QTest::newRow("query of something else")
            << QStringList{"query", "weather", "--port", "/dev/null"} << 2 << QString()
            << "dtuconfig-cli: 不认识的查询“weather”：只能是 info、signal 或 reboot。\n";
    }
    void words() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = inProcess(args);
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, out);
        // A family's refusal goes on with every member's help.
        QVERIFY2(err.endsWith(QStringLiteral("\n\n")) ? r.err.startsWith(err) : r.err == err,
                 qPrintable(r.err));
    }

    // The usage lists every command with its summary at one column.
    void usage() {
        const Run r = inProcess({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        // The expected text is the start of the output, so the heading, the first command and the
        // spaces that bring its summary to the common column are all pinned together.
        QVERIFY2(r.out.startsWith(QStringLiteral("用法：dtuconfig-cli <命令> [参数]\n\n命令：\n"
                                                 "  ports                                         "
                                                 "列出本机串口\n")),
                 qPrintable(r.out));
        // The words of download are too long to leave room for a summary beside them, so the
        // summary goes on the next line, indented to the same column.
        QVERIFY2(r.out.contains(QStringLiteral(
                     "  download PROJECT.rorizo2 --port PORT [--enter-config] [--reboot]\n"
                     "                                                下载配置到设备\n")),
                 qPrintable(r.out));
        // These are the exit codes the tests compare with: 2 for refused words or input, 1 for a
        // unit or port that failed.
        QVERIFY(r.out.endsWith(QStringLiteral(
            "退出码：0 成功；1 设备未应答或串口失败；2 参数或输入有误；130 被 Ctrl+C 停止。\n")));
    }

    // Refused before any file or port is touched, in the program's words.
    void refusals() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        QVERIFY(!project.isEmpty());
        // Taken before the three refused commands and compared after the last one, so a write by
        // any of them shows.
        const QByteArray before = readAll(project);
        // Two things are wrong here: 300 does not fit the range 0 to 255, and the port does not
        // exist. The range error with code 2 is expected, so overrides have to be checked before
        // the port is opened.
        Run r = inProcess({QStringLiteral("download"), project, QStringLiteral("--port"),
                           QStringLiteral("/dev/nonexistent-port"), QStringLiteral("--set"),
                           QStringLiteral("Variables[0].PlcAddr=300")});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, QStringLiteral("dtuconfig-cli: --set Variables[0].PlcAddr=300 未被接受："
                                       "“Variables[0].PlcAddr”超出范围（0 到 255）。\n"));
        r = inProcess({QStringLiteral("table"), QStringLiteral("export"), project,
                       dir.filePath(QStringLiteral("vars.txt"))});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QStringLiteral("dtuconfig-cli: 只能导出为 .xlsx 或 .csv 文件：“%1”。\n")
                            .arg(dir.filePath(QStringLiteral("vars.txt"))));
        // The port "A" is not a real one either; the repetition has to be noticed from the words
        // alone, before an attempt to open it.
        r = inProcess({QStringLiteral("download"), project, QStringLiteral("--port"),
                       QStringLiteral("A"), QStringLiteral("--port"), QStringLiteral("A")});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err,
                 QStringLiteral("dtuconfig-cli: 端口“A”给了两次：一个端口只能接一台设备。\n"));
        QCOMPARE(readAll(project), before);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("vars.txt"))));
    }

    // A sheet of the fixtures into a project, shown as JSON, exported both ways.
    void fileCommandsOnFixtures() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        // DTU_TEST_DATA must name the folder of test data. When it is unset the path begins at
        // /table, and the check below stops the test before a command can fail for a less obvious
        // reason.
        const QString sheet =
            qEnvironmentVariable("DTU_TEST_DATA") + QStringLiteral("/table/bom-comma.csv");
        QVERIFY(QFileInfo::exists(sheet));
        // The project already holds two variables and the sheet brings two. A total of 2, not 4,
        // shows that an import without --append replaces the old ones.
        Run r = inProcess({QStringLiteral("table"), QStringLiteral("import"), project, sheet});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已导入 2 个变量，工程现有 2 个变量。\n"));

        r = inProcess({QStringLiteral("show"), project});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        // The project was packed with the password "pw", so null shows that it is held back
        // without --with-secrets. The ending pins the order of a variable's keys and shows M7 from
        // the sheet in place of M5, its unit "m,s" kept whole despite the comma.
        QVERIFY2(
            r.out.contains(
                QStringLiteral("  \"MqttBlock\": {\n    \"HartStepMQTT\": \"300\",\n")) &&
                r.out.contains(QStringLiteral("    \"PswMQTT\": null,\n")) &&
                r.out.endsWith(QStringLiteral(
                    "    { \"PlcAddr\": 2, \"RegType\": 0, \"DataType\": 0, \"Addr\": 7, "
                    "\"Decimal\": 0, \"Ali32Bit\": 0, \"VarName\": \"M7\", \"Access\": 0, "
                    "\"Safe\": 0, \"Store\": 0, \"Unit\": \"m,s\", \"Period\": \"\" }\n  ]\n}\n")),
            qPrintable(r.out));

        const QString csv = dir.filePath(QStringLiteral("vars.csv"));
        r = inProcess({QStringLiteral("table"), QStringLiteral("export"), project, csv});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("变量表导出成功！共 2 个变量。\n"));
        // The section from the first line feed on drops the heading row and keeps the two
        // variables. The bit variable M7 has empty cells for decimals and word order, which show
        // prints as 0, and its unit is quoted because it contains the separator.
        QCOMPARE(QString::fromUtf8(readAll(csv)).section(QLatin1Char('\n'), 1),
                 QStringLiteral("1,4X,100,10进制浮点数,2,低位前高位后,T1,读写,启用,存储,℃,5\r\n"
                                "2,0X,7,位变量,,,M7,只读,不启用,不存储,\"m,s\",\r\n"));

        r = inProcess({QStringLiteral("export"), project, dir.filePath(QStringLiteral("cloud"))});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("云文件导出成功！\n"));
        // The name was given without an extension and the file is found as cloud.xlsx. A workbook
        // is a ZIP package, and "PK" are the first two bytes of one.
        QCOMPARE(readAll(dir.filePath(QStringLiteral("cloud.xlsx"))).left(2), QByteArray("PK"));
    }

    // A download to the simulated unit, its overrides put into what it receives.
    void downloadToTheSimulatedUnit() {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        DtuSim sim;
        // The download below does not pass --enter-config, so the simulator has to be started in
        // configuration mode. An empty answer from start means it is running; otherwise the text
        // says why not.
        const QString why = sim.start({QStringLiteral("--config-mode")});
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The two overrides use both forms of address: a plain key of the protocol's block, and an
        // indexed path. The index counts from 0, so Variables[1] is M5 and its address goes from 5
        // to 77.
        const Run r =
            inProcess({QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                       QStringLiteral("--set"), QStringLiteral("ClientIDMQTT=UNIT-0042"),
                       QStringLiteral("--set"), QStringLiteral("Variables[1].Addr=77")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("下载成功！\n"));
        QVERIFY2(r.err.contains(QStringLiteral("AT+SET0X@ 已确认")), qPrintable(r.err));
        // The simulator is stopped before its record is read, as in the other tests that use it.
        QVERIFY(sim.stop());
        // The unit took the override's values, and the project's others.
        const QJsonObject record = sim.record();
        QCOMPARE(record.value(QStringLiteral("config"))[QStringLiteral("id")].toString(),
                 QStringLiteral("UNIT-0042"));
        const QByteArray bytes =
            QByteArray::fromHex(record.value(QStringLiteral("received")).toString().toLatin1());
        // The first command is matched whole, with 77 where the project has 5. The second is
        // matched up to address 100, which no override touched.
        for (const QByteArray& command :
             {QByteArray("AT+SET0X@1,1,77,1,0,M5\r\n"), QByteArray("AT+SET4X@1,3,100,")}) {
            QVERIFY2(bytes.contains(command), bytes.constData());
        }
    }

    // The report with the keys is the owner's alone from the moment its file is
    // created to the moment it is in place, in both formats, also where it
    // replaces a file that others could read.
    void secretReportIsPrivateThroughout() {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("ids.csv"));
        const QString ledger = dir.filePath(QStringLiteral("line.ledger"));
        QVERIFY(writeFile(list, "DeviceIDZTY,PswZTY\r\nID-1,S3cretPass9\r\n"));
        QCOMPARE(inProcess({QStringLiteral("ledger"), QStringLiteral("import"), ledger, list}).code,
                 0);
        for (const QString& name : {QStringLiteral("r.xlsx"), QStringLiteral("r.csv")}) {
            const QString target = dir.filePath(name);
            QVERIFY(writeFile(target, "old"));
            // The mode is set explicitly, as the one a new file gets depends on the umask of
            // whoever runs the tests. The check below confirms that the old file really starts out
            // readable by others.
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther));
            QCOMPARE(modeOf(target), 0644u);
            seenModes.clear();
            // Both hooks note the mode of the path they are given, so one report should leave two
            // entries, in the order created, then placed.
            xlsx_testing::setCreatedHook([](const QString& p) { seenModes << modeOf(p); });
            xlsx_testing::setPlacingHook([](const QString& p) { seenModes << modeOf(p); });
            const Run r =
                inProcess({QStringLiteral("ledger"), QStringLiteral("report"), ledger,
                           QStringLiteral("--with-secrets"), QStringLiteral("-o"), target});
            // The hooks belong to the process, not to this test. They are removed before the first
            // comparison, because a failing QCOMPARE returns at once and would leave them set for
            // the tests that follow.
            xlsx_testing::setCreatedHook(nullptr);
            xlsx_testing::setPlacingHook(nullptr);
            QCOMPARE(r.err, QString());
            QCOMPARE(r.code, 0);
            QCOMPARE(r.out, QStringLiteral("已写入报告“%1”：1 个身份。\n").arg(target));
            // Created, and about to be renamed into place.
            QCOMPARE(seenModes, (QList<unsigned>{0600, 0600}));
            // The new file must not take over the 0644 of the one it replaced.
            QCOMPARE(modeOf(target), 0600u);
        }
        // Shows that the key really was written; without this the modes could have been checked on
        // a report with no secret in it. The CSV is searched because its text can be read
        // directly, while the workbook is a ZIP package.
        QVERIFY(readAll(dir.filePath(QStringLiteral("r.csv"))).contains(",S3cretPass9\r\n"));
    }

    // Texts from outside (a file's name, a list's key, an address) reach the
    // terminal with their control characters written out, never raw.
    void controlCharactersAreWrittenOut_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        QTest::newRow("file name")
            << QStringList{QStringLiteral("ledger"), QStringLiteral("import"),
                           QStringLiteral("line.ledger"), QStringLiteral("missing\x1B[2J\a.csv")}
            << QStringLiteral("dtuconfig-cli: 无法读取身份清单：文件“missing\\x1B[2J\\x07.csv”"
                              "不存在。\n");
        // U+009B is the one-character form of escape and "[", so escaping only the codes below
        // 0x20 would not be enough. The text appears twice in the message, within the address and
        // as the value of sslmode, and both places must be written out.
        QTest::newRow("address")
            << QStringList{QStringLiteral("ledger"), QStringLiteral("status"),
                           QStringLiteral("postgresql://u@h/db?sslmode=\x1B[2J\x9B")}
            << QStringLiteral("dtuconfig-cli: 台账地址“postgresql://u@h/db?sslmode=\\x1B[2J\\u009B”"
                              "中 sslmode 只能是 disable、allow、prefer、require、verify-ca、"
                              "verify-full，而不是“\\x1B[2J\\u009B”。\n");
        // One cell gives two messages: the first repeats the key with its control characters
        // written out, the second names only the code 0x1B. Raw, this key is the sequence that
        // sets a terminal's window title.
        QTest::newRow("key in a list")
            << QStringList{QStringLiteral("ledger"), QStringLiteral("import"),
                           QStringLiteral("line.ledger"), QStringLiteral("ids.csv")}
            << QStringLiteral(
                   "dtuconfig-cli: 清单“ids.csv”未导入，台账未改动：\n第 2 行 A 列"
                   "（DeviceIDZTY）：身份的键“ID\\x1B]0;owned\\x07”中有控制字符（如换行、"
                   "制表符）。\n第 2 行 A 列（DeviceIDZTY）：组态云协议的“设备ID”中含有"
                   "控制字符（0x1B），设备无法正确接收。\n");
    }
    void controlCharactersAreWrittenOut() {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("ids.csv")),
                          "DeviceIDZTY,PswZTY\r\nID\x1B]0;owned\a,S3cretPass9\r\n"));
        // The current folder belongs to the whole process. It is put back before the comparisons,
        // since a failing one returns at once, and before the temporary folder is removed at the
        // end of the function.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const Run r = inProcess(args);
        QDir::setCurrent(cwd);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, err);
    }
};

// Needs no display: the application object is a QCoreApplication.
QTEST_GUILESS_MAIN(TestCliInProcess)
#include "tst_cli_inprocess.moc"
