// The main window on the desktop: a project named at start or dropped on the
// window, the keyboard shortcuts, the recent projects, and what the window
// remembers between runs (its place, the last port, the dialogs' folders), on
// one 1920 x 1080 offscreen screen in a home folder of the test's own.

#include "GuiHelpers.h"
#include "TestScreens.h"
#include "TestSettingsFile.h"
#include "device/SerialLink.h"
#include "project/ProjectFile.h"
#include "ui/widgets/PortComboBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using testsettings::settingsFilePath;
using testsettings::writeSettingsFile;

// A TCP project with `count` variables at stations 11, 12, ...
void writeProject(const QString& path, int count) {
    DeviceSettings s;
    s.Protocol = ProtocolTCP;
    VarTable t;
    for (int i = 0; i < count; ++i) {
        t[i].setPlcAddr(static_cast<quint8>(11 + i));
        t[i].setRegType(3);
        t[i].setDataType(1);
        t[i].setAddr(static_cast<quint16>(100 + i));
        t[i].setVarName(QByteArray("V") + QByteArray::number(i));
    }
    t.VarCount = static_cast<quint16>(count);
    const ProjectFileResult r = WriteProjectFile(path, s, t);
    QVERIFY2(r, qPrintable(r.error));
}

// The window shown as it opens at a first start (no settings file).
bool showAtFirstStart(TFormMain& m) {
    m.restoreDesktopState();
    m.show();
    return QTest::qWaitForWindowExposed(&m);
}

// The projects that "最近打开" lists, in menu order.
QStringList recentShown(TFormMain& m) {
    m.rebuildRecentMenu();
    QStringList paths;
    for (QAction* a : gui::find<QAction>(&m, "NRecent")->menu()->actions()) {
        if (!a->data().toString().isEmpty()) {
            paths << a->data().toString();
        }
    }
    return paths;
}

QAction* recentAction(TFormMain& m, const QString& path) {
    m.rebuildRecentMenu();
    for (QAction* a : gui::find<QAction>(&m, "NRecent")->menu()->actions()) {
        if (a->data().toString() == path) {
            return a;
        }
    }
    return nullptr;
}

bool dragAccepted(TFormMain& m, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    // Straight to the window: the application hands drag events only to the
    // target of a drag in progress, and a test has none.
    static_cast<QObject&>(m).event(&enter);
    return enter.isAccepted();
}

