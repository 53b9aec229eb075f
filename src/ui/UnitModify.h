#pragma once
// TFormModify: the edit dialog ("修改变量"). Loads and rewrites slot CurrentVarIndex.

#include "ui/VarDialog.h"

class TFormModify : public VarDialog {
    Q_OBJECT
public:
    explicit TFormModify(VarTable& table, QWidget* parent = nullptr);
};
