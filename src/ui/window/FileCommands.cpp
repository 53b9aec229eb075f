#include "ui/window/FileCommands.h"

#include "desktop/DesktopState.h"
#include "device/DeviceSession.h"
#include "project/Project.h"
#include "ui/widgets/Dialogs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

const QString ProjectFilter = QStringLiteral("DTU 工程文件 (*.rorizo2)");
const QString ProjectSuffix = QStringLiteral("rorizo2");
const QString SaveQuestion = QStringLiteral("当前项目尚未保存，是否保存？");
enum SaveAnswer { AnswerSave = 0, AnswerDiscard = 1, AnswerCancel = 2 };

// Every saved project gets the extension that the Open dialog lists, even when
// the user typed a name without one. The dialog starts where projects were last
// saved (or opened).
dialogs::FileDialogOptions saveOptions(const QString& title) {
    return {title, ProjectFilter, ProjectSuffix, desktop::startFolder(desktop::Folder::Save), true};
}

// The folder the installer sets up on Windows, where it exists; elsewhere the
// folder last opened from, else the user's documents, else the home folder.
QString openFolder() {
#ifdef Q_OS_WIN
    const QString installed = QStringLiteral("C:\\orelcfg2\\project");
    if (desktop::rememberedFolder(desktop::Folder::Open).isEmpty() && QDir(installed).exists()) {
        return installed;
    }
#endif
    return desktop::startFolder(desktop::Folder::Open);
}

// A project that was written under a name: the save dialogs start in its folder
// next time, and it heads the recent list.
void noteSaved(const QString& path) {
    desktop::rememberFolderOf(desktop::Folder::Save, path);
    desktop::addRecentProject(path);
}

// The one project file among dropped things: a single local file named
// *.rorizo2. Anything else (several files, a folder, a web address) is refused
// at the door rather than half-opened.
QString droppedProject(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) {
        return QString();
    }
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return QString();
    }
    const QString path = urls.constFirst().toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("rorizo2"), Qt::CaseInsensitive) != 0) {
        return QString();
    }
    return path;
}

// A path as a menu shows it: ampersands kept as text, long paths cut in the
// middle so the file name stays readable.
QString menuText(int index, const QString& path, const QFontMetrics& metrics) {
    QString shown = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle,
                                       metrics.averageCharWidth() * 60);
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("&%1 %2").arg(index).arg(shown);
}

} // namespace

FileCommands::FileCommands(Project& project, const DeviceSession& session, QWidget* window,
                           QMenu* RecentMenu)
    : QObject(window), project_(project), session_(session), window_(window),
      RecentMenu_(RecentMenu) {}

// --- New, Open, Save, Save As -----------------------------------------------

void FileCommands::NNewClick() {
    const QString path = dialogs::getSaveFileName(window_, saveOptions(QStringLiteral("新建文件")));
    if (path.isEmpty()) {
        return;
    }
    desktop::rememberFolderOf(desktop::Folder::Save, path);
    // New only names the file: nothing is written or cleared until Save, so
    // nothing is lost and nothing is asked; what is on screen is now unsaved
    // under the new name.
    project_.setCurrentFileName(path);
    project_.deviceSettings().UartWord = DeviceSettings::InitialUartWord;
    project_.markModified();
}

void FileCommands::NOpenClick() {
    if (!maybeSaveBeforeDiscard()) {
        return;
    }
    // Projects saved under another extension stay reachable through "all files".
    const dialogs::FileDialogOptions options{QStringLiteral("打开文件"),
                                             ProjectFilter + QStringLiteral(";;所有文件 (*)"),
                                             QString(), openFolder(), false};
    const QString path = dialogs::getOpenFileName(window_, options);
    if (path.isEmpty()) {
        return;
    }
    desktop::rememberFolderOf(desktop::Folder::Open, path);
    openProjectPath(path);
}

