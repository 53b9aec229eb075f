#include "ui/widgets/AccessibleNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            if (!box()->accessibleName().isEmpty()) {
                return box()->accessibleName();
            }
            return text(QAccessible::Value);
        case QAccessible::Value:
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                            : box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            box()->showPopup();
        }
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// Answers for our own combo box classes only (a plain QComboBox elsewhere keeps
// the toolkit's reader). The reader is made the first time the toolkit asks,
// which may be before the name is given, so it looks the name up each time.
QAccessibleInterface* namedComboBoxes(const QString& className, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (box && className != QLatin1String("QComboBox") &&
        className == QLatin1String(object->metaObject()->className())) {
        return new NamedComboBox(box);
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
