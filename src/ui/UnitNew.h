#pragma once
// TFormNew: the new-variable dialog ("新建变量"). Writes slot VarCount on OK.

#include "ui/VarDialog.h"

class TFormNew : public VarDialog {
    Q_OBJECT
public:
    explicit TFormNew(VarTable& table, QWidget* parent = nullptr);
};
