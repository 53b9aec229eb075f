/*
 * Decides what a slot's tile shows and whether a poll starts a unit, from events the callers feed
 * in one at a time. polled applies its checks in order (running, port, silence, adoption, last
 * IMEI) and calls started itself before it returns true. A run then moves through progress to
 * finished, which stores the result and remembers the unit so that later polls leave it alone.
 * Transitions such as started and portMissing replace the whole view, so what must outlast them,
 * the pending scan and the last IMEI, is held outside it.
 */
#include "production/SlotState.h"

#include "production/StationText.h"

namespace production {

bool SlotMachine::polled(const PollResult& poll, bool autoStart) {
    if (running()) {
        return false;
    }
    if (!poll.portPresent) {
        portMissing();
        return false;
    }
    // A returned unit that is not started leaves the phase untouched below, so the port-missing
    // state has to go here.
    if (view_.phase == SlotPhase::PortMissing) {
        view_ = SlotView{};
    }
    if (!poll.answered) {
        // The unit was taken away (silent for a few polls): its result goes
        // with it.
        if (showsResult() && ++unanswered_ < keepFor_) {
            // With keepFor_ at 3, the first two silent polls keep the result and the third clears
            // it.
            return false;
        }
        // After the silence another unit may be in the slot, so the next answer is no longer taken
        // as the finished one's.
        adoptNext_ = false;
        if (view_.phase != SlotPhase::Waiting) {
            view_ = SlotView{};
        }
        return false;
    }
    unanswered_ = 0;
    // The unit finished without a known IMEI: this answer supplies it, and returning false keeps
    // the same unit from being run twice.
    if (adoptNext_) {
        adoptNext_ = false;
        lastImei_ = poll.imei;
        view_.imei = poll.imei;
        return false;
    }
    if (!autoStart || (lastImei_ && *lastImei_ == poll.imei)) {
        return false;
    }
    started(poll.imei);
    return true;
}

void SlotMachine::started(const QString& imei) {
    view_ = SlotView{};
    view_.scan = pendingScan_;
    view_.phase = SlotPhase::Querying;
    view_.imei = imei;
}

void SlotMachine::retrying(int attempt) {
    // Saved before the reset, because finished needs the IMEI to remember the unit.
    const QString imei = view_.imei;
    const QString identity = view_.identity;
    view_ = SlotView{};
    view_.scan = pendingScan_;
    view_.phase = SlotPhase::Querying;
    view_.imei = imei;
    view_.identity = identity;
    view_.attempt = attempt;
}

void SlotMachine::progress(int done, int total) {
    // A report that arrives after the end must not turn a result back into a download.
    if (!running()) {
        return;
    }
    view_.phase = SlotPhase::Downloading;
    view_.done = done;
    view_.total = total;
}

void SlotMachine::identified(const QString& identity) {
    view_.identity = identity;
}

void SlotMachine::finished(const UnitResult& r) {
    view_.phase = r.ok() ? SlotPhase::Succeeded : SlotPhase::Failed;
    pendingScan_.clear();
    view_.total = r.total;
    view_.done = r.acknowledged;
    view_.seconds = r.seconds;
    view_.advice = FailureAdvice(r);
    view_.details = r.failure;
    unanswered_ = 0;
    // A unit that was stopped, never answered or lost its port is not "done"
    // on this slot: the same unit starts again when it answers.
    if (r.outcome != UnitOutcome::Stopped && r.outcome != UnitOutcome::PortFailed && !r.linkLost) {
        if (view_.imei.isEmpty()) {
            adoptNext_ = true;
        } else {
            lastImei_ = view_.imei;
        }
    }
}

void SlotMachine::doneBefore(const QString& imei, const QString& identity, const QDateTime& time) {
    view_ = SlotView{};
    view_.phase = SlotPhase::Succeeded;
    view_.imei = imei;
    view_.identity = identity;
    view_.earlier = true;
    view_.advice = QStringLiteral("%1 已下载成功，未再下载；要重新下载请按开始")
                       .arg(time.toLocalTime().toString(QStringLiteral("HH:mm")));
    // The next poll of this unit finds its own IMEI here and so starts nothing.
    lastImei_ = imei;
    adoptNext_ = false;
    unanswered_ = 0;
}

void SlotMachine::scanned(const QString& code) {
    if (running()) {
        return;
    }
    if (!showsResult()) {
        view_.advice.clear();
    }
    view_.scan = code;
    pendingScan_ = code;
    // Forgetting the unit lets the next automatic poll start it even if it has just finished; a
    // pending adoption would swallow that poll.
    lastImei_.reset();
    adoptNext_ = false;
}

void SlotMachine::scanMismatch(const QString& imei) {
    const QString scan = pendingScan_;
    pendingScan_.clear();
    view_ = SlotView{};
    view_.phase = SlotPhase::Failed;
    view_.imei = imei;
    view_.advice = QStringLiteral("扫描的 IMEI 与设备不符：核对设备后重新扫描");
    // The two-argument arg fills both places in one pass, so a "%2" inside the scanned text is
    // left as it is.
    view_.details =
        QStringLiteral("扫描的 IMEI 与设备不符（扫描 %1，设备 %2），未下载。").arg(scan, imei);
    // Blocks automatic start for this IMEI until scanned resets it.
    lastImei_ = imei;
    unanswered_ = 0;
}

void SlotMachine::scanNeeded() {
    // A poll's unit that was not started after all goes back to waiting.
    if (view_.phase == SlotPhase::Querying) {
        view_.phase = SlotPhase::Waiting;
    }
    // The prompt must not replace the advice that belongs to a result.
    if (showsResult()) {
        return;
    }
    view_.advice = QStringLiteral("请先扫描设备");
}

void SlotMachine::portMissing() {
    if (running()) {
        return;
    }
    // A result is shown first, for as long as a silent unit's.
    if (showsResult() && ++unanswered_ < keepFor_) {
        // The count is shared with polled: two silent polls and then a missing port use up a limit
        // of 3.
        return;
    }
    view_ = SlotView{};
    view_.phase = SlotPhase::PortMissing;
}

QString PhaseText(const SlotView& v) {
    switch (v.phase) {
    case SlotPhase::Waiting:
        return QStringLiteral("等待设备");
    case SlotPhase::Querying:
        return v.attempt > 1 ? QStringLiteral("查询设备（第 %1 次）").arg(v.attempt)
                             : QStringLiteral("查询设备");
    case SlotPhase::Downloading:
        return v.attempt > 1 ? QStringLiteral("下载中 %1/%2（第 %3 次）")
                                   .arg(v.done)
                                   .arg(v.total)
                                   .arg(v.attempt)
                             : QStringLiteral("下载中 %1/%2").arg(v.done).arg(v.total);
    case SlotPhase::Succeeded:
        // A ledger outcome other than Recorded outranks the note of an earlier success.
        switch (v.ledger) {
        case SlotView::Ledger::KeptLocally:
            return QStringLiteral("成功 ✓ 结果暂存本机");
        case SlotView::Ledger::NotRecorded:
            return QStringLiteral("成功 ✓ 未记入台账");
        case SlotView::Ledger::Recorded:
            break;
        }
        return v.earlier ? QStringLiteral("成功 ✓ 此前已下载") : QStringLiteral("成功 ✓");
    case SlotPhase::Failed:
        return QStringLiteral("失败 ✗");
    case SlotPhase::PortMissing:
        return QStringLiteral("端口不在");
    }
    return QString();
}

QString PhaseSymbol(SlotPhase phase) {
    switch (phase) {
    case SlotPhase::Waiting:
        return QStringLiteral("○");
    case SlotPhase::Querying:
        return QStringLiteral("…");
    case SlotPhase::Downloading:
        return QStringLiteral("↓");
    case SlotPhase::Succeeded:
        return QStringLiteral("✓");
    case SlotPhase::Failed:
        return QStringLiteral("✗");
    case SlotPhase::PortMissing:
        return QStringLiteral("⚠");
    }
    return QString();
}

QString PhaseColour(SlotPhase phase) {
    switch (phase) {
    case SlotPhase::Waiting:
        return QStringLiteral("#6b7280");
    case SlotPhase::Querying:
    case SlotPhase::Downloading:
        return QStringLiteral("#1d4ed8");
    case SlotPhase::Succeeded:
        return QStringLiteral("#15803d");
    case SlotPhase::Failed:
        return QStringLiteral("#b91c1c");
    case SlotPhase::PortMissing:
        return QStringLiteral("#b45309");
    }
    return QString();
}

} // namespace production
