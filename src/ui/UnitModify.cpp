#include "ui/UnitModify.h"

#include "ui/widgets/GbkLineEdit.h"

#include <QComboBox>
#include <QLineEdit>

TFormModify::TFormModify(VarTable& table, QWidget* parent) : VarDialog(table, parent) {
    setObjectName(QStringLiteral("FormModify"));
    setWindowTitle(QStringLiteral("修改变量"));
    ComboBoxDataType_->setEnabled(true); // set again on every show
}

void TFormModify::FormShow() {
    vars_.VarDialogConfirmed = 0;
    const int slot = vars_.CurrentVarIndex;
    if (slot < 0 || slot >= VarTable::Slots) {
        return; // the edit command opens the dialog only on a chosen row
    }
    const VarRecord& r = vars_[slot];
    EditPlcAddr_->setText(QString::number(r.PlcAddr()));
    // A byte beyond a list's items (a file may bring one) leaves that list with
    // no chosen item, as on the original platform.
    ComboBoxRegType_->setCurrentIndex(r.RegType());
    ComboBoxDataType_->setCurrentIndex(r.DataType());
    EditAddr_->setText(QString::number(r.Addr()));
    ComboBoxDecimal_->setCurrentIndex(r.Decimal());
    ComboBoxAli32Bit_->setCurrentIndex(r.Ali32Bit());
    // The texts go in as they stand: a name that a project file brought with
    // other characters, or a text beyond its limit, is shown whole, can be
    // shortened key by key, and OK without changes keeps its bytes.
    EditVarName_->setText(r.varNameText());
    ComboBoxWrite_->setCurrentIndex(r.Access());
    ComboBoxSafe_->setCurrentIndex(r.Safe());
    ComboBoxStore_->setCurrentIndex(r.Store());
    EditPeriod_->setEnabled(r.Store() != 0);
    EditUnit_->setText(r.unitText());
    EditPeriod_->setText(r.periodText());
    applyRule1();
    applyRule2();
    applyRule3();
}

int TFormModify::targetSlot() const {
    return vars_.CurrentVarIndex;
}

int TFormModify::nameSkipSlot() const {
    return vars_.CurrentVarIndex;
}
