// Every command that writes a file, run as a user runs it, where the output is
// not an ordinary file or the write cannot finish: a pipe or a device named as
// the output, a file-size limit, a missing folder. Each must stop with exit 2
// and a Chinese sentence naming the file, leave what was there as it was, and
// leave no scratch file behind.

#include "TestMode.h"

#include "CliRun.h"
#include "model/DeviceSettings.h"
#include "project/ProjectFile.h"
#include "text/GbkText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A project of `count` 16-bit variables, big enough that every output made
// from it passes a limit of a few kilobytes.
bool writeProject(const QString& path, int count) {
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    for (int i = 0; i < count; ++i) {
        VarRecord& r = (*table)[i];
        r.setPlcAddr(1);
        r.setRegType(3);
        r.setDataType(1);
        r.setAddr(quint16(i));
        r.setVarName("V" + QByteArray::number(i));
        r.setUnit(gbk::encode(QStringLiteral("米/秒")));
        r.setPeriod("5");
        r.setStore(1);
    }
    table->VarCount = quint16(count);
    return WriteProjectFile(path, settings, *table).ok;
}

// The arguments of each writing command with `out` as its output. The inputs
// lie in `in`.
QStringList commandArgs(const QString& command, const QString& in, const QString& out) {
    const QString project = QDir(in).filePath(QStringLiteral("p.rorizo2"));
    if (command == QLatin1String("export")) {
        return {QStringLiteral("export"), project, out};
    }
    if (command == QLatin1String("table export")) {
        return {QStringLiteral("table"), QStringLiteral("export"), project, out};
    }
    if (command == QLatin1String("pack")) {
        return {QStringLiteral("pack"), QDir(in).filePath(QStringLiteral("p.json")), out};
    }
    // table import -o
    return {QStringLiteral("table"),
            QStringLiteral("import"),
            project,
            QDir(in).filePath(QStringLiteral("sheet.csv")),
            QStringLiteral("-o"),
            out};
}

// The inputs every command above reads.
void makeInputs(const QString& in) {
    QVERIFY(QDir().mkpath(in));
    QVERIFY(writeProject(QDir(in).filePath(QStringLiteral("p.rorizo2")), 128));
    QByteArray json = "{ \"Variables\": [\n";
    for (int i = 0; i < 128; ++i) {
        json += "  { \"RegType\": 3, \"Addr\": " + QByteArray::number(i) + ", \"VarName\": \"J" +
                QByteArray::number(i) + "\" }" + (i < 127 ? ",\n" : "\n");
    }
    json += "] }\n";
    QVERIFY(writeAll(QDir(in).filePath(QStringLiteral("p.json")), json));
    QByteArray csv = "站地址,寄存器区,变量地址,数据类型,变量名称\n";
    for (int i = 0; i < 100; ++i) {
        csv += "1,4X," + QByteArray::number(i) + ",有符号16位,S" + QByteArray::number(i) + "\n";
    }
    QVERIFY(writeAll(QDir(in).filePath(QStringLiteral("sheet.csv")), csv));
}

// The message with the file names taken out holds no English word: the cause
// is said in Chinese, not in the toolkit's or a library's words.
bool chineseOnly(QString message, const QStringList& paths) {
    // An error starts with the program's name, which is no English sentence.
    if (message.startsWith(QLatin1String("dtuconfig-cli: "))) {
        message.remove(0, 15);
    }
    for (const QString& p : paths) {
        message.remove(p);
        message.remove(QDir::toNativeSeparators(p));
    }
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{5,}"));
    return !english.match(message).hasMatch();
}

enum class Node { Fifo, Device };

// Every command that writes a file, the name of the output it is given, and
// the row's name in the tables below.
struct Output {
    const char* command;
    const char* name;
    const char* row;
};
constexpr Output Outputs[] = {
    {"export", "cloud.xlsx", "export .xlsx"},
    {"table export", "sheet.xlsx", "table export .xlsx"},
    {"table export", "sheet.csv", "table export .csv"},
    {"pack", "packed.rorizo2", "pack"},
    {"table import -o", "imported.rorizo2", "table import -o"},
};

} // namespace

