#pragma once
// The port list: a combo box that also takes a typed port name or device path,
// and tells when it is about to drop its list down so the list can be refilled.

#include "ui/widgets/EditableComboBox.h"

class PortComboBox : public EditableComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);
    void showPopup() override;

signals:
    void aboutToDropDown();
};
