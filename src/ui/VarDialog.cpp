#include "ui/VarDialog.h"

#include "ui/UnitModify.h"
#include "ui/UnitNew.h"

VarDialog::VarDialog(VarTable& table, Mode mode, QWidget* parent)
    : QDialog(parent), Vars(table), DialogMode(mode) {}

TFormNew::TFormNew(VarTable& table, QWidget* parent) : VarDialog(table, Mode::New, parent) {
    setObjectName(QStringLiteral("FormNew"));
    setWindowTitle(QStringLiteral("新建变量"));
}

TFormModify::TFormModify(VarTable& table, QWidget* parent)
    : VarDialog(table, Mode::Modify, parent) {
    setObjectName(QStringLiteral("FormModify"));
    setWindowTitle(QStringLiteral("修改变量"));
}
