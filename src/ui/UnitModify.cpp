#include "ui/UnitModify.h"

#include "ui/widgets/GbkLineEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

// Puts a stored text into its edit as it stands. The edit's validator filters
// what the user types and pastes; a name that a project file brought with other
// characters, or a text beyond its limit, is still shown whole, so that OK
// without changes writes back the same bytes.
static void setStoredText(QLineEdit* edit, const QString& text) {
    const QValidator* validator = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(validator);
}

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
    setStoredText(EditVarName, r.varNameText());
    ComboBoxWrite->setCurrentIndex(r.Access());
    ComboBoxSafe->setCurrentIndex(r.Safe());
    ComboBoxStore->setCurrentIndex(r.Store());
    EditPeriod->setEnabled(r.Store() != 0);
    setStoredText(EditUnit, r.unitText());
    setStoredText(EditPeriod, r.periodText());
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
