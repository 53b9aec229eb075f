#include "ui/widgets/EditableComboBox.h"

#include "ui/widgets/AccessibleNames.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleOptionComboBox>

EditableComboBox::EditableComboBox(QWidget* parent) : QComboBox(parent) {
    // What setEditable(true) does, less making the list.
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    setLineEdit(edit);
    comboread::follow(this);
}

void EditableComboBox::showPopup() {
    // The list of an editable box scrolls with a bar where it is too long, as
    // setEditable(true) sets it up.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    if (style()->styleHint(QStyle::SH_ComboBox_Popup, &opt, this)) {
        view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    QComboBox::showPopup();
    comboread::popupChanged(this);
}

void EditableComboBox::hidePopup() {
    QComboBox::hidePopup();
    comboread::popupChanged(this);
}
