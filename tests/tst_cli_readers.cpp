// Every file-reading command of both programs given a FIFO, a folder, a missing
// file or a device: refused at once (a FIFO never opened, so nothing waits for
// a writer), exit status 2, one sentence naming the file, nothing written.

#include "CliRun.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty array, which no SHA-256 digest equals, so a project
// that vanished during a command is noticed.
QByteArray hashOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// The inputs are made once in initTestCase and only read afterwards. The rows name them by a word,
// which badPath turns into the real path when the test runs.
class TestCliReaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The program under test is named by DTUCONFIG_CLI. If that is unset or wrong, the suite
        // stops here with a clear message instead of failing in every row.
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
        project = dir.filePath(QStringLiteral("good.rorizo2"));
        auto table = std::make_unique<VarTable>();
        QVERIFY(WriteProjectFile(project, DeviceSettings(), *table));
        sheet = dir.filePath(QStringLiteral("good.csv"));
        // The sheet comes from the program's own export, so in the row with a bad project and a
        // good sheet only the project can be the cause of the refusal.
        QCOMPARE(cli({QStringLiteral("table"), QStringLiteral("export"), project, sheet}).code, 0);
        fifo = dir.filePath(QStringLiteral("fifo"));
        // No writer ever opens this FIFO, so a plain blocking open for reading would wait without
        // end. That is what turns a wrong order of checks into a timeout.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The folder carries the project extension, so it cannot be turned away for its name; only
        // its being a folder is left as a reason.
        folder = dir.filePath(QStringLiteral("folder.rorizo2"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.rorizo2")));
        missing = dir.filePath(QStringLiteral("missing.rorizo2"));
    }

    void refusedAtOnce_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("args"); // BAD stands for the input, OUT for an output
        QTest::addColumn<QString>("message");
        const QList<std::pair<const char*, QString>> inputs = {
            {"fifo", QStringLiteral("“%1”是管道（FIFO），不是普通文件，无法读取。")},
            {"folder", QStringLiteral("“%1”是文件夹，不是文件，无法读取。")},
            {"missing", QStringLiteral("文件“%1”不存在。")},
            {"/dev/zero", QStringLiteral("“%1”是设备，不是普通文件，无法读取。")},
        };
        // Each command is paired with each input, 11 by 4, which makes 44 rows. The ports are
        // devices but not serial ones, so a command that turned to its port first would give
        // another message. The two ports differ because naming one port twice is refused for that
        // reason alone.
        const QList<std::pair<const char*, QStringList>> commands = {
            {"show", {"show", "BAD"}},
            {"show --with-secrets", {"show", "BAD", "--with-secrets"}},
            {"pack", {"pack", "BAD", "OUT"}},
            {"export", {"export", "BAD", "OUT"}},
            {"download, one port", {"download", "BAD", "--port", "/dev/null"}},
            {"download, two ports",
             {"download", "BAD", "--port", "/dev/null", "--port", "/dev/zero"}},
            {"table export", {"table", "export", "BAD", "OUT"}},
            {"table import, project", {"table", "import", "BAD", "SHEET", "-o", "OUT"}},
            {"table import, sheet", {"table", "import", "PROJECT", "BAD", "-o", "OUT"}},
            {"enter-config --project", {"enter-config", "--port", "/dev/null", "--project", "BAD"}},
            {"query --project", {"query", "info", "--port", "/dev/null", "--project", "BAD"}},
        };
        for (const auto& [what, args] : commands) {
            for (const auto& [input, message] : inputs) {
                QTest::addRow("%s, %s", what, input) << input << args << message;
            }
        }
    }
    void refusedAtOnce() {
        QFETCH(QString, input);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString bad = badPath(input);
        // One name serves every command that writes. Its extension is one that table export
        // accepts, so the output cannot be the reason for a refusal.
        const QString out = dir.filePath(QStringLiteral("out.xlsx"));
        // The anchors let only an argument that is exactly the placeholder be replaced. A path put
        // in by one step is therefore left alone by the next, even if it contains one of these
        // words.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^BAD$")), bad);
        args.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), out);
        args.replaceInStrings(QRegularExpression(QStringLiteral("^SHEET$")), sheet);
        args.replaceInStrings(QRegularExpression(QStringLiteral("^PROJECT$")), project);
        // In the row with a bad sheet the good project is itself an argument, so it has to be
        // shown unchanged; the other rows check it at no extra cost.
        const QByteArray before = hashOf(project);
        // Generous: a hang shows as "timed out", never as a slow pass.
        const Run r = cli(args, 20000);
        QCOMPARE(r.err, QStringLiteral("dtuconfig-cli: ") + message.arg(bad) + QLatin1Char('\n'));
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        // All rows share this output name, so a file left by one command would also fail the rows
        // after it.
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(hashOf(project), before);
    }

    // The window reads a project given on its command line (or opened, or
    // dropped) through the project: the same refusal, and the project stays empty.
    void windowProjectRefusesToo_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("fifo") << "fifo"
                              << QStringLiteral("“%1”是管道（FIFO），不是普通文件，无法读取。");
        QTest::newRow("folder") << "folder" << QStringLiteral("“%1”是文件夹，不是文件，无法读取。");
        QTest::newRow("missing") << "missing" << QStringLiteral("文件“%1”不存在。");
        QTest::newRow("/dev/zero")
            << "/dev/zero" << QStringLiteral("“%1”是设备，不是普通文件，无法读取。");
    }
    // Here the project class is called directly, without the program. Its error is the bare
    // sentence, with no program name before it and no line break after it.
    void windowProjectRefusesToo() {
        QFETCH(QString, input);
        QFETCH(QString, message);
        Project p;
        const ProjectFileResult r = p.open(badPath(input));
        QVERIFY(!r);
        QCOMPARE(r.error, message.arg(badPath(input)));
        // A refused open must leave no trace: neither the name of the bad file nor a variable.
        QCOMPARE(p.currentFileName(), QString());
        QCOMPARE(p.varTable().VarCount, quint16(0));
    }

private:
    // A word that is not one of the three names is taken as a path itself, which is how /dev/zero
    // passes through.
    QString badPath(const QString& input) const {
        return input == QLatin1String("fifo")      ? fifo
               : input == QLatin1String("folder")  ? folder
               : input == QLatin1String("missing") ? missing
                                                   : input;
    }

    // Removed with the test object, and the FIFO and the folder in it go too.
    QTemporaryDir dir;
    QString project, sheet, fifo, folder, missing;
};

QTEST_GUILESS_MAIN(TestCliReaders)
#include "tst_cli_readers.moc"
