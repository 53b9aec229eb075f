#pragma once
// The part the two variable dialogs share: controls, rules between them, and
// the validation of OK. (placeholder: the dialogs land with their own change)

#include "model/VarTable.h"

#include <QDialog>

class VarDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { New, Modify };
    VarDialog(VarTable& table, Mode mode, QWidget* parent = nullptr);

protected:
    VarTable& Vars;
    Mode DialogMode;
};
