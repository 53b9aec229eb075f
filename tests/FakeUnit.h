#pragma once
// Test doubles for talking to a unit without a port or a clock: a link whose
// unit answers every command at the next poll, and a clock that only counts.

#include "device/CommLink.h"
#include "device/Waiter.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace fake {

// `answer` decides what the unit says to each command.
class AnsweringLink : public CommLink {
public:
    std::function<QByteArray(const QByteArray&)> answer = [](const QByteArray&) {
        return QByteArray("\r\nOK\r\n");
    };
    std::function<void()> onWrite; // runs as each command goes out
    QList<QByteArray> written;
    bool active = true;
    int closeAfterWrites = -1; // the port drops once this many commands went out

    bool Active() const override { return active; }
    void PurgeRead() override { pending_.clear(); }
    int Write(const QByteArray& bytes) override {
        if (onWrite) {
            onWrite();
        }
        written << bytes;
        pending_ += answer(bytes);
        if (closeAfterWrites >= 0 && written.size() >= closeAfterWrites) {
            active = false;
        }
        return int(bytes.size());
    }
    int Read(char* buffer, int maxCount) override {
        const int n = std::min(maxCount, int(pending_.size()));
        std::memcpy(buffer, pending_.constData(), size_t(n));
        pending_.remove(0, n);
        return n;
    }

private:
    QByteArray pending_;
};

class Clock : public Waiter {
public:
    void wait(int ms, bool serviceWindow) override {
        now += quint32(ms);
        waits.append({ms, serviceWindow});
    }
    quint32 tickCount() const override { return now; }
    quint32 now = 0;
    QList<std::pair<int, bool>> waits;
};

} // namespace fake
