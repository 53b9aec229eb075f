#pragma once
// TFormMain: the main window. It owns the program's state (the variable table,
// the settings block, the current file name, the port list) as plain data and
// passes it by reference to the dialogs and the core. Its handlers read the
// controls, call the core and show the result.

#include "model/DeviceSettings.h"
#include "model/SettingsControls.h"
#include "model/VarTable.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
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
class TFormNew;
class TFormModify;
class CommLink;
class SerialLink;
class Waiter;

class TFormMain : public QMainWindow, public SettingsControls {
    Q_OBJECT
public:
    static QString mainCaption();

    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The two variable dialogs, created after the main window (start-up order).
    void setDialogs(TFormNew* formNew, TFormModify* formModify);

    // State, for the dialogs and for tests.
    VarTable& varTable() { return Vars; }
    DeviceSettings& deviceSettings() { return Settings; }
    const QString& currentFileName() const { return CurrentFileName; }
    const QStringList& portNames() const { return PortNames; }

    // The serial link in use (the real one unless a test put another in place),
    // and the waiter of the exchanges.
    CommLink& link();
    SerialLink& serialLink();
    void setLinkForTest(CommLink* link);
    void setWaiterForTest(Waiter* waiter);
    Waiter& waiter();
    bool busy() const { return Busy; }

    // SettingsControls over the settings tab.
    int comboIndex(SettingCombo which) const override;
    void setComboIndex(SettingCombo which, int index) override;
    QString comboText(SettingCombo which) const override;
    double replyWaitValue() const override;
    void setReplyWaitValue(double v) override;
    double cmdIntervalValue() const override;
    void setCmdIntervalValue(double v) override;
    int uploadTimeValue() const override;
    void setUploadTimeValue(int v) override;
    QString uploadTimeText() const override;
    QString text(SettingText which) const override;
    void setText(SettingText which, const QString& text) override;
    bool regTicked() const override;
    void setRegTicked(bool ticked) override;
    void setRegEditEnabled(bool enabled) override;
    void showPanel(int protocol) override;

    // Handlers, named after their controls and events.
    void PageControl1Change();
    void N4Click();
    void ComboBoxNetChOneNETProtChange();
    void CheckBox1Click();
    void RzSpinEditComIntChange();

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

    // Rebuilds every row of the list from the table (after Open).
    void rebuildVarList();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    QWidget* buildVarTab();
    QWidget* buildSettingsTab();
    QWidget* buildMqttPanel();
    QWidget* buildTcpPanel();
    QWidget* buildZtyPanel();
    GbkLineEdit* textEdit(SettingText which) const;
    QComboBox* combo(SettingCombo which) const;
    void setRow(int row, const VarRecord& record, bool insert);
    void setCaptionToFile();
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
    Qt::Alignment ColumnAlign[11];

public:
    // Controls, named as the system names them (also their objectName).
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLabel* Label9 = nullptr;
    PortComboBox* ComboBoxDownCom = nullptr;
    QPushButton* ButtonOpen = nullptr;

    QTreeWidget* ListView1 = nullptr;
    QPushButton* ButtonNew = nullptr;
    QPushButton* ButtonModify = nullptr;
    QPushButton* ButtonDel = nullptr;

    QGroupBox* GroupBoxComSet = nullptr;
    QComboBox* ComboBoxBaud = nullptr;
    QComboBox* ComboBoxBits = nullptr;
    QComboBox* ComboBoxCheck = nullptr;
    QComboBox* ComboBoxStop = nullptr;
    NumericEdit* RzSpinEditComInt = nullptr;
    NumericEdit* RzSpinEditIInt = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ComboBoxNetChOneNETProt = nullptr;
    QWidget* PanelMQTT = nullptr;
    QWidget* PanelTCP = nullptr;
    QWidget* PanelZTY = nullptr;
    GbkLineEdit* EditHartStepMQTT = nullptr;
    GbkLineEdit* EditAddrMQTT = nullptr;
    GbkLineEdit* EditPortMQTT = nullptr;
    GbkLineEdit* EditUserMQTT = nullptr;
    GbkLineEdit* EditPswMQTT = nullptr;
    GbkLineEdit* EditGetMesMQTT = nullptr;
    GbkLineEdit* EditSendMesMQTT = nullptr;
    GbkLineEdit* EditClientIDMQTT = nullptr;
    GbkLineEdit* EditGetMesReqMQTT = nullptr;
    GbkLineEdit* EditHartTCP = nullptr;
    GbkLineEdit* EditHartStepTCP = nullptr;
    GbkLineEdit* EditAddrTCP = nullptr;
    GbkLineEdit* EditPortTCP = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    GbkLineEdit* EditREGPagTCP = nullptr;
    GbkLineEdit* EditAddrZTY = nullptr;
    GbkLineEdit* EditPortZTY = nullptr;
    GbkLineEdit* EditDeviceIDZTY = nullptr;
    GbkLineEdit* EditPswZTY = nullptr;
    SpinEdit* RzSpinEdit1 = nullptr;

    QPushButton* ButtonReadVer = nullptr;
    QPushButton* ButtonReadStrong = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QTimer* Timer1 = nullptr;

    QAction* N1 = nullptr;
    QAction* NNew = nullptr;
    QAction* NOpen = nullptr;
    QAction* NSave = nullptr;
    QAction* NSaveas = nullptr;
    QAction* NExport = nullptr;
    QAction* NImportTable = nullptr;
    QAction* NExportTable = nullptr;
    QAction* NExit = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* excel2 = nullptr;
    QAction* N4 = nullptr;

private:
    VarTable Vars;
    DeviceSettings Settings;
    QString CurrentFileName;
    QStringList PortNames;
    QString LastExportName;
    QString LastTableName;

    TFormNew* FormNew = nullptr;
    TFormModify* FormModify = nullptr;

    std::unique_ptr<SerialLink> YbCommDevice1;
    CommLink* TestLink = nullptr;
    std::unique_ptr<Waiter> RealWaiter;
    Waiter* TestWaiter = nullptr;
    bool Busy = false;
    bool CloseRequested = false;
};
