#include "device/RealWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Eats user input for as long as it is installed. Held input would otherwise be
// delivered after the wait and could start a second command the user never
// meant to give while the first was still running.
class InputDropper : public QObject {
public:
    InputDropper(QCoreApplication* app, const RealWaiter::InputFilter& letThrough)
        : app_(app), letThrough_(letThrough) {
        app_->installEventFilter(this);
    }
    ~InputDropper() override { app_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isUserInput(event->type()))
            return !(letThrough_ && letThrough_(watched, event));
        return QObject::eventFilter(watched, event);
    }

private:
    QCoreApplication* app_;
    RealWaiter::InputFilter letThrough_;
};

} // namespace

void RealWaiter::wait(int ms, bool serviceWindow) {
    if (ms <= 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }

    std::unique_ptr<InputDropper> dropper;
    if (!serviceWindow)
        dropper = std::make_unique<InputDropper>(app, letThrough_);

    // Counted on the tick clock as an unsigned difference, so a wrap does no harm;
    // the window paints, timers tick and the port's notifiers run meanwhile.
    const quint32 start = tickCount();
    for (;;) {
        const quint32 elapsed = tickCount() - start;
        if (elapsed >= static_cast<quint32>(ms))
            break;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(static_cast<quint32>(ms) - elapsed), Qt::PreciseTimer,
                           &loop, &QEventLoop::quit);
        loop.exec();
    }
}

quint32 RealWaiter::tickCount() const {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}
