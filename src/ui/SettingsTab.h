#pragma once
// The settings fields of the "通讯设置及下载" tab: the PLC side and the cloud side.
// A view of the project's settings form, with one way in and one way out:
// - in: what the user does to a control (types, chooses, ticks, steps) calls
//   that setting's Project setter, which applies the rule, pushes the undo step
//   and tells the views; a change made from code is no edit and reaches nothing;
// - out: ShowSettings, run whenever the project's settings change (an edit, an
//   undo, a file opened), sets every widget that differs from the form.
// Nothing here holds a value the project does not. Tests find the controls by
// their objectName, which is the control's name in the system.

#include "model/SettingText.h"

#include <QList>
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

    // Project -> widgets: every widget that differs from the project is set.
    void ShowSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPanel(const QList<SettingText>& texts);
    GbkLineEdit* fieldEdit(SettingText which);
    // Ties each control's user signal to its setter.
    void watch();
    // A text typed into a field; one its field cannot take shows the
    // project's text again.
    void textEdited(SettingText which);

    GbkLineEdit* edit(SettingText which) const { return edits_[int(which)]; }

    Project& project_;
    // The text fields in SettingText order (EditHartStepMQTT ... EditPswZTY).
    GbkLineEdit* edits_[SettingTextCount] = {};

    // The controls, named as the system names them (their objectName without
    // the underscore).
    QGroupBox* GroupBoxComSet_ = nullptr;
    QComboBox* ComboBoxBaud_ = nullptr;
    QComboBox* ComboBoxBits_ = nullptr;
    QComboBox* ComboBoxCheck_ = nullptr;
    QComboBox* ComboBoxStop_ = nullptr;
    NumericEdit* RzSpinEditComInt_ = nullptr;
    NumericEdit* RzSpinEditIInt_ = nullptr;
    QGroupBox* GroupBox1_ = nullptr;
    QComboBox* ComboBoxNetChOneNETProt_ = nullptr;
    QWidget* PanelMQTT_ = nullptr;
    QWidget* PanelTCP_ = nullptr;
    QWidget* PanelZTY_ = nullptr;
    QCheckBox* CheckBox1_ = nullptr;
    SpinEdit* RzSpinEdit1_ = nullptr;
};