void drop(TFormMain& m, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(m).event(&event);
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    QScopedPointer<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(QStandardPaths::isTestModeEnabled());
        QVERIFY(settingsFilePath().startsWith(QDir::homePath() + QStringLiteral("/.qttest/")));
    }
    void init() {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        QFile::remove(settingsFilePath());
        QDir(QDir::homePath() + QStringLiteral("/Documents")).removeRecursively();
    }

    // What `dtuconfig PROJECT` does: a relative name opens as its full path; a
    // file that cannot be read gives Open's message and the empty project stays.
    void projectNamedAtStart() {
        writeProject(path(QStringLiteral("unit7.rorizo2")), 2);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        gui::Fixture f;
        TFormMain& m = f.main();
        const bool opened = m.openProjectPath(QStringLiteral("unit7.rorizo2"));
        QDir::setCurrent(before);
        QVERIFY(opened);
        QCOMPARE(m.windowTitle(), path(QStringLiteral("unit7.rorizo2")));
        QCOMPARE(m.currentFileName(), path(QStringLiteral("unit7.rorizo2")));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 2);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(1)->text(0),
                 QStringLiteral("12"));
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentText(),
                 QStringLiteral("TCP协议"));
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void badProjectNamedAtStart() {
        const QString bad = path(QStringLiteral("empty.rorizo2"));
        QFile(bad).open(QIODevice::WriteOnly);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(!m.openProjectPath(bad));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        const dialogs::Shown shown = dialogs::test::shownMessages().constFirst();
        QCOMPARE(shown.text,
                 QStringLiteral("项目文件“%1”是空文件，其中没有项目。当前项目没有改变。").arg(bad));
        QCOMPARE(shown.caption, QStringLiteral("打开文件"));
        QCOMPARE(shown.icon, dialogs::Icon::Error);
        QCOMPARE(m.windowTitle(), QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置"));
        QCOMPARE(m.currentFileName(), QString());
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 0);
        QCOMPARE(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt")->currentText(),
                 QStringLiteral("MQTT协议"));
        QCOMPARE(recentShown(m), QStringList());

        // A name that is no file at all says so too.
        QVERIFY(!m.openProjectPath(path(QStringLiteral("missing.rorizo2"))));
        QCOMPARE(dialogs::test::lastMessage(),
                 QStringLiteral("文件“%1”不存在。").arg(path(QStringLiteral("missing.rorizo2"))));
        QCOMPARE(m.currentFileName(), QString());
    }

    void droppedProjectOpens() {
        const QString project = path(QStringLiteral("dropped.rorizo2"));
        writeProject(project, 3);
        QFile(path(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(m.acceptDrops());

        QVERIFY(!dragAccepted(m, {QUrl::fromLocalFile(path(QStringLiteral("notes.txt")))}));
        QVERIFY(!dragAccepted(m, {QUrl::fromLocalFile(project), QUrl::fromLocalFile(project)}));
        QVERIFY(!dragAccepted(m, {QUrl(QStringLiteral("https://example.com/a.rorizo2"))}));
        QVERIFY(dragAccepted(m, {QUrl::fromLocalFile(project)}));

        drop(m, {QUrl::fromLocalFile(path(QStringLiteral("notes.txt")))});
        QTest::qWait(20);
        QCOMPARE(m.currentFileName(), QString());

        drop(m, {QUrl::fromLocalFile(project)});
        QTRY_COMPARE(m.currentFileName(), project);
        QCOMPARE(m.windowTitle(), project);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 3);
        QCOMPARE(recentShown(m), QStringList{project});
    }

    void shortcutsShownAndRun() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QCOMPARE(gui::find<QAction>(&m, "NNew")->shortcut().toString(), QStringLiteral("Ctrl+N"));
        QCOMPARE(gui::find<QAction>(&m, "NOpen")->shortcut().toString(), QStringLiteral("Ctrl+O"));
        QCOMPARE(gui::find<QAction>(&m, "NSave")->shortcut().toString(), QStringLiteral("Ctrl+S"));
        QCOMPARE(gui::find<QAction>(&m, "NSaveas")->shortcut().toString(),
                 QStringLiteral("Ctrl+Shift+S"));
        QCOMPARE(gui::find<QAction>(&m, "NExit")->shortcut().toString(), QStringLiteral("Ctrl+Q"));
        QCOMPARE(gui::find<QAction>(&m, "N4")->shortcut().toString(), QStringLiteral("F1"));

        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* title;
        } keys[] = {
            {Qt::Key_N, Qt::ControlModifier, "新建文件"},
            {Qt::Key_O, Qt::ControlModifier, "打开文件"},
            {Qt::Key_S, Qt::ControlModifier, "保存文件为"},
            {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "另存文件为"},
        };
        for (const auto& k : keys) {
            QTest::keyClick(&m, k.key, k.modifiers);
            QVERIFY(!dialogs::test::fileDialogsShown().isEmpty());
            QCOMPARE(dialogs::test::fileDialogsShown().last().title, QString::fromUtf8(k.title));
        }
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 4);

        QTest::keyClick(&m, Qt::Key_F1);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("版本V2.0 20210618"));

        QTest::keyClick(&m, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m.isVisible());
    }

    // Alt and a letter open each menu of the bar, as Chinese desktop programs
    // write it ("文件(F)"); the export and table commands have keys shown in the
    // menu, the device steps keys named in their buttons' tooltips.
    void menuLettersAndCommandKeys() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QStringList letters;
        for (QAction* a : m.menuBar()->actions()) {
            letters << QKeySequence::mnemonic(a->text()).toString();
        }
        QCOMPARE(letters, QStringList({"Alt+F", "Alt+N", "Alt+S", "Alt+E", "Alt+A"}));
        QStringList fileLetters;
        for (QAction* a : gui::find<QAction>(&m, "N1")->menu()->actions()) {
            fileLetters << QKeySequence::mnemonic(a->text()).toString();
        }
        QCOMPARE(fileLetters, QStringList({"Alt+N", "Alt+O", "Alt+S", "Alt+A", "Alt+R", "Alt+E",
                                           "Alt+I", "Alt+T", "Alt+X"}));
        QCOMPARE(gui::find<QAction>(&m, "NExport")->shortcut().toString(),
                 QStringLiteral("Ctrl+E"));
        QCOMPARE(gui::find<QAction>(&m, "NImportTable")->shortcut().toString(),
                 QStringLiteral("Ctrl+I"));
        QCOMPARE(gui::find<QAction>(&m, "NExportTable")->shortcut().toString(),
                 QStringLiteral("Ctrl+Shift+E"));
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->toolTip(),
                 QStringLiteral("打开或关闭串口 (F5)"));
        QCOMPARE(gui::find<QPushButton>(&m, "Button1")->toolTip(), QStringLiteral("进入配置 (F6)"));
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonDownload")->toolTip(),
                 QStringLiteral("下载配置 (F7)"));

        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        QTest::keyClick(&m, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(gui::find<QAction>(&m, "N1")->menu()->isVisible());
        QTest::keyClick(gui::find<QAction>(&m, "N1")->menu(), Qt::Key_Escape);
        QTRY_VERIFY(!gui::find<QAction>(&m, "N1")->menu()->isVisible());
        QTest::keyClick(m.menuBar(), Qt::Key_Escape);

        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* title;
        } files[] = {
            {Qt::Key_E, Qt::ControlModifier, "导出云文件"},
            {Qt::Key_I, Qt::ControlModifier, "导入变量表"},
            {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, "导出变量表"},
        };
        for (const auto& k : files) {
            QTest::keyClick(&m, k.key, k.modifiers);
            QVERIFY(!dialogs::test::fileDialogsShown().isEmpty());
            QCOMPARE(dialogs::test::fileDialogsShown().last().title, QString::fromUtf8(k.title));
        }
        QCOMPARE(dialogs::test::fileDialogsShown().size(), 3);

        // No port chosen and none open: each step says what is missing.
        const struct {
            Qt::Key key;
            const char* message;
        } steps[] = {
            {Qt::Key_F5, "请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！"},
            {Qt::Key_F6, "请先打开串口！"},
            {Qt::Key_F7, "请先打开串口！"},
        };
        for (const auto& k : steps) {
            dialogs::test::clear();
            dialogs::test::enable(true);
            QTest::keyClick(&m, k.key);
            QCOMPARE(dialogs::test::shownMessages().size(), 1);
            QCOMPARE(dialogs::test::lastMessage(), QString::fromUtf8(k.message));
        }
        // The keys work from the list page too.
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        dialogs::test::clear();
        dialogs::test::enable(true);
        QTest::keyClick(&m, Qt::Key_F6);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("请先打开串口！"));
    }

    void recentList() {
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files << path(QStringLiteral("p%1.rorizo2").arg(i));
            writeProject(files.last(), 1);
        }
        gui::Fixture f;
        TFormMain& m = f.main();
        QCOMPARE(gui::find<QAction>(&m, "N1")->menu()->actions().at(4),
                 gui::find<QAction>(&m, "NRecent"));
        QCOMPARE(gui::withoutMnemonic(gui::find<QAction>(&m, "NRecent")->text()),
                 QStringLiteral("最近打开"));
        m.rebuildRecentMenu();
        QVERIFY(!gui::find<QAction>(&m, "NRecent")->isEnabled());

        for (const QString& file : files) {
            QVERIFY(m.openProjectPath(file));
        }
        // Newest first, eight of them.
        QCOMPARE(recentShown(m), QStringList({files[9], files[8], files[7], files[6], files[5],
                                              files[4], files[3], files[2]}));
        QVERIFY(gui::find<QAction>(&m, "NRecent")->isEnabled());
        QCOMPARE(recentAction(m, files[9])->text(), QStringLiteral("&1 ") + files[9]);

        // Reopening one moves it to the front, once.
        recentAction(m, files[4])->trigger();
        QCOMPARE(m.currentFileName(), files[4]);
        QCOMPARE(recentShown(m), QStringList({files[4], files[9], files[8], files[7], files[6],
                                              files[5], files[3], files[2]}));

        // A file that is gone: a message, out of the list, the project stays.
        QVERIFY(QFile::remove(files[7]));
        recentAction(m, files[7])->trigger();
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        const dialogs::Shown shown = dialogs::test::shownMessages().constFirst();
        QCOMPARE(shown.text, QStringLiteral("找不到项目文件“%1”，它可能已被移动、改名或删除。"
                                            "已将它从“最近打开”中移除。")
                                 .arg(files[7]));
        QCOMPARE(shown.caption, QStringLiteral("最近打开"));
        QCOMPARE(m.currentFileName(), files[4]);
        QCOMPARE(recentShown(m), QStringList({files[4], files[9], files[8], files[6], files[5],
                                              files[3], files[2]}));

        // Saving under a new name puts that name in front; the list lasts in the
        // settings file for the next run.
        dialogs::test::queueFileName(path(QStringLiteral("saved as.rorizo2")));
        gui::find<QAction>(&m, "NSaveas")->trigger();
        QCOMPARE(recentShown(m).constFirst(), path(QStringLiteral("saved as.rorizo2")));
        QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                     .value(QStringLiteral("Recent/Projects"))
                     .toStringList()
                     .size(),
                 8);

        m.findChild<QAction*>(QStringLiteral("NRecentClear"))->trigger();
        QCOMPARE(recentShown(m), QStringList());
        QVERIFY(!gui::find<QAction>(&m, "NRecent")->isEnabled());
    }

    void recentNameWithAmpersand() {
        const QString file = path(QStringLiteral("R&D.rorizo2"));
        writeProject(file, 1);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(m.openProjectPath(file));
        QCOMPARE(recentAction(m, file)->text(),
                 QStringLiteral("&1 ") + path(QStringLiteral("R&&D.rorizo2")));
    }

    void placeAndPortRestored_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("on screen")
            << QByteArray("Frame=@Rect(200 100 900 700)\nSize=@Size(900 700)\n")
            << QRect(200, 100, 900, 700);
        QTest::newRow("off every screen")
            << QByteArray("Frame=@Rect(5000 4000 900 700)\nSize=@Size(900 700)\n")
            << QRect(1020, 380, 900, 700);
        QTest::newRow("partly above the screen")
            << QByteArray("Frame=@Rect(-100 -300 900 700)\nSize=@Size(900 700)\n")
            << QRect(0, 0, 900, 700);
    }
    void placeAndPortRestored() {
        QFETCH(QByteArray, stored);
        QFETCH(QRect, expected);
        writeSettingsFile("[Window]\n" + stored + "[Port]\nLast=/dev/ttyUSB3\n");
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QCOMPARE(m.frameGeometry(), expected);
        QVERIFY(!m.isMaximized());
        // Shown, not opened.
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentText(),
                 QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentIndex(), -1);
        QVERIFY(!m.serialLink().Active());
        QCOMPARE(gui::find<QPushButton>(&m, "ButtonOpen")->text(), QStringLiteral("打开串口"));
    }

    void maximizedRestored() {
        writeSettingsFile("[Window]\nFrame=@Rect(200 100 900 700)\nSize=@Size(900 700)\n"
                          "Maximized=true\n");
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        QVERIFY(m.isMaximized());
    }

    void placeAndPortKeptOnClose() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.move(300, 200);
        m.resize(950, 720);
        gui::find<PortComboBox>(&m, "ComboBoxDownCom")->setEditText(QStringLiteral("/dev/ttyACM0"));
        QVERIFY(m.close());
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Window/Frame")).toRect(), QRect(300, 200, 950, 720));
        QCOMPARE(s.value(QStringLiteral("Window/Size")).toSize(), QSize(950, 720));
        QCOMPARE(s.value(QStringLiteral("Window/Maximized")).toBool(), false);
        QCOMPARE(s.value(QStringLiteral("Port/Last")).toString(), QStringLiteral("/dev/ttyACM0"));
    }

    // The log panel widens the window while it is open and starts hidden: the
    // width kept is the window's without it.
    void widthKeptWithoutLogPanel() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.restoreDesktopState();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.move(100, 100);
        m.resize(900, 700);
        gui::find<QPushButton>(&m, "ButtonLog")->click();
        QVERIFY(gui::find<QDockWidget>(&m, "DockLog")->isVisible());
        QVERIFY(m.width() > 1100);
        QVERIFY(m.close());
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Window/Frame")).toRect(), QRect(100, 100, 900, 700));
        QCOMPARE(s.value(QStringLiteral("Window/Size")).toSize(), QSize(900, 700));
    }

    // Closed with the log panel open, the window comes back exactly as wide as
    // it was without the panel, also when that is less than the window's
    // least width with the panel beside the form.
    void narrowWidthKeptWithLogPanelOpen() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(showAtFirstStart(m));
        m.resize(m.minimumSizeHint().width(), m.height());
        QTRY_COMPARE(m.width(), m.minimumSizeHint().width());
        const int narrow = m.width();
        gui::find<QPushButton>(&m, "ButtonLog")->click();
        QVERIFY(gui::find<QDockWidget>(&m, "DockLog")->isVisible());
        QVERIFY(m.width() > narrow);
        QVERIFY(m.close());
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Window/Size")).toSize().width(), narrow);
    }

    // The first start: the window at its natural size, centred, and the
    // settings tab whole with no scroll bar.
    void firstStartCentred() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(showAtFirstStart(m));
        // Opened wide enough for every column of the list (the fonts here need 864).
        QCOMPARE(m.width(), 864);
        QCOMPARE(m.x(), 528);
        QVERIFY(qAbs(m.y() + (m.height() + 36) / 2 - 540) <= 1);
        const auto* area = m.findChild<QScrollArea*>(QStringLiteral("TabSheet3Scroll"));
        QVERIFY(area);
        QCOMPARE(gui::find<QTabWidget>(&m, "PageControl1")->currentIndex(), 1);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QCOMPARE(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->currentText(), QString());
    }

    // The windows' text is set in one face that shows Chinese: a desktop font
    // without Chinese gets the configuration's Chinese face put before it.
    void chineseFaceFirst_data() {
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QStringList>("expected");
        const QString cjk = QStringLiteral("Noto Sans CJK SC");
        const QString dejavu = QStringLiteral("DejaVu Sans");
        const QString generic = QStringLiteral("Sans Serif");
        QTest::newRow("latin face") << QStringList{dejavu} << QStringList{cjk, dejavu};
        QTest::newRow("generic name") << QStringList{generic} << QStringList{cjk, generic};
        QTest::newRow("chinese face kept") << QStringList{cjk} << QStringList{cjk};
        QTest::newRow("chinese face behind")
            << QStringList{dejavu, cjk} << QStringList{cjk, dejavu};
    }

    void chineseFaceFirst() {
        QFETCH(QStringList, desktop);
        QFETCH(QStringList, expected);
        QFont font;
        font.setFamilies(desktop);
        font.setPointSize(11);
        font.setWeight(QFont::DemiBold);
        const QFont chosen = fontForChineseText(font);
        QCOMPARE(chosen.families(), expected);
        QCOMPARE(chosen.pointSize(), 11);
        QCOMPARE(chosen.weight(), QFont::DemiBold);
    }

    // The list page is made when it is first opened: the window opens wide
    // enough for its columns all the same, a project opened before shows its
    // rows, and the list's keys work.
    void listPageMadeWhenOpened() {
        const QString project = path(QStringLiteral("three.rorizo2"));
        writeProject(project, 3);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(showAtFirstStart(m));
        QCOMPARE(m.width(), 864);
        QVERIFY(!m.findChild<QTreeWidget*>(QStringLiteral("ListView1")));
        QVERIFY(m.openProjectPath(project));
        QVERIFY(!m.findChild<QTreeWidget*>());

        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        QVERIFY(m.findChild<QTreeWidget*>(QStringLiteral("ListView1")));
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->isVisible());
        QVERIFY(gui::find<QPushButton>(m.listPage(), "ButtonDel")->isVisible());
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->height() > 300);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 3);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(1)->text(0),
                 QStringLiteral("12"));
        // Every column whole, with room for the vertical scroll bar.
        const int bar = gui::find<QTreeWidget>(m.listPage(), "ListView1")
                            ->style()
                            ->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                          gui::find<QTreeWidget>(m.listPage(), "ListView1"));
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->header()->length() + bar <=
                gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport()->width());
        gui::find<QTreeWidget>(m.listPage(), "ListView1")->setFocus();
        gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0)->setSelected(true);
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Delete);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 2);
    }

    // The port box is editable from the start and makes its drop-down list
    // when it first drops down, with a scroll bar where the list is long. The
    // protocol box is a list to choose from, never typed into.
    void editableBoxesListOnDropDown() {
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(showAtFirstStart(m));
        QVERIFY(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->isEditable());
        QVERIFY(gui::find<PortComboBox>(&m, "ComboBoxDownCom")->lineEdit());
        QVERIFY(!gui::find<PortComboBox>(&m, "ComboBoxDownCom")->findChild<QAbstractItemView*>());
        QComboBox* protocol = gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt");
        QVERIFY(!protocol->isEditable());
        QVERIFY(!protocol->lineEdit());
        protocol->showPopup();
        QAbstractItemView* list = protocol->view();
        QVERIFY(list->isVisible());
        QCOMPARE(list->model()->rowCount(), 3);
        protocol->hidePopup();

        // A port box on its own, which nothing refills as it drops down.
        QWidget window;
        auto* box = new PortComboBox(&window);
        for (int i = 0; i < 40; ++i) {
            box->addItem(QStringLiteral("ttyS%1").arg(i));
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!box->findChild<QAbstractItemView*>());
        box->showPopup();
        QVERIFY(box->view()->isVisible());
        QCOMPARE(box->view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(box->view()->model()->rowCount(), 40);
        box->hidePopup();
    }

    // The open dialog starts in the folder last opened from, else Documents
    // where it exists, else the home folder; never in a folder that is gone.
    void dialogFolders() {
        const QString home = QDir::homePath();
        gui::Fixture f;
        TFormMain& m = f.main();
        auto openDialogFolder = [&m] {
            gui::find<QAction>(&m, "NOpen")->trigger();
            return dialogs::test::fileDialogsShown().last().directory;
        };
        QCOMPARE(openDialogFolder(), home);
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        QCOMPARE(openDialogFolder(), home + QStringLiteral("/Documents"));

        const QString work = path(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        writeProject(work + QStringLiteral("/a.rorizo2"), 1);
        dialogs::test::queueFileName(work + QStringLiteral("/a.rorizo2"));
        gui::find<QAction>(&m, "NOpen")->trigger();
        QCOMPARE(m.currentFileName(), work + QStringLiteral("/a.rorizo2"));
        QCOMPARE(openDialogFolder(), work);
        // Save As starts where projects were last opened.
        gui::find<QAction>(&m, "NSaveas")->trigger();
        QCOMPARE(dialogs::test::fileDialogsShown().last().directory, work);

        // The export dialog keeps its own folder.
        const QString exports = path(QStringLiteral("exports"));
        QVERIFY(QDir().mkpath(exports));
        dialogs::test::queueFileName(exports + QStringLiteral("/sheet.xlsx"));
        gui::find<QAction>(&m, "NExport")->trigger();
        QVERIFY(QFileInfo::exists(exports + QStringLiteral("/sheet.xlsx")));
        QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                     .value(QStringLiteral("Folders/Export"))
                     .toString(),
                 exports);

        QVERIFY(QDir(work).removeRecursively());
        QCOMPARE(openDialogFolder(), home + QStringLiteral("/Documents"));
    }
};

DTU_GUI_MAIN(TestDesktop, "1920x1080@1")
#include "tst_desktop.moc"
