#pragma once

#include "device/Waiter.h"

// Waits on the user-interface thread. Keeps the window painting; user input
// that arrives meanwhile is dropped unless the window is to stay live.
class RealWaiter : public Waiter {
public:
    void wait(int ms, bool serviceWindow) override;
    quint32 tickCount() const override;
};
