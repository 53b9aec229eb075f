#pragma once
// The part the two variable dialogs share: the controls, the rules between
// them, and OK with its validation. TFormNew and TFormModify differ only in
// where the record goes (targetSlot), which slot the name test leaves out
// (nameSkipSlot), their start-up state and FormShow.

#include "model/VarEntry.h"
#include "model/VarTable.h"

#include <QDialog>

class GbkLineEdit;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class VarDialog : public QDialog {
    Q_OBJECT
public:
    // The texts of the refusals (the rules live with the record's other rules).
    static inline const QString& AddrRangeText = varentry::AddrRangeText;
    static inline const QString& AddrCaption = varentry::AddrCaption;
    static inline const QString& PlcAddrRangeText = varentry::PlcAddrRangeText;
    static inline const QString& PlcAddrCaption = varentry::PlcAddrCaption;
    static inline const QString& NameEmptyText = varentry::NameEmptyText;
    static inline const QString& NameExistsText = varentry::NameExistsText;
    static inline const QString& NameCaption = varentry::NameCaption;

    // Whether a typed character may enter the name: ASCII letters, digits and
    // backspace (8) pass, everything else is discarded.
    static bool nameCharPasses(QChar c);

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
    // Whether a text that still reads as the slot's bytes keeps those bytes on OK.
    virtual bool keepsUnchangedTexts() const { return false; }

    // The four rules between the controls, each from the lists' chosen indices.
    void applyRule1();
    void applyRule2();
    void applyRule3();
    void applyRule4();

    // Key-press filter of the name edit; true when the key is discarded.
    bool EditVarNameKeyPress(QKeyEvent* event);

    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    VarTable& vars_;

    // The controls; each member is its objectName followed by "_".
    QGroupBox* GroupBoxPlcAddr_ = nullptr;
    QLabel* LabelPlcAddr_ = nullptr;
    QLineEdit* EditPlcAddr_ = nullptr;
    QGroupBox* GroupBoxRegType_ = nullptr;
    QComboBox* ComboBoxRegType_ = nullptr;
    QGroupBox* GroupBoxDataType_ = nullptr;
    QComboBox* ComboBoxDataType_ = nullptr;
    QGroupBox* GroupBoxLink_ = nullptr;
    QLabel* LabelAddr_ = nullptr;
    QLineEdit* EditAddr_ = nullptr;
    QLabel* LabelDecimal_ = nullptr;
    QComboBox* ComboBoxDecimal_ = nullptr;
    QLabel* LabelAli32Bit_ = nullptr;
    QComboBox* ComboBoxAli32Bit_ = nullptr;
    QLabel* LabelVarName_ = nullptr;
    GbkLineEdit* EditVarName_ = nullptr;
    QLabel* LabelWrite_ = nullptr;
    QComboBox* ComboBoxWrite_ = nullptr;
    QLabel* LabelSafe_ = nullptr;
    QComboBox* ComboBoxSafe_ = nullptr;
    QLabel* LabelStore_ = nullptr;
    QComboBox* ComboBoxStore_ = nullptr;
    QLabel* LabelUnit_ = nullptr;
    GbkLineEdit* EditUnit_ = nullptr;
    QLabel* LabelPeriod_ = nullptr;
    GbkLineEdit* EditPeriod_ = nullptr;
    QLabel* LabelMinute_ = nullptr;
    // Everything but the two buttons, scrolled where the screen is too small
    // for it (a large font): 确定 and 取消 stay in view below it.
    QScrollArea* ScrollBoxForm_ = nullptr;
    QPushButton* ButtonOk_ = nullptr;
    QPushButton* ButtonCancel_ = nullptr;

private:
    void buildControls();
    // The controls, made in the order of the tab chain, and their places.
    void createControls();
    void layOutControls();
    // The size the form asks for, within the screen the dialog opens on.
    void fitToScreen();
    // Puts the cursor into the entry a refusal is about, scrolled into view.
    void focusField(VarEntryField field);
};
