#pragma once
// The file commands of the main window: New, Open, Save, Save As, the recent
// projects, a project file dropped on the window, and the question before
// unsaved changes are discarded. The project's current file name is the file
// that holds the project on screen; it changes only when a file has really been
// read or written (or named by New), so a later Save never lands on a file that
// failed.

#include <QObject>
#include <QString>

class DeviceSession;
class Project;
class QMenu;
class QMimeData;
class QWidget;

class FileCommands : public QObject {
public:
    // `RecentMenu` is the "最近打开" submenu, refilled each time it may show.
    // Nothing opens while `session` talks to the unit.
    FileCommands(Project& project, const DeviceSession& session, QWidget* window,
                 QMenu* RecentMenu);

    // Handlers, named after their menu items.
    void NNewClick();
    void NOpenClick();
    void NSaveClick();
    void NSaveasClick();

    // Save and Save As; true when the file was written.
    bool saveProject();
    bool saveProjectAs();

    // Opens the project file at `path` into the window: the one way in for
    // "打开" after its dialog, the command line, a dropped file and the recent
    // list. A file that cannot be read is reported and changes nothing.
    bool openProjectPath(const QString& path);

    // Asks "当前项目尚未保存，是否保存？" when the project holds unsaved changes,
    // before anything discards them (closing, opening another project). True
    // when the caller may go on: nothing to save, saved, or the user chose not
    // to save. False when the user cancelled or the save failed.
    bool maybeSaveBeforeDiscard();

    // Refills "最近打开" from the settings file.
    void rebuildRecentMenu();
    // Opens a project of the recent list; a file that is gone leaves the list.
    void openRecentProject(const QString& path);

    // A drag over the window: whether it carries one project file to open.
    bool acceptsDrop(const QMimeData* mime) const;
    // Opens the dropped project once the drop has been answered; true when the
    // drop was taken.
    bool drop(const QMimeData* mime);

private:
    // Writes the project to `path`; a failure is said under `title`.
    bool saveTo(const QString& path, const QString& title);

    Project& project_;
    const DeviceSession& session_;
    QWidget* window_;
    QMenu* RecentMenu_;
};
