#include "ui/UnitNew.h"

#include <QComboBox>

TFormNew::TFormNew(VarTable& table, QWidget* parent) : VarDialog(table, parent) {
    setObjectName(QStringLiteral("FormNew"));
    setWindowTitle(QStringLiteral("新建变量"));
    ComboBoxDataType_->setEnabled(false); // 0X at start-up (rule 1)
}

void TFormNew::FormShow() {
    // Nothing else: the dialog opens as it was last closed.
    vars_.VarDialogConfirmed = 0;
}

int TFormNew::targetSlot() const {
    return vars_.VarCount; // the first free slot; the add command counts it
}

int TFormNew::nameSkipSlot() const {
    return -1;
}
