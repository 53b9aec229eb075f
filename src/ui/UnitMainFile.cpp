// The file commands: New, Open, Save and Save As (Exit lives with the window).
// CurrentFileName is the file that holds the project on screen; it is shown
// alone as the caption (with " *" behind it while there are unsaved changes)
// and changes only when a file has really been read or written (or named by
// New), so a later Save never lands on a file that failed.

#include "desktop/DesktopState.h"
#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString ProjectFilter = QStringLiteral("DTU 工程文件 (*.rorizo2)");
const QString ProjectSuffix = QStringLiteral("rorizo2");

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

} // namespace

void TFormMain::NNewClick() {
    const QString path = dialogs::getSaveFileName(this, saveOptions(QStringLiteral("新建文件")));
    if (path.isEmpty()) {
        return;
    }
    desktop::rememberFolderOf(desktop::Folder::Save, path);
    // New only names the file: nothing is written or cleared until Save, so
    // nothing is lost and nothing is asked; what is on screen is now unsaved
    // under the new name.
    Proj->setCurrentFileName(path);
    Settings.UartWord = DeviceSettings::InitialUartWord;
    Proj->markModified();
}

void TFormMain::NOpenClick() {
    if (!maybeSaveBeforeDiscard()) {
        return;
    }
    // Projects saved under another extension stay reachable through "all files".
    const dialogs::FileDialogOptions options{QStringLiteral("打开文件"),
                                             ProjectFilter + QStringLiteral(";;所有文件 (*)"),
                                             QString(), openFolder(), false};
    const QString path = dialogs::getOpenFileName(this, options);
    if (path.isEmpty()) {
        return;
    }
    desktop::rememberFolderOf(desktop::Folder::Open, path);
    openProjectPath(path);
}

bool TFormMain::openProjectPath(const QString& chosen) {
    // The caption shows the full path, whichever way the name came in.
    const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    // The reader changes nothing unless the whole file is sound, so on failure
    // the project on screen, its name and its settings stay as they were; on
    // success the project shows the file's settings and the tab follows.
    const ProjectFileResult result = Proj->open(path);
    if (!result) {
        dialogs::error(this, result.error, QStringLiteral("打开文件"));
        return false;
    }
    desktop::addRecentProject(path);
    return true;
}

void TFormMain::NSaveClick() {
    saveProject();
}

void TFormMain::NSaveasClick() {
    saveProjectAs();
}

bool TFormMain::saveProject() {
    Proj->fillSettingsBlock();
    QString path = Proj->currentFileName();
    if (path.isEmpty()) {
        path = dialogs::getSaveFileName(this, saveOptions(QStringLiteral("保存文件为")));
        if (path.isEmpty()) {
            return false;
        }
    }
    const ProjectFileResult result = Proj->save(path);
    if (!result) {
        dialogs::error(this, result.error, QStringLiteral("保存文件"));
        return false;
    }
    noteSaved(path);
    return true;
}

bool TFormMain::saveProjectAs() {
    const QString path = dialogs::getSaveFileName(this, saveOptions(QStringLiteral("另存文件为")));
    if (path.isEmpty()) {
        return false;
    }
    Proj->fillSettingsBlock();
    const ProjectFileResult result = Proj->save(path);
    if (!result) {
        dialogs::error(this, result.error, QStringLiteral("另存文件"));
        return false;
    }
    noteSaved(path);
    return true;
}
