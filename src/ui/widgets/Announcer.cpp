/*
 * Voices an outcome by replacing a label that screen readers see as an alert. The constructor
 * registers a factory, say() makes the label, and the factory supplies the reader object, whose
 * name is the label's current text.
 */
#include "ui/widgets/Announcer.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>

namespace {

class MessageAccessible : public QAccessibleWidget {
public:
    explicit MessageAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
};

// Null for other classes leaves them to the remaining factories.
QAccessibleInterface* messageFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("AnnouncerMessage") && object && object->isWidgetType()) {
        return new MessageAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    // Factories serve the whole process, so a second Announcer must not register this one again.
    static const bool installed = [] {
        QAccessible::installFactory(messageFactory);
        return true;
    }();
    Q_UNUSED(installed);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
}

void Announcer::say(const QString& text) {
    // A new object each time: a reader says an alert as it appears.
    delete message_;
    message_ = new AnnouncerMessage(text, this);
    message_->setObjectName(QStringLiteral("AnnouncerMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout()->addWidget(message_);
}

// Empty until the first say().
QString Announcer::text() const {
    return message_ ? message_->text() : QString();
}
