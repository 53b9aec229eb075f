#pragma once
// TFormMain: the main window, a view of the project document (the variable
// table, the settings, the current file name, the modified state and the undo
// stack; see project/Project.h) and of the device session. Both are handed in by
// whoever runs the program; the window owns neither. The window makes its
// controls, menus and tabs, shows the project's file name and modified state in
// its caption, and wires the classes that each do one job with them (ui/window/):
// the file commands, the device commands, the log panel, the variable list's
// commands, the table sheet and the cloud export, and its memory on the
// desktop. Tests find its controls by their objectName.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"

#include <QMainWindow>
#include <QStringList>

class CloudExport;
class CommLink;
class PortComboBox;
class QAction;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QStatusBar;
class QTextEdit;
class QVBoxLayout;
class DesktopMemory;
class DeviceCommands;
class DeviceSession;
class FileCommands;
class ListCommands;
class LogPanel;
class Project;
class QTabWidget;
class QWidget;
class SerialLink;
class SettingsTab;
class TableCommands;
class TFormModify;
class TFormNew;
class Waiter;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    static QString mainCaption();
    // The client width the window opens with, unless the list's columns need more.
    static constexpr int DefaultWidth = 859;
    // The client height under the menu bar it opens with, unless the settings
    // fields need more.
    static constexpr int DefaultHeight = 587;

    TFormMain(Project& project, DeviceSession& session, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The variable dialogs, made at the first call, parented to this window so
    // that they are centred on it and die with it.
    TFormNew* formNew();
    TFormModify* formModify();

    // State, for the dialogs and for tests; all of it lives in the project and
    // the session.
    Project& project() { return project_; }
    VarTable& varTable();
    DeviceSettings& deviceSettings();
    const QString& currentFileName() const;
    // The system names of the rows of the port list.
    const QStringList& portNames() const;

    // The serial link in use (the real one unless a test put another in place),
    // and the waiter of the exchanges.
    CommLink& link();
    SerialLink& serialLink();
    void setLinkForTest(CommLink* link);
    void setWaiterForTest(Waiter* waiter);
    Waiter& waiter();
    // A command is talking to the unit.
    bool busy() const;
    // The serial link, the exchanges and the communication log.
    DeviceSession& deviceSession() { return session_; }

    // The settings fields of the settings tab, a view of the project's settings.
    SettingsTab* settingsTab() const { return SettingsView_; }

    // The list page ("变量管理") with its controls made: they are otherwise made
    // when the page is first shown or a control of it is first used, so a test
    // that finds them by name asks for the page first.
    QWidget* listPage();
    // Rebuilds every row of the list from the table (after the table was
    // changed behind the project's back, as tests do).
    void rebuildVarList();

    // Save; true when the file was written.
    bool saveProject();
    // Opens the project file at `path` into the window: the one way in for
    // "打开" after its dialog, the command line, a dropped file and the recent
    // list. A file that cannot be read is reported and changes nothing.
    bool openProjectPath(const QString& path);

    // The desktop's memory of this window (window place, last port): put back
    // before the first show, kept when the window closes.
    void restoreDesktopState();
    // Refills "最近打开" from the settings file (each time "文件" opens).
    void rebuildRecentMenu();

private:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    QWidget* buildSettingsTab();
    void buildDeviceStrip(QVBoxLayout* column);
    void buildPortBand();
    void startDeviceCommands();
    void buildMenu();
    void updateCaption();
    void warnIgnoredSettings();
    void tieStepLabels();
    void fitMinimumToScreen();

    // Handlers of the shell, named after their controls.
    void PageControl1Change();
    void N4Click();
    // 生产 → 生产工位…: the station's setup, then its window.
    void NProductionStationClick();

    Project& project_;
    DeviceSession& session_;

    // Controls, named as the system names them (their objectName without the
    // underscore). The list page's and the log panel's belong to their classes.
    QTabWidget* PageControl1_ = nullptr;
    QWidget* TabSheet1_ = nullptr;
    QWidget* TabSheet3_ = nullptr;
    SettingsTab* SettingsView_ = nullptr;
    QLabel* Label9_ = nullptr;
    PortComboBox* ComboBoxDownCom_ = nullptr;
    QPushButton* ButtonOpen_ = nullptr;
    QPushButton* ButtonReadVer_ = nullptr;
    QPushButton* ButtonReadStrong_ = nullptr;
    QPushButton* Button1_ = nullptr;
    QPushButton* ButtonDownload_ = nullptr;
    QPushButton* Button2_ = nullptr;
    QCheckBox* CheckBoxFastDownload_ = nullptr;
    QLabel* Label10_ = nullptr;
    QLabel* Label11_ = nullptr;
    QLabel* Label12_ = nullptr;
    QLabel* Label13_ = nullptr;
    QProgressBar* ProgressBar1_ = nullptr;
    QTextEdit* RichEdit1_ = nullptr;
    QPushButton* ButtonLog_ = nullptr;
    QStatusBar* StatusBar1_ = nullptr;

    // The menu bar's items.
    QAction* N1_ = nullptr;
    QAction* NNew_ = nullptr;
    QAction* NOpen_ = nullptr;
    QAction* NSave_ = nullptr;
    QAction* NSaveas_ = nullptr;
    QAction* NRecent_ = nullptr; // the "最近打开" submenu
    QAction* NExport_ = nullptr;
    QAction* NImportTable_ = nullptr;
    QAction* NExportTable_ = nullptr;
    QAction* NExit_ = nullptr;
    QAction* N2_ = nullptr;
    QAction* N3_ = nullptr;
    QAction* excel2_ = nullptr;
    QAction* N4_ = nullptr;
    QAction* NProduction_ = nullptr; // the "生产" menu
    QAction* NProductionStation_ = nullptr;
    QMenu* RecentMenu_ = nullptr;

    // The window's jobs, each over the controls it drives.
    FileCommands* files_ = nullptr;
    DeviceCommands* device_ = nullptr;
    LogPanel* log_ = nullptr;
    ListCommands* list_ = nullptr;
    TableCommands* table_ = nullptr;
    CloudExport* cloud_ = nullptr;
    DesktopMemory* desktop_ = nullptr;
};
