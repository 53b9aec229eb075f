#pragma once
// An editable combo box whose drop-down list is made when it first drops down.
// QComboBox::setEditable(true) makes the list view and its popup frame at once
// (for styles that drop the list down as a popup); a window with two such
// boxes pays for both at start though most sessions never open them.

#include <QComboBox>

class EditableComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit EditableComboBox(QWidget* parent = nullptr);
    void showPopup() override;
};
