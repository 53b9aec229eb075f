// What the desktop program remembers between runs: the recent list's rules, the
// window's place on the screens, the dialogs' start folders, and how all of it
// is read back from a settings file written by hand.

#include "TestSettingsFile.h"
#include "desktop/DesktopState.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using testsettings::settingsFilePath;
using testsettings::writeSettingsFile;

} // namespace

// A slot starts with no settings file, because init() removes it. Tests of the list and geometry
// rules pass everything as arguments, while the others go through the stored file. Where a test
// checks what was written, it opens its own QSettings on that path, so a renamed group or key
// fails even if the desktop functions still agree with each other.
class TestDesktopState : public QObject {
    Q_OBJECT
private slots:
    // Test mode has to be on before a path is asked for. If the path check fails, QtTest runs no
    // test function, so init() does not get to delete the user's real settings.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsFilePath().contains(QLatin1String(".qttest")));
    }
    // Runs before each data row as well as each plain test. The result is ignored because the file
    // is often absent, and remove() then just returns false.
    void init() { QFile::remove(settingsFilePath()); }

    void recentListRules_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first") << QStringList() << "/p/a.rorizo2" << QStringList{"/p/a.rorizo2"};
        QTest::newRow("newest first")
            << QStringList{"/p/a.rorizo2", "/p/b.rorizo2"} << "/p/c.rorizo2"
            << QStringList{"/p/c.rorizo2", "/p/a.rorizo2", "/p/b.rorizo2"};
        QTest::newRow("again moves to front, once")
            << QStringList{"/p/a.rorizo2", "/p/b.rorizo2", "/p/c.rorizo2"} << "/p/c.rorizo2"
            << QStringList{"/p/c.rorizo2", "/p/a.rorizo2", "/p/b.rorizo2"};
        // The added path cleans up to /p/b.rorizo2, which is already listed. The entry moves to
        // the front under the clean spelling, and no second one appears. The test creates none of
        // these files.
        QTest::newRow("same file by another spelling")
            << QStringList{"/p/a.rorizo2", "/p/b.rorizo2"} << "/p/x/../b.rorizo2"
            << QStringList{"/p/b.rorizo2", "/p/a.rorizo2"};
        // Nine names would result, so /p/8, the last and therefore oldest, falls off the end.
        QTest::newRow("eight kept, oldest dropped")
            << QStringList{"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7", "/p/8"} << "/p/9"
            << QStringList{"/p/9", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7"};
        // Paths are compared with case, so both spellings stay listed.
        QTest::newRow("case differs: another file") << QStringList{"/p/A.rorizo2"} << "/p/a.rorizo2"
                                                    << QStringList{"/p/a.rorizo2", "/p/A.rorizo2"};
        QTest::newRow("empty name ignored") << QStringList{"/p/a"} << "" << QStringList{"/p/a"};
        // The zero sits in the middle of the name. The list must stay unchanged, and the part
        // before the zero, rel/b.r, must not be entered in its place.
        QTest::newRow("name with a zero character ignored")
            << QStringList{"/p/a"} << QStringLiteral("rel/b.r") + QChar(u'\0') + QStringLiteral("x")
            << QStringList{"/p/a"};
    }
    void recentListRules() {
        QFETCH(QStringList, before);
        QFETCH(QString, added);
        QFETCH(QStringList, after);
        QCOMPARE(desktop::withRecent(before, added), after);
    }

    void recentListRemoval() {
        const QStringList list{"/p/a.rorizo2", "/p/b.rorizo2", "/p/c.rorizo2"};
        QCOMPARE(desktop::withoutRecent(list, QStringLiteral("/p/b.rorizo2")),
                 QStringList({"/p/a.rorizo2", "/p/c.rorizo2"}));
        // The same file name in another folder is no match, and the list comes back unchanged.
        QCOMPARE(desktop::withoutRecent(list, QStringLiteral("/q/b.rorizo2")), list);
    }

    // A hand-edited or older file with repeats, blanks and too many names still
    // gives a sound list; changes reach the file in its own group.
    void recentListInTheSettingsFile() {
        // QSettings reads the commas as a string list of 12 items. Without the second /p/1 and the
        // blank, 10 remain, and the limit of eight then cuts /p/9 and /p/10.
        writeSettingsFile("[Recent]\n"
                          "Projects=/p/1, /p/2, /p/1, , /p/3, /p/4, /p/5, /p/6, /p/7, /p/8, /p/9, "
                          "/p/10\n");
        QCOMPARE(desktop::recentProjects(),
                 QStringList({"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7", "/p/8"}));

        // Adding /p/5 moves it to the front of the eight, and removing /p/2 leaves seven. Both
        // calls start from the cleaned list, so the repeat and the blank are gone from the stored
        // value too.
        desktop::addRecentProject(QStringLiteral("/p/5"));
        desktop::removeRecentProject(QStringLiteral("/p/2"));
        QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                     .value(QStringLiteral("Recent/Projects"))
                     .toStringList(),
                 QStringList({"/p/5", "/p/1", "/p/3", "/p/4", "/p/6", "/p/7", "/p/8"}));

        desktop::clearRecentProjects();
        QCOMPARE(desktop::recentProjects(), QStringList());
    }

    void keepOnScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        // The first screen in a row's list is the primary. The second one starts where it ends, at
        // x = 1920, and is 26 pixels less high.
        const QRect primary(0, 0, 1920, 1050);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("inside stays")
            << QRect(100, 80, 900, 640) << QList<QRect>{primary} << QRect(100, 80, 900, 640);
        // The frame touches neither screen, so it goes to the primary's lower right corner with
        // its size kept: x = 1920 - 900 = 1020, y = 1050 - 640 = 410.
        QTest::newRow("off every screen: onto the primary")
            << QRect(5000, 4000, 900, 640) << QList<QRect>{primary, right}
            << QRect(1020, 410, 900, 640);
        QTest::newRow("above and left: title bar brought back")
            << QRect(-300, -200, 900, 640) << QList<QRect>{primary} << QRect(0, 0, 900, 640);
        // The second screen ends at x = 3200 and y = 1024, so the frame moves back to 3200 - 900 =
        // 2300 and 1024 - 640 = 384. It is not pulled over to the primary.
        QTest::newRow("mostly on the second screen stays there")
            << QRect(2600, 500, 900, 640) << QList<QRect>{primary, right}
            << QRect(2300, 384, 900, 640);
        // The size is cut first, from 1100x700 to 1024x570. After that only the screen's own
        // corner is left as a position.
        QTest::newRow("larger than the screen: cut to it")
            << QRect(50, 50, 1100, 700) << QList<QRect>{QRect(0, 0, 1024, 570)}
            << QRect(0, 0, 1024, 570);
        // The usable area starts at y = 32, so the top edge is held to that and not to zero. The x
        // of 10 already fits and stays.
        QTest::newRow("a panel on top: kept below it")
            << QRect(10, 0, 600, 400) << QList<QRect>{QRect(0, 32, 1366, 736)}
            << QRect(10, 32, 600, 400);
        // The frame ends at x = -600 and touches no screen. Only x has to change, because 100 +
        // 640 = 740 still fits into the height of 768.
        QTest::newRow("screen that went away, left of the primary")
            << QRect(-1500, 100, 900, 640) << QList<QRect>{QRect(0, 0, 1366, 768)}
            << QRect(0, 100, 900, 640);
    }
    void keepOnScreen() {
        QFETCH(QRect, frame);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(desktop::keepOnScreen(frame, screens), expected);
    }

    void centred() {
        // Half of the spare room goes on each side: (1920 - 860) / 2 = 530 and (1080 - 660) / 2 =
        // 210.
        QCOMPARE(desktop::centredOn(QSize(860, 660), QRect(0, 0, 1920, 1080)),
                 QRect(530, 210, 860, 660));
        // The height of 660 does not fit into 570, so it is cut and the top stays at the area's
        // 30. The width still fits and is centred: (1024 - 860) / 2 = 82.
        QCOMPARE(desktop::centredOn(QSize(860, 660), QRect(0, 30, 1024, 570)),
                 QRect(82, 30, 860, 570));
    }

    void windowPlaceAndPortInTheSettingsFile() {
        // @Rect and @Size are the forms in which QSettings stores a QRect and a QSize in an INI
        // file. Frame and Size are separate values: the first fills frame, the second client.
        writeSettingsFile("[Window]\n"
                          "Frame=@Rect(120 60 900 700)\n"
                          "Size=@Size(896 670)\n"
                          "Maximized=true\n"
                          "[Port]\n"
                          "Last=/dev/ttyUSB3\n");
        const desktop::WindowPlacement p = desktop::windowPlacement();
        QCOMPARE(p.frame, QRect(120, 60, 900, 700));
        QCOMPARE(p.client, QSize(896, 670));
        QVERIFY(p.maximized);
        QCOMPARE(desktop::lastPort(), QStringLiteral("/dev/ttyUSB3"));

        desktop::setLastPort(QStringLiteral("COM7"));
        // The values are frame, client size and maximized, in that order. The false must replace
        // the stored true, not be left out as a default.
        desktop::setWindowPlacement({QRect(0, 0, 800, 600), QSize(800, 570), false});
        const QSettings file(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Port/Last")).toString(), QStringLiteral("COM7"));
        QCOMPARE(file.value(QStringLiteral("Window/Frame")).toRect(), QRect(0, 0, 800, 600));
        QCOMPARE(file.value(QStringLiteral("Window/Maximized")).toBool(), false);
    }

    void noPlaceStored() {
        // With no file, the placement reports itself invalid and the port name is empty.
        QVERIFY(!desktop::windowPlacement().isValid());
        QCOMPARE(desktop::lastPort(), QString());
    }

    // Only existing folders are handed to a dialog: a folder that is gone would
    // be taken for a file name.
    void startFolders() {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + QStringLiteral("/Documents");
        const QString kept = tmp.path() + QStringLiteral("/projects");
        // The last choice is the temporary folder itself, which exists from the start. The other
        // two are created one by one, the less preferred first, so each comparison shows one more
        // step of the order.
        const QString home = tmp.path();
        QCOMPARE(desktop::firstExistingFolder(kept, docs, home), home);
        QVERIFY(QDir().mkpath(docs));
        QCOMPARE(desktop::firstExistingFolder(kept, docs, home), docs);
        QVERIFY(QDir().mkpath(kept));
        QCOMPARE(desktop::firstExistingFolder(kept, docs, home), kept);
        // An empty candidate is passed over like a missing one.
        QCOMPARE(desktop::firstExistingFolder(QString(), docs, home), docs);
        // A file is no folder.
        QFile file(tmp.path() + QStringLiteral("/a.rorizo2"));
        // Opening for writing creates the file, so the path exists and yet must be rejected.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(desktop::firstExistingFolder(file.fileName(), QString(), home), home);
    }

    void foldersRememberedPerDialog() {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + QStringLiteral("/open")));
        QVERIFY(QDir().mkpath(tmp.path() + QStringLiteral("/export")));
        // The full file name is passed in and only its folder is kept. The two files themselves
        // are not created.
        desktop::rememberFolderOf(desktop::Folder::Open,
                                  tmp.path() + QStringLiteral("/open/unit7.rorizo2"));
        desktop::rememberFolderOf(desktop::Folder::Export,
                                  tmp.path() + QStringLiteral("/export/unit7.xlsx"));
        QCOMPARE(desktop::startFolder(desktop::Folder::Open), tmp.path() + QStringLiteral("/open"));
        QCOMPARE(desktop::startFolder(desktop::Folder::Export),
                 tmp.path() + QStringLiteral("/export"));
        // The save dialog has none of its own yet: where projects were opened.
        QCOMPARE(desktop::startFolder(desktop::Folder::Save), tmp.path() + QStringLiteral("/open"));
        QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                     .value(QStringLiteral("Folders/Open"))
                     .toString(),
                 tmp.path() + QStringLiteral("/open"));
    }
};

// No window system is needed, since QRect and QSize belong to Qt Core. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDesktopState)
#include "tst_desktop_state.moc"
