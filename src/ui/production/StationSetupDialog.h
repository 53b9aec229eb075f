#pragma once
// The station's setup, done once per station by the engineer and remembered
// under the station's name: the project, the ledger, the download's options,
// the slots with their ports by stable name, and the labels.

#include "production/StationSetup.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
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

    QComboBox* ComboStation = nullptr;
    QLineEdit* EditProject = nullptr;
    QLineEdit* EditLedger = nullptr;
    QCheckBox* CheckEnterConfig = nullptr;
    QCheckBox* CheckReboot = nullptr;
    QCheckBox* CheckFast = nullptr;
    QCheckBox* CheckAutoStart = nullptr;
    QSpinBox* SpinFreeWarning = nullptr;
    QSpinBox* SpinSlots = nullptr;
    QList<QComboBox*> ComboPorts;
    QList<QLabel*> LabelSlots;
    QGroupBox* GroupLabel = nullptr;
    QDoubleSpinBox* SpinLabelWidth = nullptr;
    QDoubleSpinBox* SpinLabelHeight = nullptr;
    QLineEdit* EditLabelTemplate = nullptr;
    QComboBox* ComboPrinter = nullptr;
    QLineEdit* EditPdfFolder = nullptr;
    QLabel* LabelError = nullptr;

    void accept() override;

private:
    void showSlotCount(int n);
};
