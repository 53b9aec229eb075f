#pragma once
// TFormModify: the edit dialog ("修改变量"). Loads and rewrites slot
// CurrentVarIndex; its own name is no duplicate.

#include "ui/VarDialog.h"

class TFormModify : public VarDialog {
    Q_OBJECT
public:
    explicit TFormModify(VarTable& table, QWidget* parent = nullptr);

public slots:
    void FormShow() override;

protected:
    int targetSlot() const override;
    int nameSkipSlot() const override;
    bool keepsUnchangedTexts() const override { return true; }
};
