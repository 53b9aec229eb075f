/*
 * Swaps a control's tooltip whenever its enabled state changes, through an event filter that the
 * control owns as its child. The control's own tooltip is read once, when the filter is made, so
 * it has to be set before explainWhenGreyed is called.
 */
#include "ui/widgets/GreyedTip.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

namespace {

class GreyedTip : public QObject {
public:
    GreyedTip(QWidget* control, const QString& why)
        : QObject(control), control_(control), why_(why), own_(control->toolTip()) {
        control->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == control_ && event->type() == QEvent::EnabledChange) {
            update();
        }
        return false;
    }

private:
    void update() { control_->setToolTip(control_->isEnabled() ? own_ : why_); }

    QWidget* control_;
    QString why_;
    QString own_;
};

} // namespace

void explainWhenGreyed(QWidget* control, const QString& why) {
    new GreyedTip(control, why);
}
