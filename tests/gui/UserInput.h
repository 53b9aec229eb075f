#pragma once
// Acting on a control as a person does, so that what the window does with the
// user's own signals (typed text, a choice from a list) is what the test sees.
// Setting a control from code is no edit: the window takes no notice of it.

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QtTest>

namespace gui {

// Types `text` into a field at its cursor: Latin-1 characters as keys, the
// others (Chinese) as an input method commits them.
inline void typeAtCursor(QLineEdit* edit, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

// Replaces the whole text of a field as a person does: selects it, deletes it
// and types the new one.
inline void typeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    if (edit->hasSelectedText()) {
        QTest::keyClick(edit, Qt::Key_Delete);
    }
    typeAtCursor(edit, text);
}

// Chooses item `index` of a list with the keyboard: to the first item, then down.
inline void choose(QComboBox* box, int index) {
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) {
        QTest::keyClick(box, Qt::Key_Down);
    }
}

} // namespace gui
