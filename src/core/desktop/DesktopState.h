#pragma once
// What the desktop program remembers between runs, in the program's settings
// file (the same file as the installation's defaults): the recent projects, the
// window's place, the last port and the folders the file dialogs last used.
// Each kind of state has a group of its own. The rules (list order, cap, where a
// window may stand, which folder a dialog starts in) are plain functions, so
// they are tested without a window or a settings file.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace desktop {

// --- recent projects ("Recent" group) -------------------------------------

inline constexpr int RecentCap = 8;

// The list with `path` at the front, any earlier mention of the same file
// dropped, cut to `cap` entries.
QStringList withRecent(QStringList list, const QString& path, int cap = RecentCap);
// The list without any mention of the file.
QStringList withoutRecent(QStringList list, const QString& path);

// Newest first, at most RecentCap entries.
QStringList recentProjects();
void addRecentProject(const QString& path);
void removeRecentProject(const QString& path);
void clearRecentProjects();

// --- the port last used ("Port" group) ------------------------------------

QString lastPort();
void setLastPort(const QString& name);

// --- dialog folders ("Folders" group) -------------------------------------

enum class Folder { Open, Save, Export };

// The folder remembered for a dialog, empty when none was.
QString rememberedFolder(Folder which);
// Remembers the folder that holds `filePath`.
void rememberFolderOf(Folder which, const QString& filePath);

// The first of the three that is an existing folder; `home` when none is.
// A dialog given a folder that does not exist would take its name for a file
// name, so only existing folders are ever handed on.
QString firstExistingFolder(const QString& remembered, const QString& documents,
                            const QString& home);
// Where a dialog starts: its remembered folder, else (for the project
// dialogs, the other project dialog's folder), else Documents where it exists,
// else the home folder.
QString startFolder(Folder which);

// --- the main window's place ("Window" group) -----------------------------

struct WindowPlacement {
    QRect frame;  // the outer rectangle, title bar and borders included
    QSize client; // the size inside the frame
    bool maximized = false;
    bool isValid() const { return frame.isValid() && client.isValid(); }
};

WindowPlacement windowPlacement();
void setWindowPlacement(const WindowPlacement& placement);

// Where a window whose outer rectangle was `frame` may stand on screens whose
// available areas are `screens` (the primary one first): on the screen it
// overlaps most, or the primary one when it overlaps none, no larger than that
// screen and wholly inside it.
QRect keepOnScreen(const QRect& frame, const QList<QRect>& screens);
// A rectangle of `size` (cut to the screen) centred on `screen`.
QRect centredOn(const QSize& size, const QRect& screen);

} // namespace desktop
