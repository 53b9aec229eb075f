#include "ui/widgets/BuiltOnUse.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace {

class FirstShow : public QObject {
public:
    FirstShow(QWidget* page, std::function<void()> build)
        : QObject(page), page_(page), build_(std::move(build)) {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_ && event->type() == QEvent::Show) {
            page_->removeEventFilter(this);
            std::exchange(build_, nullptr)();
            // The page's own children were shown before this event; what the
            // builder added is shown now and laid out before the page is drawn.
            for (QWidget* w : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                    w->show();
                }
            }
            if (QLayout* layout = page_->layout()) {
                layout->activate();
            }
            deleteLater();
        }
        return false;
    }

private:
    QWidget* page_;
    std::function<void()> build_;
};

} // namespace

void buildOnFirstShow(QWidget* page, std::function<void()> build) {
    new FirstShow(page, std::move(build));
}
