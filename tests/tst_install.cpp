// The installed program: `cmake --install` into a staging root puts every file
// where the desktop looks for it, with the content it needs, and the installed
// programs answer --version and --help.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that is missing or can't be opened comes back as empty bytes, just like an empty one. The
// callers rely on this: their contains() and startsWith() checks then fail without a separate test
// for opening.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What run() hands back. A code of -1 means the program gave no exit code of its own: it did not
// start, crashed or ran out of time. When it did not finish, both output fields stay empty.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends and keeps its two output streams apart, so a test can look at each
// alone. A bare name such as "gzip" is looked up on the PATH. The environment given replaces the
// inherited one entirely, so callers start from a copy of the system's and change that.
Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // The limit is two minutes. waitForFinished() also returns false when the program could not be
    // started. The kill and the second wait end a hung child before p is destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit. A crash becomes -1, so that it can't
    // pass for the 0 that callers compare with.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

// Installs once, in initTestCase(), and lets the other tests inspect that one tree. They read from
// it without changing it, so they don't depend on each other's order. The temporary directory
// lives as long as the test object and is removed with it.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir stage;
    // Root of the installed tree, empty until initTestCase() has succeeded. Qt Test runs none of
    // the test functions when initTestCase() fails, so they can count on it being set.
    QString usr;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(stage.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of absolute install paths. With a stage of /tmp/stage and
        // the prefix /usr, the program lands in /tmp/stage/usr/bin, and the real /usr is left
        // alone.
        env.insert(QStringLiteral("DESTDIR"), stage.path());
        // Both DTU_ macros must expand to string literals, since QStringLiteral takes nothing
        // else. --prefix overrides the prefix the build tree was configured with, so the paths
        // below hold for any configuration.
        const Run r = run(QStringLiteral(DTU_CMAKE),
                          {QStringLiteral("--install"), QStringLiteral(DTU_BUILD_DIR),
                           QStringLiteral("--prefix"), QStringLiteral("/usr")},
                          env);
        QVERIFY2(r.code == 0, r.err.constData());
        usr = stage.path() + QStringLiteral("/usr");
    }

    // Paths are relative to usr. Each also serves as its row's name, so a failure names the file
    // concerned.
    void filesInPlace_data() {
        QTest::addColumn<QString>("file");
        for (const char* f : {
                 "bin/dtuconfig",
                 "bin/dtuconfig-cli",
                 "bin/dtusim",
                 "share/applications/org.dtuconfig.DTUConfig.desktop",
                 "share/metainfo/org.dtuconfig.DTUConfig.metainfo.xml",
                 "share/mime/packages/org.dtuconfig.DTUConfig.xml",
                 "share/icons/hicolor/scalable/apps/org.dtuconfig.DTUConfig.svg",
                 "share/icons/hicolor/16x16/apps/org.dtuconfig.DTUConfig.png",
                 "share/icons/hicolor/48x48/apps/org.dtuconfig.DTUConfig.png",
                 "share/icons/hicolor/256x256/apps/org.dtuconfig.DTUConfig.png",
                 "share/man/man1/dtuconfig.1.gz",
                 "share/man/man1/dtuconfig-cli.1.gz",
                 "share/man/man1/dtusim.1.gz",
                 "share/doc/dtuconfig/README.md",
             }) {
            QTest::newRow(f) << QString::fromLatin1(f);
        }
    }
    void filesInPlace() {
        QFETCH(QString, file);
        const QFileInfo info(usr + QLatin1Char('/') + file);
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        // An empty file would satisfy isFile(), so the size is checked as well.
        QVERIFY(info.size() > 0);
        // Only the programs need the execute permission; data files are not tested for it.
        if (file.startsWith(QLatin1String("bin/"))) {
            QVERIFY(info.isExecutable());
        }
    }

    // What the file manager and the menus read: the command with its file, the
    // type it opens, the icon, the names in both languages.
    void desktopEntryAndFileType() {
        // Splitting into lines makes contains() below compare whole lines. "Name=DTU Config" is
        // then not satisfied by a longer line that merely includes it, such as one starting with
        // "GenericName=".
        const QList<QByteArray> entry =
            readAll(usr + QStringLiteral("/share/applications/org.dtuconfig.DTUConfig.desktop"))
                .split('\n');
        for (const QByteArray& line : {
                 // %f passes a single file, which fits a program that refuses a second project, as
                 // badCommandLine() checks.
                 QByteArray("Exec=dtuconfig %f"),
                 QByteArray("Icon=org.dtuconfig.DTUConfig"),
                 QByteArray("MimeType=application/x-dtuconfig-project;"),
                 QByteArray("Categories=Utility;Engineering;"),
                 QByteArray("Name=DTU Config"),
                 QByteArray("Name[zh_CN]=DTU 配置工具"),
             }) {
            QVERIFY2(entry.contains(line), line.constData());
        }
        const QByteArray mime =
            readAll(usr + QStringLiteral("/share/mime/packages/org.dtuconfig.DTUConfig.xml"));
        // This type has to be spelled as in the desktop entry's MimeType line. The glob gives
        // *.rorizo2 files the type, and the type leads to the program; if the two names differed,
        // the link would break.
        QVERIFY(mime.contains("<mime-type type=\"application/x-dtuconfig-project\">"));
        QVERIFY(mime.contains("<glob pattern=\"*.rorizo2\"/>"));
        const QByteArray meta =
            readAll(usr + QStringLiteral("/share/metainfo/org.dtuconfig.DTUConfig.metainfo.xml"));
        QVERIFY(meta.contains(
            "<launchable type=\"desktop-id\">org.dtuconfig.DTUConfig.desktop</launchable>"));
        // The eight bytes of the PNG signature. They tell a real image from any other non-empty
        // file, which filesInPlace() would accept.
        QVERIFY(readAll(usr + QStringLiteral(
                                  "/share/icons/hicolor/48x48/apps/org.dtuconfig.DTUConfig.png"))
                    .startsWith("\x89PNG\r\n\x1a\n"));
    }

    // Checks the page source, as roff text, where manualPagesRead() checks the formatted result.
    // Backslashes are doubled for C++, so "\\-" here is the roff escape \- in the page.
    void manualPages() {
        for (const char* program : {"dtuconfig", "dtuconfig-cli", "dtusim"}) {
            const Run r =
                run(QStringLiteral("gzip"),
                    {QStringLiteral("-dc"),
                     usr + QStringLiteral("/share/man/man1/%1.1.gz").arg(QLatin1String(program))});
            QCOMPARE(r.code, 0);
            // For dtuconfig-cli this looks for .TH DTUCONFIG-CLI "1", the name in capitals and the
            // section in quotes.
            QVERIFY2(r.out.contains(".TH " + QByteArray(program).toUpper() + " \"1\""), program);
            // The "name \- description" form under NAME is what whatis and apropos index.
            QVERIFY2(r.out.contains(".SH NAME\n" + QByteArray(program) + " \\- "), program);
        }
        const Run r =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"), usr + QStringLiteral("/share/man/man1/dtuconfig.1.gz")});
        QVERIFY(r.out.contains("配置工具"));
        // Every command of dtuconfig-cli has a section holding its help as laid
        // out, so that its option columns stay columns.
        const Run cli = run(
            QStringLiteral("gzip"),
            {QStringLiteral("-dc"), usr + QStringLiteral("/share/man/man1/dtuconfig-cli.1.gz")});
        // Names are written as in the source, so the hyphen of enter-config is escaped. The quotes
        // keep a two-word name such as "table export" one heading argument, and .nf straight after
        // it turns off line filling.
        for (const char* name : {"ports", "show", "pack", "export", "enter\\-config", "download",
                                 "query", "table export", "table import"}) {
            QVERIFY2(cli.out.contains(".SS \"" + QByteArray(name) + "\"\n.nf\n"), name);
        }
        QVERIFY(cli.out.contains(".nf\n用法：dtuconfig\\-cli table import PROJECT.rorizo2 "
                                 "IN.xlsx|IN.csv [\\-\\-append] [\\-o OUT]\n"));
        // The line breaks at both ends pin the whole line, including its indent and the gap
        // between the columns.
        QVERIFY(cli.out.contains(
            "\n  \\-\\-append         追加到工程现有变量之后（默认替换全部变量）\n"));
    }

    // The pages as `man` shows them: the sections a reader looks for, the
    // answer table of dtusim kept whole, and none of the toolkit's options.
    void manualPagesRead() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Fixes English messages and UTF-8 output, whatever the locale of the machine; the text is
        // decoded as UTF-8 below.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // Fixes where lines wrap. The phrases sought below must each fit on one output line, so
        // another width could split them.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
        // If this were set, man would keep its bold and underline codes even when writing to a
        // pipe, and plain text searches would miss.
        env.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
        QHash<QString, QString> pages;
        for (const char* program : {"dtuconfig", "dtuconfig-cli", "dtusim"}) {
            // -l makes man read the given file instead of searching the installed manual.
            const Run r =
                run(QStringLiteral("man"),
                    {QStringLiteral("-l"),
                     usr + QStringLiteral("/share/man/man1/%1.1.gz").arg(QLatin1String(program))},
                    env);
            QCOMPARE(r.code, 0);
            // No line that the formatter could not break.
            QVERIFY2(r.err.isEmpty(), r.err.constData());
            const QString text = QString::fromUtf8(r.out);
            QVERIFY2(!text.contains(QStringLiteral("--help-all")), program);
            QVERIFY2(!text.contains(QStringLiteral("Qt specific")), program);
            pages.insert(QLatin1String(program), text);
        }
        // A line break on both sides of a heading demands that it stand alone at the left margin.
        // The synopsis is sought with seven spaces, the normal indent of body text.
        const QList<std::pair<const char*, QStringList>> expected = {
            {"dtuconfig",
             {"\nKEYBOARD SHORTCUTS\n", "Ctrl+Shift+S", "\nFILES\n",
              "~/.config/DTUConfig/dtuconfig.conf", "\nENVIRONMENT\n", "XDG_CONFIG_HOME",
              "\nSEE ALSO\n", "dtuconfig-cli(1), dtusim(1)", "/usr/share/doc/dtuconfig/README.md",
              // the keys of the settings' undo, the dialogs and the eye
              "撤销、重做设置的修改", "新建变量、修改变量对话框中：确定、取消", "显示或隐藏密码",
              "停止下载", "\n       dtuconfig [options] [PROJECT]\n"}},
            {"dtuconfig-cli",
             {"\nEXIT STATUS\n", "\nENVIRONMENT\n", "PGPASSWORD", "PGPASSFILE", "PGSSLMODE",
              "\nFILES\n", "/usr/share/doc/dtuconfig/README.md", "\nSEE ALSO\n"}},
            {"dtusim", {"\nSEE ALSO\n", "dtuconfig(1), dtuconfig-cli(1)"}},
        };
        for (const auto& [program, texts] : expected) {
            for (const QString& t : texts) {
                QVERIFY2(pages.value(QLatin1String(program)).contains(t),
                         qPrintable(QLatin1String(program) + QStringLiteral(": ") + t));
            }
        }
        // Every line of an answer of dtusim's table stands under that answer,
        // none out at the page's left margin as a paragraph of its own.
        const QStringList lines = pages.value(QStringLiteral("dtusim")).split(QLatin1Char('\n'));
        // (Matched with the spaces of the justified lines evened out.)
        for (const QString& word :
             {QStringLiteral("not answered again"), QStringLiteral("heartbeat), else ERROR"),
              QStringLiteral("then four numbers"), QStringLiteral("take 6 fields"),
              QStringLiteral("address 0-65535, count 1")}) {
            // Justified text may carry extra spaces between words: "take  6   fields" becomes
            // "take 6 fields" before the comparison.
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
                return l.simplified().contains(word);
            });
            // A failed check leaves the test function, so the iterator is not dereferenced at the
            // end of the list.
            QVERIFY2(line != lines.end(), qPrintable(word));
            // Fourteen is the body indent of seven plus seven more for text hanging under a table
            // entry. A paragraph that slipped out to the body margin has only seven and fails.
            QVERIFY2(line->startsWith(QString(14, QLatin1Char(' '))), qPrintable(*line));
            // ... and in the same paragraph as the line before it.
            QVERIFY2(line != lines.begin() && !(line - 1)->trimmed().isEmpty(), qPrintable(*line));
        }
    }

    // The version is spelled out in each row, so a new version number means changing all three.
    void versions_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("dtuconfig") << "dtuconfig" << QByteArray("dtuconfig 2.0\n");
        QTest::newRow("dtuconfig-cli") << "dtuconfig-cli" << QByteArray("dtuconfig-cli 2.0\n");
        QTest::newRow("dtusim") << "dtusim" << QByteArray("dtusim 2.0\n");
    }
    void versions() {
        QFETCH(QString, program);
        QFETCH(QByteArray, expected);
        // No display needed: --version never opens a window.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An inherited value such as "offscreen" would let a window system start without a display
        // and hide that the program needs one.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run r =
            run(usr + QStringLiteral("/bin/") + program, {QStringLiteral("--version")}, env);
        QCOMPARE(r.code, 0);
        // Compares the entire standard output, so one extra line fails too.
        QCOMPARE(r.out, expected);
    }

    void helps() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run gui =
            run(usr + QStringLiteral("/bin/dtuconfig"), {QStringLiteral("--help")}, env);
        QCOMPARE(gui.code, 0);
        QVERIFY(gui.out.startsWith("Usage: "));
        QVERIFY(gui.out.contains("[PROJECT]"));
        QVERIFY(gui.out.contains("--version"));
        // Named as the user calls it, wherever it was started from; only its own options.
        QVERIFY2(gui.out.startsWith("Usage: dtuconfig [options] [PROJECT]\n"), gui.out.constData());
        QVERIFY(!gui.out.contains(stage.path().toUtf8()));
        QVERIFY(!gui.out.contains("--help-all"));
        const Run sim = run(usr + QStringLiteral("/bin/dtusim"), {QStringLiteral("--help")}, env);
        QCOMPARE(sim.code, 0);
        QVERIFY(sim.out.contains("--record <FILE>"));
        QVERIFY2(sim.out.startsWith("Usage: dtusim [options]\n"), sim.out.constData());
        QVERIFY(!sim.out.contains("--help-all"));
        const Run cli =
            run(usr + QStringLiteral("/bin/dtuconfig-cli"), {QStringLiteral("--help")}, env);
        QCOMPARE(cli.code, 0);
        QVERIFY(cli.out.startsWith("用法：dtuconfig-cli <命令> [参数]"));
    }

    // More than one project, or an option it does not know: said plainly, and
    // no window.
    void badCommandLine() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the graphical program start on a machine without a display, so that what is tested
        // is its handling of the arguments.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString program = usr + QStringLiteral("/bin/dtuconfig");
        const Run two =
            run(program, {QStringLiteral("a.rorizo2"), QStringLiteral("b.rorizo2")}, env);
        // Too many projects give 2 and an unknown option gives 1, so scripts can tell the two
        // apart.
        QCOMPARE(two.code, 2);
        // Only the end is compared, which leaves room for messages printed earlier on the error
        // stream.
        QVERIFY2(two.err.endsWith("dtuconfig: 只能打开一个项目文件。\n用法：dtuconfig [PROJECT]\n"),
                 two.err.constData());
        const Run unknown = run(program, {QStringLiteral("--frobnicate")}, env);
        QCOMPARE(unknown.code, 1);
        QVERIFY(unknown.err.contains("frobnicate"));
    }
};

// Creates a QCoreApplication, enough for QProcess, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
