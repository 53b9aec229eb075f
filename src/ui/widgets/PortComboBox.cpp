#include "ui/widgets/PortComboBox.h"

#include <QLineEdit>

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void PortComboBox::showPopup() {
    emit aboutToDropDown();
    QComboBox::showPopup();
}
