#pragma once
// The waits of the command exchange. The real waiter keeps the window painting
// while it waits; tests use a fake clock that only advances a counter.

#include <QtGlobal>

class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits ms milliseconds. With serviceWindow false the window paints but takes
    // no input; with true it stays fully live.
    virtual void wait(int ms, bool serviceWindow) = 0;
    // A millisecond tick count; wraps like any 32-bit tick counter.
    virtual quint32 tickCount() const = 0;
};
