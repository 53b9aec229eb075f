#pragma once
// Screen readers on Linux hear a combo box by the item it shows ("9600",
// "NONE"), which says nothing about what the box is. Once installed, a combo box
// that carries an accessible name is read by that name, with the shown item as
// its value; boxes without one keep the toolkit's own behaviour.

void installAccessibleNames();

#include <QComboBox>

// A plain (not editable) list box. The toolkit's own reader answers for every
// object whose class is exactly QComboBox before an installed one is asked, so
// a list box that is to be read by its name is of this class.
class ListComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};
