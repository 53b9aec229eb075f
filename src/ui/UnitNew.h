#pragma once
// TFormNew: the new-variable dialog ("新建变量"). Writes slot VarCount on OK and
// keeps its entries from one use to the next.

#include "ui/VarDialog.h"

class TFormNew : public VarDialog {
    Q_OBJECT
public:
    explicit TFormNew(VarTable& table, QWidget* parent = nullptr);

public slots:
    void FormShow() override;

protected:
    int targetSlot() const override;
    int nameSkipSlot() const override;
};
