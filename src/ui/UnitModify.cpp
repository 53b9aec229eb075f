#include "ui/UnitModify.h"

#include "ui/widgets/GbkLineEdit.h"

#include <QComboBox>
#include <QLineEdit>

TFormModify::TFormModify(VarTable& table, QWidget* parent) : VarDialog(table, parent) {
    setObjectName(QStringLiteral("FormModify"));
    setWindowTitle(QStringLiteral("修改变量"));
    ComboBoxDataType->setEnabled(true); // set again on every show
}

void TFormModify::FormShow() {
    Vars.VarDialogConfirmed = 0;
    const int slot = Vars.CurrentVarIndex;
    if (slot < 0 || slot >= VarTable::Slots) {
        return; // the edit command opens the dialog only on a chosen row
    }
    const VarRecord& r = Vars[slot];
    EditPlcAddr->setText(QString::number(r.PlcAddr()));
    // A byte beyond a list's items (a file may bring one) leaves that list with
    // no chosen item, as on the original platform.
    ComboBoxRegType->setCurrentIndex(r.RegType());
    ComboBoxDataType->setCurrentIndex(r.DataType());
    EditAddr->setText(QString::number(r.Addr()));
    ComboBoxDecimal->setCurrentIndex(r.Decimal());
    ComboBoxAli32Bit->setCurrentIndex(r.Ali32Bit());
    // The texts go in as they stand: a name that a project file brought with
    // other characters, or a text beyond its limit, is shown whole, can be
    // shortened key by key, and OK without changes keeps its bytes.
    EditVarName->setText(r.varNameText());
    ComboBoxWrite->setCurrentIndex(r.Access());
    ComboBoxSafe->setCurrentIndex(r.Safe());
    ComboBoxStore->setCurrentIndex(r.Store());
    EditPeriod->setEnabled(r.Store() != 0);
    EditUnit->setText(r.unitText());
    EditPeriod->setText(r.periodText());
    applyRule1();
    applyRule2();
    applyRule3();
}

int TFormModify::targetSlot() const {
    return Vars.CurrentVarIndex;
}

int TFormModify::nameSkipSlot() const {
    return Vars.CurrentVarIndex;
}
