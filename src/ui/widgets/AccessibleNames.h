#pragma once
// Screen readers on Linux hear a combo box by the item it shows ("9600",
// "NONE"), which says nothing about what the box is. Once installed, our own
// combo box classes (ListComboBox, EditableComboBox and those built on them)
// are read by their accessible name, with the shown item as the value; without
// a name they read as the toolkit reads them. Install before the boxes are made.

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
