#pragma once
// What the command exchange needs of a serial link: the four operations of the
// port component. SerialLink is the real one; tests use a scripted fake.

#include <QByteArray>

class CommLink {
public:
    virtual ~CommLink() = default;
    // True while the port is open.
    virtual bool Active() const = 0;
    // Drops every byte received and not yet read; returns at once.
    virtual void PurgeRead() = 0;
    // Queues the bytes for sending and returns at once with the count taken.
    virtual int Write(const QByteArray& bytes) = 0;
    // Takes at most maxCount bytes that have already arrived; never waits.
    virtual int Read(char* buffer, int maxCount) = 0;
};