bool FileCommands::openProjectPath(const QString& chosen) {
    // The caption shows the full path, whichever way the name came in.
    const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    // The reader changes nothing unless the whole file is sound, so on failure
    // the project on screen, its name and its settings stay as they were; on
    // success the project shows the file's settings and the tab follows.
    const ProjectFileResult result = project_.open(path);
    if (!result) {
        dialogs::error(window_, result.error, QStringLiteral("打开文件"));
        return false;
    }
    desktop::addRecentProject(path);
    return true;
}

void FileCommands::NSaveClick() {
    saveProject();
}

void FileCommands::NSaveasClick() {
    saveProjectAs();
}

bool FileCommands::saveProject() {
    project_.fillSettingsBlock();
    QString path = project_.currentFileName();
    if (path.isEmpty()) {
        path = dialogs::getSaveFileName(window_, saveOptions(QStringLiteral("保存文件为")));
        if (path.isEmpty()) {
            return false;
        }
    }
    return saveTo(path, QStringLiteral("保存文件"));
}

bool FileCommands::saveProjectAs() {
    const QString path =
        dialogs::getSaveFileName(window_, saveOptions(QStringLiteral("另存文件为")));
    if (path.isEmpty()) {
        return false;
    }
    project_.fillSettingsBlock();
    return saveTo(path, QStringLiteral("另存文件"));
}

bool FileCommands::saveTo(const QString& path, const QString& title) {
    const ProjectFileResult result = project_.save(path);
    if (!result) {
        dialogs::error(window_, result.error, title);
        return false;
    }
    noteSaved(path);
    return true;
}

bool FileCommands::maybeSaveBeforeDiscard() {
    if (!project_.isModified()) {
        return true;
    }
    const int answer =
        dialogs::choose(window_, SaveQuestion, QString(),
                        {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")},
                        AnswerSave, AnswerCancel);
    switch (answer) {
    case AnswerSave:
        return saveProject();
    case AnswerDiscard:
        return true;
    default:
        return false;
    }
}

// --- recent projects ----------------------------------------------------------

void FileCommands::rebuildRecentMenu() {
    RecentMenu_->clear();
    const QStringList recent = desktop::recentProjects();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        QAction* a = RecentMenu_->addAction(menuText(i + 1, path, RecentMenu_->fontMetrics()));
        a->setObjectName(QStringLiteral("NRecent%1").arg(i + 1));
        a->setData(path);
        a->setToolTip(QDir::toNativeSeparators(path));
        connect(a, &QAction::triggered, this, [this, path] { openRecentProject(path); });
    }
    if (!recent.isEmpty()) {
        RecentMenu_->addSeparator();
        QAction* clear = RecentMenu_->addAction(QStringLiteral("清除列表"));
        clear->setObjectName(QStringLiteral("NRecentClear"));
        connect(clear, &QAction::triggered, this, [] { desktop::clearRecentProjects(); });
    }
    RecentMenu_->setToolTipsVisible(true);
    RecentMenu_->menuAction()->setEnabled(!recent.isEmpty());
}

void FileCommands::openRecentProject(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        desktop::removeRecentProject(path);
        rebuildRecentMenu();
        dialogs::message(
            window_,
            QStringLiteral(
                "找不到项目文件“%1”，它可能已被移动、改名或删除。已将它从“最近打开”中移除。")
                .arg(QDir::toNativeSeparators(path)),
            QStringLiteral("最近打开"), dialogs::Icon::Warning);
        return;
    }
    if (maybeSaveBeforeDiscard()) {
        openProjectPath(path);
    }
}

// --- a project dropped on the window -----------------------------------------

bool FileCommands::acceptsDrop(const QMimeData* mime) const {
    // Nothing opens while the unit is being talked to.
    return !session_.busy() && !droppedProject(mime).isEmpty();
}

bool FileCommands::drop(const QMimeData* mime) {
    const QString path = droppedProject(mime);
    if (session_.busy() || path.isEmpty()) {
        return false;
    }
    // Opened once the drop has been answered: a message box shown inside the
    // drop would hold the file manager that the file came from.
    QTimer::singleShot(0, this, [this, path] {
        if (maybeSaveBeforeDiscard()) {
            openProjectPath(path);
        }
    });
    return true;
}
