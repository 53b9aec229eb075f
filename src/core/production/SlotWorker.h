#pragma once
// One slot's unit work in a thread of its own: the poll of an idle slot (is
// the port there, which unit answers) and the run through RunUnit. RunUnit is
// synchronous and a port object lives in the thread that uses it, so the
// slot's device session is made, used and destroyed in the slot's thread; the
// station hears of everything through queued signals and never waits for a unit.

#include "device/UnitDriver.h"
#include "production/SlotState.h"

#include <QMutex>
#include <QObject>
#include <atomic>
#include <memory>

namespace production {

class SlotWorker : public QObject {
    Q_OBJECT
public:
    // `events` carries the ledger's seams (prepare, finished) when there is a
    // ledger; `finishLock` keeps two units' finished from running at once.
    SlotWorker(UnitJob job, UnitEvents events, std::shared_ptr<QMutex> finishLock);
    ~SlotWorker() override;

    // Called in the slot's thread (queued).
    void poll();
    // `again`: a retry after a loose contact, which makes sure the unit is
    // in configuration mode first.
    void run(bool again = false);
    // Closes the port; the last call in the slot's thread.
    void shutdown();

    // From any thread: stops the run after the command in flight.
    void requestStop() { stop_ = true; }

signals:
    void polled(production::PollResult result);
    void progressed(int done, int total);
    // The unit's IMEI, as it answered the run's information query.
    void identifiedImei(const QString& imei);
    void finished(const UnitResult& result);

private:
    DeviceSession& session();
    void closePort();

    UnitJob job_;
    UnitEvents events_;
    std::shared_ptr<QMutex> finishLock_;
    std::unique_ptr<DeviceSession> session_;
    std::atomic_bool stop_{false};
    // The unit on the port was put into configuration mode by a poll and has
    // not been restarted since: "+++++" is not sent to it again.
    bool inConfig_ = false;
    // The unit restarted after its download and may still be on the slot:
    // it is not put into configuration mode again ("+++++") until its port
    // goes or a run is asked for.
    bool restarted_ = false;
    bool running_ = false;
    bool inInfoQuery_ = false;
    QByteArray infoAnswer_;
};

} // namespace production

Q_DECLARE_METATYPE(production::PollResult)
Q_DECLARE_METATYPE(UnitResult)
