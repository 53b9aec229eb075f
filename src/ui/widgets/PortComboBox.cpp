#include "ui/widgets/PortComboBox.h"

#include <QSignalBlocker>

PortComboBox::PortComboBox(QWidget* parent) : EditableComboBox(parent) {
    setInsertPolicy(QComboBox::NoInsert);
}

void PortComboBox::showPopup() {
    // The refill empties the rows and the text with them. Looking at the list
    // is no change of choice: a port the user typed, or the one that is open,
    // must still be there when the list closes again.
    const int row = currentIndex();
    const QString text = currentText();
    const bool chosen = row >= 0 && itemText(row) == text;
    const QVariant port = chosen ? itemData(row) : QVariant();
    emit aboutToDropDown();
    {
        // Restoring is no change of choice either.
        const QSignalBlocker blocker(this);
        if (chosen) {
            // A port that is gone since stays unchosen: its row's text would
            // not name anything that can be opened.
            const int again = port.isValid() ? findData(port) : -1;
            setCurrentIndex(again);
            if (again < 0) {
                clearEditText();
            }
        } else if (!text.isEmpty() && currentText() != text) {
            setCurrentIndex(-1);
            setEditText(text);
        }
    }
    EditableComboBox::showPopup();
}
