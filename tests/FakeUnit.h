#pragma once
// Test doubles for talking to a unit without a port or a clock: a link whose
// unit answers every command at the next poll, a clock that only counts, a link
// whose answers arrive at given times on that clock, and a download plan of
// numbered variables.

#include "device/CommLink.h"
#include "device/DownloadPlan.h"
#include "device/Waiter.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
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

struct Arrival {
    int atMs; // after the send it answers (or absolute, for bytes before any send)
    QByteArray bytes;
};
using Script = QList<QList<Arrival>>; // per send: what the unit answers and when

// A unit on a line whose answers arrive at given milliseconds after each send.
// `unit` decides them; by default the script is played, one entry per send.
class TimedLink : public CommLink {
public:
    explicit TimedLink(Clock& clock, Script script = {})
        : clock_(clock), script_(std::move(script)) {
        unit = [this](int send, const QByteArray&) {
            return send < script_.size() ? script_[send] : QList<Arrival>{};
        };
    }

    bool Active() const override {
        return active && (lostAtMs < 0 || clock_.now < quint32(lostAtMs));
    }
    void PurgeRead() override {
        deliver();
        inbox_.clear();
        ++purges;
    }
    int Write(const QByteArray& bytes) override {
        const int send = int(writes.size());
        writes << bytes;
        writeTimes << clock_.now;
        for (const Arrival& a : unit(send, bytes)) {
            pending_.append({int(clock_.now) + a.atMs, a.bytes});
        }
        return int(bytes.size());
    }
    int Read(char* buffer, int maxCount) override {
        deliver();
        const int n = int(std::min<qsizetype>(maxCount, inbox_.size()));
        std::memcpy(buffer, inbox_.constData(), size_t(n));
        inbox_.remove(0, n);
        return n;
    }
    // Bytes that are already on the line before the first send.
    void arriveNow(const QByteArray& bytes) { pending_.append({int(clock_.now), bytes}); }

    std::function<QList<Arrival>(int send, const QByteArray& bytes)> unit;
    bool active = true;
    int lostAtMs = -1;
    int purges = 0;
    QList<QByteArray> writes;
    QList<quint32> writeTimes;

private:
    void deliver() {
        for (qsizetype i = 0; i < pending_.size();) {
            if (quint32(pending_[i].atMs) <= clock_.now) {
                inbox_ += pending_[i].bytes;
                pending_.removeAt(i);
            } else {
                ++i;
            }
        }
    }
    Clock& clock_;
    Script script_;
    QList<Arrival> pending_;
    QByteArray inbox_;
};

// The download plan of `settings` with `varCount` holding-register variables
// V0, V1, … at PLC address 1, register addresses 0, 1, …
inline DownloadPlan planOfNumberedVars(const DeviceSettings& settings, int varCount) {
    VarTable t;
    for (int i = 0; i < varCount; ++i) {
        t[i].setRegType(3);
        t[i].setDataType(1);
        t[i].setPlcAddr(1);
        t[i].setAddr(quint16(i));
        t[i].setVarName("V" + QByteArray::number(i));
    }
    t.VarCount = quint16(varCount);
    return PlanDownload(t, settings, PlcSideValues{});
}

} // namespace fake

Q_DECLARE_METATYPE(QList<fake::Arrival>)
Q_DECLARE_METATYPE(fake::Script)
