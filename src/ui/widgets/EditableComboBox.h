#pragma once
// An editable combo box whose drop-down list is made when it first drops down.
// QComboBox::setEditable(true) makes the list view and its popup frame at once
// (for styles that drop the list down as a popup); the window would pay for
// it at start though most sessions never open it.
// A screen reader reads it as ListComboBox (AccessibleNames.h) is read, its
// edit named as the box.

#include <QComboBox>

class EditableComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit EditableComboBox(QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;
};
