#pragma once
// The settings fields of the "通讯设置及下载" tab: the PLC side and the cloud side.
// A view of the project's settings form: every edit is written through the
// project at once (GatherSettings: widgets -> project) and the widgets are
// redrawn whenever the project's settings change (ShowSettings: project ->
// widgets). Nothing here holds a value the project does not.

#include "model/SettingText.h"

#include <QWidget>

class Project;
class QCheckBox;
class QComboBox;
class QGroupBox;
class GbkLineEdit;
class NumericEdit;
class SpinEdit;

class SettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTab(Project& project, QWidget* parent = nullptr);

    // Widgets -> project: the widget that changed, written into the project's
    // settings under the rule that belongs to it. A text its field cannot take
    // is put back to the project's.
    void GatherSettings(QObject* changed);
    // Project -> widgets: every widget that differs from the project is set,
    // without counting as a change by the user.
    void ShowSettings();

    GbkLineEdit* textEdit(SettingText which) const { return Edits[int(which)]; }

    // The controls, named as the system names them (also their objectName).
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

private:
    QWidget* buildPanel(const QList<SettingText>& texts);
    GbkLineEdit* fieldEdit(SettingText which);
    void watch();
    // A change the user made (typed, clicked, chose): the project is modified.
    void userChanged();

    Project& Proj;
    GbkLineEdit* Edits[SettingTextCount] = {};
    // Set while the widgets are redrawn from the project: their change signals
    // are not edits by the user.
    bool Showing = false;
};
