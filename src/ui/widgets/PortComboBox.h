#pragma once
// The port list: a combo box that also takes a typed port name or device path,
// and tells when it is about to drop its list down so the list can be refilled.
// Each row carries its port's system name as its data.

#include "ui/widgets/EditableComboBox.h"

class PortComboBox : public EditableComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);
    // Refills the list (aboutToDropDown) and drops it down. What the box stood
    // for before stays: the chosen port, by its system name, while it is still
    // listed, or the text typed over the list.
    void showPopup() override;

signals:
    void aboutToDropDown();
};
