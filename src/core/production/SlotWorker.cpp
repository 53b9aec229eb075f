#include "production/SlotWorker.h"

#include "device/UnitInfo.h"
#include "production/StationText.h"

#include <QFileInfo>

namespace production {

SlotWorker::SlotWorker(UnitJob job, UnitEvents events, std::shared_ptr<QMutex> finishLock)
    : job_(std::move(job)), events_(std::move(events)), finishLock_(std::move(finishLock)) {
    qRegisterMetaType<production::PollResult>();
    qRegisterMetaType<UnitResult>();
}

SlotWorker::~SlotWorker() = default;

DeviceSession& SlotWorker::session() {
    if (!session_) {
        // Made in the slot's thread, so that the port's notifiers belong to it.
        session_ = std::make_unique<DeviceSession>();
        connect(
            &session_->log(), &CommLog::appended, this,
            [this](const CommLogEntry& e) {
                // The run's own information query (the ledger's) names the unit.
                if (!running_) {
                    return;
                }
                if (e.kind == CommLogEntry::Kind::Begin) {
                    inInfoQuery_ = e.text == QStringLiteral("查询设备信息");
                    infoAnswer_.clear();
                } else if (e.kind == CommLogEntry::Kind::Received && inInfoQuery_) {
                    infoAnswer_ += e.bytes;
                } else if (e.kind == CommLogEntry::Kind::End && inInfoQuery_) {
                    inInfoQuery_ = false;
                    const QString imei = ImeiOfAnswer(infoAnswer_);
                    if (!imei.isEmpty()) {
                        emit identifiedImei(imei);
                    }
                }
            },
            Qt::DirectConnection);
    }
    return *session_;
}

void SlotWorker::closePort() {
    if (session_ && session_->active()) {
        session_->close();
    }
    inConfig_ = false;
}

void SlotWorker::poll() {
    PollResult r;
    if (!QFileInfo::exists(job_.port)) {
        closePort();
        restarted_ = false;
        r.portPresent = false;
        emit polled(r);
        return;
    }
    DeviceSession& s = session();
    if (!s.active()) {
        QString why;
        // A port that is there but cannot be opened (taken by another
        // program) holds no unit this station can talk to.
        if (!s.open(job_.portParams, &why)) {
            emit polled(r);
            return;
        }
        inConfig_ = false;
    }
    const auto ask = [&] {
        const DeviceSession::QueryOutcome q = s.query(DeviceSession::Query::Info);
        if (q.linkLost) {
            closePort();
            r.portPresent = QFileInfo::exists(job_.port);
            return false;
        }
        const QString line = InfoLine(q.answer);
        r.answered = !q.silent && !line.isEmpty() && !line.startsWith(QLatin1String("ERROR"));
        r.imei = ImeiOfAnswer(q.answer);
        return true;
    };
    // A unit already in configuration mode answers at once; one that is not
    // is put into it first when the station is set up so.
    if (job_.enterConfig && !inConfig_ && !restarted_) {
        const ExchangeResult x = s.enterConfig(job_.options);
        if (x.linkLost) {
            closePort();
            r.portPresent = QFileInfo::exists(job_.port);
            emit polled(r);
            return;
        }
        inConfig_ = x.acknowledged;
    }
    if (ask()) {
        // A unit answers an AT command only in configuration mode; silence is
        // a unit taken away, or one not yet in configuration mode.
        inConfig_ = r.answered;
        restarted_ = restarted_ && !r.answered;
    }
    emit polled(r);
}

void SlotWorker::run(bool again) {
    stop_ = false;
    restarted_ = false;
    DeviceSession& s = session();
    UnitJob job = job_;
    if (again) {
        // Tried again after a loose contact: a unit still in configuration
        // mode answers at once (and would not answer "+++++"); one that is
        // not is put into it again.
        inConfig_ = false;
        QString ignored;
        if (s.active() || s.open(job_.portParams, &ignored)) {
            const DeviceSession::QueryOutcome q = s.query(DeviceSession::Query::Info);
            inConfig_ = !q.linkLost && !q.silent && !InfoLine(q.answer).isEmpty();
        }
        job.enterConfig = !inConfig_;
    } else {
        // A unit that a poll put into configuration mode is in it already.
        job.enterConfig = job_.enterConfig && !inConfig_;
    }
    UnitEvents events = events_;
    events.cancelled = [this] { return bool(stop_); };
    events.progress = [this](const QString&, int done, int total) { emit progressed(done, total); };
    events.finished = nullptr;
    running_ = true;
    const UnitResult result = RunUnit(s, job, events);
    running_ = false;
    if (events_.finished) {
        const QMutexLocker lock(finishLock_.get());
        events_.finished(result);
    }
    if (job_.reboot && result.downloaded) {
        inConfig_ = false;
        restarted_ = true;
    } else if (result.outcome != UnitOutcome::PortFailed &&
               result.outcome != UnitOutcome::EnterConfigFailed) {
        inConfig_ = inConfig_ || job.enterConfig;
    }
    if (!s.active()) {
        inConfig_ = false;
    }
    emit finished(result);
}

void SlotWorker::shutdown() {
    closePort();
    session_.reset();
}

} // namespace production
