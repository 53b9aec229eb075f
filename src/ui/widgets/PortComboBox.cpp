#include "ui/widgets/PortComboBox.h"

PortComboBox::PortComboBox(QWidget* parent) : EditableComboBox(parent) {
    setInsertPolicy(QComboBox::NoInsert);
}

void PortComboBox::showPopup() {
    emit aboutToDropDown();
    EditableComboBox::showPopup();
}
