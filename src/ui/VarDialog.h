#pragma once
// The part the two variable dialogs share: the controls, the rules between
// them, and OK with its validation. TFormNew and TFormModify differ only in
// where the record goes (targetSlot), which slot the name test leaves out
// (nameSkipSlot), their start-up state and FormShow.

#include "model/VarTable.h"

#include <QDialog>

class GbkLineEdit;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class VarDialog : public QDialog {
    Q_OBJECT
public:
    // The texts of the refusals; captions and texts are the program's own.
    static const QString AddrRangeText;     // "变量地址超过范围，请修改！"
    static const QString AddrCaption;       // "变量地址错误！"
    static const QString NameEmptyText;     // "变量名称不允许为空，请修改！"
    static const QString NameExistsText;    // "变量名称已经存在，请修改！"
    static const QString NameCaption;       // "变量名称错误！"
    static const QString ConversionCaption; // the application's own error box

    // Whether a typed character may enter the name: ASCII letters, digits and
    // backspace (8) pass, everything else is discarded.
    static bool nameCharPasses(QChar c);

    // The controls, under the names the program gives them (each is also its objectName).
    QGroupBox* GroupBoxPlcAddr = nullptr;
    QLabel* LabelPlcAddr = nullptr;
    QLineEdit* EditPlcAddr = nullptr;
    QGroupBox* GroupBoxRegType = nullptr;
    QComboBox* ComboBoxRegType = nullptr;
    QGroupBox* GroupBoxDataType = nullptr;
    QComboBox* ComboBoxDataType = nullptr;
    QGroupBox* GroupBoxLink = nullptr;
    QLabel* LabelAddr = nullptr;
    QLineEdit* EditAddr = nullptr;
    QLabel* LabelDecimal = nullptr;
    QComboBox* ComboBoxDecimal = nullptr;
    QLabel* LabelAli32Bit = nullptr;
    QComboBox* ComboBoxAli32Bit = nullptr;
    QLabel* LabelVarName = nullptr;
    GbkLineEdit* EditVarName = nullptr;
    QLabel* LabelWrite = nullptr;
    QComboBox* ComboBoxWrite = nullptr;
    QLabel* LabelSafe = nullptr;
    QComboBox* ComboBoxSafe = nullptr;
    QLabel* LabelStore = nullptr;
    QComboBox* ComboBoxStore = nullptr;
    QLabel* LabelUnit = nullptr;
    GbkLineEdit* EditUnit = nullptr;
    QLabel* LabelPeriod = nullptr;
    GbkLineEdit* EditPeriod = nullptr;
    QLabel* LabelMinute = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;

public slots:
    // Show event: each dialog's own start (see the subclasses).
    virtual void FormShow() = 0;
    // Change events of the three lists, raised by the user's choice only.
    void ComboBoxRegTypeChange();
    void ComboBoxDataTypeChange();
    void ComboBoxStoreChange();
    void ButtonOkClick();
    void ButtonCancelClick();

protected:
    VarDialog(VarTable& table, QWidget* parent);

    // The slot that OK writes, and the slot left out of the name test (-1: none).
    virtual int targetSlot() const = 0;
    virtual int nameSkipSlot() const = 0;

    // The four rules between the controls, each from the lists' chosen indices.
    void applyRule1();
    void applyRule2();
    void applyRule3();
    void applyRule4();

    // Key-press filter of the name edit; true when the key is discarded.
    bool EditVarNameKeyPress(QKeyEvent* event);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    VarTable& Vars;

private:
    void buildControls();
};
