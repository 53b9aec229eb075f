#include "ui/widgets/AccessibleNames.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// The drop-down list of a box, if the box has made it yet: an editable box of
// ours makes it when it first drops down, and view() would make it at once.
// The list lives in the box's popup frame; a completer's popup, also an item
// view below an editable box, is not it.
QAbstractItemView* builtList(const QComboBox* box) {
    for (QObject* child : box->children()) {
        if (child->inherits("QComboBoxPrivateContainer")) {
            return child->findChild<QAbstractItemView*>();
        }
    }
    return nullptr;
}

bool listShown(const QComboBox* box) {
    const QAbstractItemView* list = builtList(box);
    return list && list->isVisible();
}

// The toolkit selects the chosen row only as the list drops down; a screen
// reader reads the value of a closed box from the selected row, so the
// selection follows the choice while the list is closed. An open list shows
// where the user is arrowing, which is not a choice yet.
void selectChosen(QComboBox* box) {
    QAbstractItemView* list = builtList(box);
    if (!list || list->isVisible() || !list->selectionModel()) {
        return;
    }
    const QModelIndex chosen =
        box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
    if (chosen.isValid()) {
        list->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    } else {
        list->selectionModel()->clearSelection();
    }
}

// The toolkit's combo-box reader cannot be built upon (it is private to the
// toolkit), and on Linux it names a box by its shown item whatever its
// accessible name. This one answers as it does, with the toolkit's own readers
// for the parts (the list with its items, the edit), but by the box's name.
class ComboBoxReader : public QAccessibleWidget {
public:
    explicit ComboBoxReader(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return editPart() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            QAbstractItemView* list = box()->view(); // made now if not made yet
            selectChosen(box());
            return QAccessible::queryAccessibleInterface(list);
        }
        if (index == 1) {
            if (QLineEdit* edit = editPart()) {
                return QAccessible::queryAccessibleInterface(edit);
            }
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const QObject* object = child ? child->object() : nullptr;
        if (!object) {
            return -1;
        }
        if (object == builtList(box())) {
            return 0;
        }
        if (QLineEdit* edit = editPart(); edit && object == edit) {
            return 1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* edit = editPart();
        if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y)) {
            return child(1);
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        // The box is the focus proxy of its edit, which therefore never has
        // the focus itself; the typing goes there all the same.
        if (QLineEdit* edit = editPart()) {
            return QAccessible::queryAccessibleInterface(edit);
        }
        return QAccessibleWidget::focusChild();
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // Looked up each time: the reader may be made before the name is given.
            if (!box()->accessibleName().isEmpty()) {
                return box()->accessibleName();
            }
            return text(QAccessible::Value);
        case QAccessible::Value:
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                            : box()->currentText();
        case QAccessible::Accelerator: {
            const QString label = QAccessibleWidget::text(t);
            return label.isEmpty() ? QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText)
                                   : label;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = listShown(box());
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = {showMenuAction(), pressAction()};
        for (const QString& name : QAccessibleWidget::actionNames()) {
            if (!names.contains(name)) {
                names << name;
            }
        }
        return names;
    }

    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) {
            return QComboBox::tr("Open the combo box selection popup");
        }
        return QAccessibleWidget::localizedActionDescription(action);
    }

    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (listShown(box())) {
                box()->hidePopup();
            } else {
                box()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    // The edit of an editable box, named as the box is.
    QLineEdit* editPart() const {
        QLineEdit* edit = box()->isEditable() ? box()->lineEdit() : nullptr;
        if (edit && !box()->accessibleName().isEmpty() &&
            edit->accessibleName() != box()->accessibleName()) {
            edit->setAccessibleName(box()->accessibleName());
        }
        return edit;
    }
};

// The toolkit reads a menu bar as its items only, so a control in the bar's
// corner (the 生产 button) can be reached with Tab but is missing from the tree
// a screen reader walks. A main window of ours lists it among its own children,
// after the bar.
class MainWindowReader : public QAccessibleWidget {
public:
    explicit MainWindowReader(QMainWindow* window)
        : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (corner() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index == own && corner()) {
            return QAccessible::queryAccessibleInterface(corner());
        }
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && corner() && child->object() == corner()) {
            return QAccessibleWidget::childCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QWidget* corner() const {
        const auto* window = static_cast<const QMainWindow*>(widget());
        QMenuBar* bar = window->menuWidget() ? window->findChild<QMenuBar*>() : nullptr;
        QWidget* w = bar ? bar->cornerWidget(Qt::TopRightCorner) : nullptr;
        return w && w->isVisibleTo(window) ? w : nullptr;
    }
};

// Answers for our own combo box classes and main windows only (a plain
// QComboBox or QMainWindow elsewhere keeps the toolkit's reader).
QAccessibleInterface* namedComboBoxes(const QString& className, QObject* object) {
    const bool ours = className == QLatin1String(object->metaObject()->className());
    auto* box = qobject_cast<QComboBox*>(object);
    if (box && ours && className != QLatin1String("QComboBox")) {
        return new ComboBoxReader(box);
    }
    auto* window = qobject_cast<QMainWindow*>(object);
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (ours && bar && bar->cornerWidget(Qt::TopRightCorner)) {
        return new MainWindowReader(window);
    }
    return nullptr;
}

} // namespace

void installAccessibleNames() {
    static const bool installed = [] {
        QAccessible::installFactory(&namedComboBoxes);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace comboread {

void follow(QComboBox* box) {
    installAccessibleNames();
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { selectChosen(box); });
}

void popupChanged(QComboBox* box) {
    selectChosen(box);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        QAccessibleStateChangeEvent event(box, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace comboread

ListComboBox::ListComboBox(QWidget* parent) : QComboBox(parent) {
    comboread::follow(this);
}

void ListComboBox::showPopup() {
    QComboBox::showPopup();
    comboread::popupChanged(this);
}

void ListComboBox::hidePopup() {
    QComboBox::hidePopup();
    comboread::popupChanged(this);
}
