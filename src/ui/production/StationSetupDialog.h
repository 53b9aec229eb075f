#pragma once
// The station's setup, done once per station by the engineer and remembered
// under the station's name: the project, the ledger, the download's options,
// the slots with their ports by stable name, and the labels.

#include "production/StationSetup.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QGroupBox;
class QLabel;

class StationSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit StationSetupDialog(const production::StationSetup& setup, QWidget* parent = nullptr);

    // The setup as the controls hold it.
    production::StationSetup setup() const;
    void showSetup(const production::StationSetup& setup);

    // Checks the setup and says what is wrong in the dialog; the caller
    // remembers the setup once the station opened with it.
    void accept() override;

private:
    // The controls; each member is its objectName followed by "_".
    QComboBox* ComboStation_ = nullptr;
    QLineEdit* EditProject_ = nullptr;
    QLineEdit* EditLedger_ = nullptr;
    QCheckBox* CheckSameIdentity_ = nullptr;
    QCheckBox* CheckEnterConfig_ = nullptr;
    QCheckBox* CheckReboot_ = nullptr;
    QCheckBox* CheckFast_ = nullptr;
    QCheckBox* CheckAutoStart_ = nullptr;
    QSpinBox* SpinFreeWarning_ = nullptr;
    QSpinBox* SpinLooseRetries_ = nullptr;
    QLineEdit* EditResultCommand_ = nullptr;
    QComboBox* ComboScan_ = nullptr;
    QLineEdit* EditNewPin_ = nullptr;
    QCheckBox* CheckNoPin_ = nullptr;
    QString pinHash_; // the PIN as set before, kept unless a new one is typed
    QString lastOperator_;
    QSpinBox* SpinSlots_ = nullptr;
    QList<QComboBox*> comboPorts_;
    QList<QLabel*> labelSlots_;
    QGroupBox* GroupLabel_ = nullptr;
    QDoubleSpinBox* SpinLabelWidth_ = nullptr;
    QDoubleSpinBox* SpinLabelHeight_ = nullptr;
    QLineEdit* EditLabelTemplate_ = nullptr;
    QComboBox* ComboPrinter_ = nullptr;
    QLineEdit* EditPdfFolder_ = nullptr;
    QLabel* LabelError_ = nullptr;
    QCheckBox* CheckFailureSound_ = nullptr;
    QLabel* LabelIdentify_ = nullptr;

    // The dialog's parts, top to bottom.
    void buildFileRows(QFormLayout* form);
    void buildDownloadRows(QFormLayout* form);
    QWidget* buildSlots();
    QWidget* buildLabelGroup();
    void showSlotCount(int n);
    // 插入设备以识别: waits for an adapter plugged in now and names its port.
    void identifyPort();
    void printTestLabel();
};
