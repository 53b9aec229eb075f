#pragma once
// TFormMain: the main window, a view of the project document (the variable
// table, the settings, the current file name, the modified state and the undo
// stack; see project/Project.h) and of the device session. Both are handed in by
// whoever runs the program; the window owns neither. It keeps the port list
// itself. Its handlers read the project, call the core and show the result.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"
#include "ui/widgets/BuiltOnUse.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAction;
class QMenu;
class Project;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class GbkLineEdit;
class NumericEdit;
class SpinEdit;
class PortComboBox;
class SettingsTab;
class TFormNew;
class TFormModify;
class CommLink;
class SerialLink;
class Waiter;
class DeviceSession;
struct CommLogEntry;
class QDockWidget;
class QPlainTextEdit;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    static QString mainCaption();
    // The client width the window opens with, unless the list's columns need more.
    static constexpr int DefaultWidth = 859;

    TFormMain(Project& project, DeviceSession& session, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The two variable dialogs, created after the main window (start-up order).
    // The variable dialogs, made at the first call, parented to this window so
    // that they are centred on it and die with it.
    TFormNew* formNew();
    TFormModify* formModify();

    // State, for the dialogs and for tests; all of it lives in the project and
    // the session.
    Project& project() { return *Proj; }
    VarTable& varTable() { return Vars; }
    DeviceSettings& deviceSettings() { return Settings; }
    const QString& currentFileName() const;
    const QStringList& portNames() const { return PortNames; }

    // Asks "当前项目尚未保存，是否保存？" when the project holds unsaved changes,
    // before anything discards them (closing, opening another project). True
    // when the caller may go on: nothing to save, saved, or the user chose not
    // to save. False when the user cancelled or the save failed.
    bool maybeSaveBeforeDiscard();

    // The serial link in use (the real one unless a test put another in place),
    // and the waiter of the exchanges.
    CommLink& link();
    SerialLink& serialLink();
    void setLinkForTest(CommLink* link);
    void setWaiterForTest(Waiter* waiter);
    Waiter& waiter();
    bool busy() const;
    // The serial link, the exchanges and the communication log.
    DeviceSession& deviceSession() { return *Session; }

    // The settings fields of the settings tab, a view of the project's settings.
    SettingsTab* settingsTab() const { return SettingsView; }

    // Handlers, named after their controls and events.
    void PageControl1Change();
    void N4Click();
    // 生产 → 生产工位…: the station's setup, then its window.
    void NProductionStationClick();

    void ButtonNewClick();
    void ButtonModifyClick();
    void ButtonDelClick();

    void NNewClick();
    void NOpenClick();
    void NSaveClick();
    void NSaveasClick();
    void NExitClick();
    void NExportClick();
    void NImportTableClick();
    void NExportTableClick();

    void ComboBoxDownComDropDown();
    void ComboBoxDownComChange();
    void ButtonOpenClick();
    void Timer1Timer();
    void Button1Click();
    void ButtonReadVerClick();
    void ButtonReadStrongClick();
    void Button2Click();
    void ButtonDownloadClick();
    // The communication log panel.
    void ButtonLogClick();
    void ButtonLogClearClick();
    void ButtonLogSaveClick();

    // A button's tooltip that names the key of its command: "下载配置 (F7)".
    static QString keyTip(const QString& text, const QAction* action);

    // Rebuilds every row of the list from the table (after Open).
    void rebuildVarList();

    // Save and Save As; true when the file was written.
    bool saveProject();
    bool saveProjectAs();

    // Opens the project file at `path` into the window: the one way in for
    // "打开" after its dialog, the command line, a dropped file and the recent
    // list. A file that cannot be read is reported and changes nothing.
    bool openProjectPath(const QString& path);

    // The desktop's memory of this window (window place, last port): put back
    // before the first show, kept when the window closes.
    void restoreDesktopState();
    void saveDesktopState() const;
    // Refills "最近打开" from the settings file (each time "文件" opens).
    void rebuildRecentMenu();
    // Opens a project of the recent list; a file that is gone leaves the list.
    void openRecentProject(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenu();
    void buildDeviceActions();
    // The list page's controls, made the first time the page is shown or a
    // control of it is used.
    void buildVarTab();
    QWidget* buildSettingsTab();
    void setRow(int row, const VarRecord& record, bool insert);
    void setCaptionToFile();
    // The project as a document of this window: caption, list, undo, user edits.
    void connectProject();
    void buildListActions();
    void attachListActions();
    void updateCaption();
    void updateListActions();
    void showListMenu(const QPoint& pos);
    void fitWidthToColumns();
    void fitHeightToSettings();
    void varRowInserted(int row);
    void varRowRemoved(int row);
    void varRowChanged(int row);
    bool WidthFitted = false;
    // Puts the records of an import into the table, in place of its variables
    // or behind them, and rebuilds the list: the one place an import changes
    // the project.
    void applyImportedVariables(const QList<VarRecord>& records, bool append);
    // Marks the window busy while the unit is talked to: no second command
    // starts, and a close request waits until the command has ended.
public:
    bool beginBusy();
    void endBusy();

private:
    // The log panel and the state of the controls while a command runs.
    void buildLogPanel();
    void buildLogBody();
    void showLogEntry(const CommLogEntry& entry);
    void renderLog();
    void SessionBusyChanged(bool busy);
    void SessionPortLost(const QString& portName);
    bool letThroughDuringWait(QObject* receiver) const;
    QList<QObject*> DisabledDuringCommand;
    QPointer<QWidget> FocusBeforeCommand;

public:
    // Controls, named as the system names them (also their objectName).
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLabel* Label9 = nullptr;
    PortComboBox* ComboBoxDownCom = nullptr;
    QPushButton* ButtonOpen = nullptr;

    BuiltOnUse<QTreeWidget> ListView1{[this] { buildVarTab(); }};
    BuiltOnUse<QPushButton> ButtonNew{[this] { buildVarTab(); }};
    BuiltOnUse<QPushButton> ButtonModify{[this] { buildVarTab(); }};
    BuiltOnUse<QPushButton> ButtonDel{[this] { buildVarTab(); }};

    QPushButton* ButtonReadVer = nullptr;
    QPushButton* ButtonReadStrong = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QCheckBox* CheckBoxFastDownload = nullptr; // acknowledge fast, remembered between runs
    QPushButton* Button2 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QPushButton* ButtonLog = nullptr;
    QDockWidget* DockLog = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QCheckBox* CheckBoxLogHex = nullptr;
    QPushButton* ButtonLogClear = nullptr;
    QPushButton* ButtonLogSave = nullptr;
    QTimer* Timer1 = nullptr;

    QAction* N1 = nullptr;
    QAction* NNew = nullptr;
    QAction* NOpen = nullptr;
    QAction* NSave = nullptr;
    QAction* NSaveas = nullptr;
    QAction* NRecent = nullptr; // the "最近打开" submenu
    QAction* NExport = nullptr;
    QAction* NImportTable = nullptr;
    QAction* NExportTable = nullptr;
    QAction* NExit = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* excel2 = nullptr;
    QAction* N4 = nullptr;
    // The keys of the device steps (F5, F6, F7); in no menu, named in the
    // buttons' tooltips.
    QAction* NOpenPort = nullptr;
    QAction* NEnterConfig = nullptr;
    QAction* NDownload = nullptr;
    QAction* NProduction = nullptr; // the "生产" menu
    QAction* NProductionStation = nullptr;

    // The variable list's context menu and its commands; undo and redo also
    // answer their shortcuts anywhere on the variable tab.
    QMenu* PopupMenuList = nullptr;
    QAction* NListNew = nullptr;
    QAction* NListModify = nullptr;
    QAction* NListDel = nullptr;
    QAction* NUndo = nullptr;
    QAction* NRedo = nullptr;

private:
    Project* Proj = nullptr;
    // The project's table and settings under the names the handlers use.
    VarTable& Vars;
    DeviceSettings& Settings;
    QStringList PortNames;
    QString LastExportName;
    QString LastTableName;

    TFormNew* FormNew = nullptr;
    TFormModify* FormModify = nullptr;
    QMenu* RecentMenu = nullptr;

    DeviceSession* Session = nullptr;
    SettingsTab* SettingsView = nullptr;
    bool CloseRequested = false;
};
