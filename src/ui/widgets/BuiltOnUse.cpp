#include "ui/widgets/BuiltOnUse.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace {

class FirstShow : public QObject {
public:
    FirstShow(QWidget* page, std::function<void()> build)
        : QObject(page), Page(page), Build(std::move(build)) {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Page && event->type() == QEvent::Show) {
            Page->removeEventFilter(this);
            std::exchange(Build, nullptr)();
            // The page's own children were shown before this event; what the
            // builder added is shown now and laid out before the page is drawn.
            for (QWidget* w : Page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                    w->show();
                }
            }
            if (QLayout* layout = Page->layout()) {
                layout->activate();
            }
            deleteLater();
        }
        return false;
    }

private:
    QWidget* Page;
    std::function<void()> Build;
};

} // namespace

void buildOnFirstShow(QWidget* page, std::function<void()> build) {
    new FirstShow(page, std::move(build));
}
