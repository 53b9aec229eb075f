#pragma once
// The real waits of the exchanges, on the user-interface thread: the window keeps
// painting; user input that arrives meanwhile is dropped unless it is let through.

#include "device/Waiter.h"

#include <functional>

class QEvent;
class QObject;

class RealWaiter : public Waiter {
public:
    // Decides, for user input that arrives during a wait that takes none, whether
    // it may through all the same (a stop button, a box the wait itself asked).
    using InputFilter = std::function<bool(QObject* receiver, QEvent* event)>;

    void wait(int ms, bool serviceWindow) override;
    quint32 tickCount() const override;
    void setLetThrough(InputFilter letThrough) { letThrough_ = std::move(letThrough); }

private:
    InputFilter letThrough_;
};
