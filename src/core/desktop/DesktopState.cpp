#include "desktop/DesktopState.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace desktop {
namespace {

// The program's settings file: the one that also holds the installation's
// defaults for the settings tab.
QSettings programSettings() {
    return QSettings(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
}

const QString RecentKey = QStringLiteral("Recent/Projects");
const QString PortKey = QStringLiteral("Port/Last");
const QString FrameKey = QStringLiteral("Window/Frame");
const QString ClientKey = QStringLiteral("Window/Size");
const QString MaximizedKey = QStringLiteral("Window/Maximized");

QString folderKey(Folder which) {
    switch (which) {
    case Folder::Open:
        return QStringLiteral("Folders/Open");
    case Folder::Save:
        return QStringLiteral("Folders/Save");
    case Folder::Export:
        return QStringLiteral("Folders/Export");
    }
    return QString();
}

// One spelling per file, so the same project reached through "a/../b" or a
// relative name is one entry.
QString canonicalName(const QString& path) {
    // A zero character names no file (the system would cut the name there);
    // such an entry of a hand-edited file is dropped, not shown as a project.
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return QString();
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void storeList(const QStringList& list) {
    QSettings s = programSettings();
    if (list.isEmpty()) {
        s.remove(RecentKey);
    } else {
        s.setValue(RecentKey, list);
    }
}

} // namespace

QStringList withRecent(QStringList list, const QString& path, int cap) {
    const QString name = canonicalName(path);
    if (name.isEmpty()) {
        return list;
    }
    list = withoutRecent(std::move(list), name);
    list.prepend(name);
    if (list.size() > cap) {
        list.resize(std::max(cap, 0));
    }
    return list;
}

QStringList withoutRecent(QStringList list, const QString& path) {
    const QString name = canonicalName(path);
    list.removeIf([&name](const QString& entry) { return canonicalName(entry) == name; });
    return list;
}

QStringList recentProjects() {
    QStringList list;
    // Read through the same rules, so a hand-edited file with repeats, empty
    // entries or too many names still gives a sound list.
    const QStringList stored = programSettings().value(RecentKey).toStringList();
    for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
        list = withRecent(list, *it);
    }
    return list;
}

void addRecentProject(const QString& path) {
    // Read again just before writing: another copy of the program may have
    // added its own projects meanwhile.
    storeList(withRecent(recentProjects(), path));
}

void removeRecentProject(const QString& path) {
    storeList(withoutRecent(recentProjects(), path));
}

void clearRecentProjects() {
    storeList({});
}

QString lastPort() {
    return programSettings().value(PortKey).toString();
}

void setLastPort(const QString& name) {
    QSettings s = programSettings();
    if (name.isEmpty()) {
        s.remove(PortKey);
    } else {
        s.setValue(PortKey, name);
    }
}

QString rememberedFolder(Folder which) {
    return programSettings().value(folderKey(which)).toString();
}

void rememberFolderOf(Folder which, const QString& filePath) {
    if (filePath.isEmpty()) {
        return;
    }
    programSettings().setValue(folderKey(which), QFileInfo(canonicalName(filePath)).path());
}

QString firstExistingFolder(const QString& remembered, const QString& documents,
                            const QString& home) {
    for (const QString& folder : {remembered, documents}) {
        if (isFolder(folder)) {
            return folder;
        }
    }
    return home;
}

QString startFolder(Folder which) {
    QString remembered = rememberedFolder(which);
    if (!isFolder(remembered) && which != Folder::Export) {
        // The project dialogs share where projects live.
        remembered = rememberedFolder(which == Folder::Open ? Folder::Save : Folder::Open);
    }
    return firstExistingFolder(remembered,
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                               QDir::homePath());
}

WindowPlacement windowPlacement() {
    const QSettings s = programSettings();
    WindowPlacement p;
    p.frame = s.value(FrameKey).toRect();
    p.client = s.value(ClientKey).toSize();
    p.maximized = s.value(MaximizedKey, false).toBool();
    return p;
}

void setWindowPlacement(const WindowPlacement& p) {
    QSettings s = programSettings();
    s.setValue(FrameKey, p.frame);
    s.setValue(ClientKey, p.client);
    s.setValue(MaximizedKey, p.maximized);
}

QRect keepOnScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty() || !frame.isValid()) {
        return frame;
    }
    QRect target = screens.constFirst();
    qint64 best = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > best) {
            best = area;
            target = screen;
        }
    }
    const int w = std::min(frame.width(), target.width());
    const int h = std::min(frame.height(), target.height());
    const int x = std::clamp(frame.x(), target.left(), target.left() + target.width() - w);
    const int y = std::clamp(frame.y(), target.top(), target.top() + target.height() - h);
    return QRect(x, y, w, h);
}

QRect centredOn(const QSize& size, const QRect& screen) {
    const QSize cut = size.boundedTo(screen.size());
    return QRect(screen.x() + (screen.width() - cut.width()) / 2,
                 screen.y() + (screen.height() - cut.height()) / 2, cut.width(), cut.height());
}

} // namespace desktop