Q_DECLARE_METATYPE(Node)

class TestWriters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
        makeInputs(dir.filePath(QStringLiteral("in")));
    }

    // A pipe or a device named as the output is refused before anything is
    // written, and is still what it was afterwards.
    void outputNotRegularFile_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Node>("node");
        for (const Output& o : Outputs) {
            for (const auto& [node, kind] :
                 {std::pair(Node::Fifo, "fifo"), std::pair(Node::Device, "device")}) {
                QTest::addRow("%s %s %s", o.command, o.name, kind)
                    << QString::fromLatin1(o.command) << QString::fromLatin1(o.name) << node;
            }
        }
    }
    void outputNotRegularFile() {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(Node, node);
        QTemporaryDir outDir;
        QVERIFY(outDir.isValid());
        const QString out = outDir.filePath(name);
        const QByteArray native = QFile::encodeName(out);
        if (node == Node::Fifo) {
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else {
            if (::geteuid() != 0) {
                QSKIP("making a device node needs root (CI runs as root)");
            }
            struct stat null {};
            QCOMPARE(::stat("/dev/null", &null), 0);
            QCOMPARE(::mknod(native.constData(), S_IFCHR | 0666, null.st_rdev), 0);
        }

        const Run r = cli(commandArgs(command, dir.filePath(QStringLiteral("in")), out), 20000);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(out), qPrintable(r.err));
        QVERIFY2(r.err.contains(node == Node::Fifo ? QStringLiteral("管道（FIFO），不是普通文件")
                                                   : QStringLiteral("设备，不是普通文件")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("没有写入任何内容")), qPrintable(r.err));

        struct stat after {};
        QCOMPARE(::lstat(native.constData(), &after), 0);
        QVERIFY(node == Node::Fifo ? S_ISFIFO(after.st_mode) : S_ISCHR(after.st_mode));
        // Nothing else appeared beside it.
        QCOMPARE(
            QDir(outDir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{name});
    }

    // Under a file-size limit the write fails instead of killing the program:
    // exit 2 with a sentence naming the file, the old file as it was, and no
    // scratch file beside it or in the temporary folder.
    void fileSizeLimit_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        for (const Output& o : Outputs) {
            QTest::newRow(o.row) << QString::fromLatin1(o.command) << QString::fromLatin1(o.name);
        }
    }
    void fileSizeLimit() {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QTemporaryDir outDir;
        QTemporaryDir tmp;
        QVERIFY(outDir.isValid() && tmp.isValid());
        const QString out = outDir.filePath(name);
        const QByteArray old = "the old file, kept";
        QVERIFY(writeAll(out, old));

        // 4 blocks of 512 bytes: every output of a 128-variable project is larger.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -f 4; exec \"$0\" \"$@\""),
                            qEnvironmentVariable("DTUCONFIG_CLI")} +
                    commandArgs(command, dir.filePath(QStringLiteral("in")), out));
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.contains(out), qPrintable(err));
        QVERIFY2(chineseOnly(err, {out}), qPrintable(err));

        QCOMPARE(readAll(out), old);
        const auto everything =
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(outDir.path()).entryList(everything), QStringList{name});
        QCOMPARE(QDir(tmp.path()).entryList(everything), QStringList());
    }

    // A folder that is not there: the sentence says so in Chinese.
    void missingFolder_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        for (const Output& o : Outputs) {
            if (QLatin1String(o.command) != QLatin1String("table import -o")) {
                QTest::newRow(o.row)
                    << QString::fromLatin1(o.command) << QString::fromLatin1(o.name);
            }
        }
    }
    void missingFolder() {
        QFETCH(QString, command);
        QFETCH(QString, name);
        const QString out = dir.filePath(QStringLiteral("no-such-folder/") + name);
        const Run r = cli(commandArgs(command, dir.filePath(QStringLiteral("in")), out), 20000);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QDir::toNativeSeparators(out)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("不存在")), qPrintable(r.err));
        QVERIFY2(chineseOnly(r.err, {out, dir.filePath(QStringLiteral("no-such-folder"))}),
                 qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no-such-folder"))));
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestWriters)
#include "tst_writers.moc"
