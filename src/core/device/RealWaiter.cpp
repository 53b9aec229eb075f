#include "device/RealWaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

// Placeholder until the exchange lands.
void RealWaiter::wait(int ms, bool) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

quint32 RealWaiter::tickCount() const {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}
