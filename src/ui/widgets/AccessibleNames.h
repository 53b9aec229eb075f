#pragma once
// Screen readers on Linux hear a combo box by the item it shows ("9600",
// "NONE"), which says nothing about what the box is. Our own combo box classes
// (ListComboBox, EditableComboBox and those built on them) are read by their
// accessible name (the label), with the shown item as the value, the items as
// the children of the list below them (the chosen one selected), and as
// expanded while the list is dropped down; without a name they read as the
// toolkit reads them. The reader is installed when the first such box is made.
// Our main windows (installAccessibleNames) list the control in their menu bar's
// corner among their children, where the toolkit's reader leaves it out.

#include <QComboBox>

void installAccessibleNames();

namespace comboread {
// For the constructor of each of our combo box classes: installs the reader and
// keeps the chosen item selected in the drop-down list, where a screen reader
// looks for the value.
void follow(QComboBox* box);
// After the list dropped down or closed: the list shows the chosen item again
// (arrowing through an open list and closing it chooses nothing), and a screen
// reader hears that the box expanded or collapsed.
void popupChanged(QComboBox* box);
} // namespace comboread

// A plain list box: the user chooses from its items and cannot type into it.
// The toolkit's own reader answers for every object whose class is exactly
// QComboBox, so a list box that is to be read by its name is of this class.
class ListComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ListComboBox(QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;
};
