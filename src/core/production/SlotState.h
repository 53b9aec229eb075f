#pragma once
// One slot of the production station as a state machine, without a window or
// a port: what the tile shows, and whether the slot's latest poll starts a unit.
//
//   等待设备 ──poll: a unit with a new IMEI──▶ 查询设备 ──first command──▶ 下载中 n/N
//      ▲                                                             │
//      │ no answer (unit taken away)                                  ▼
//   成功 ✓ / 失败 ✗  ◀────────────────────────────────────────── finished
//
// A finished slot keeps its result while the same unit answers, and through a
// few polls without an answer (a unit restarting, a loose contact); another
// IMEI starts the next unit, and silence for longer goes back to 等待设备. A
// port that is gone shows 端口不在 until it is back, after a result has been
// shown for as long. A unit whose port was lost during its run starts again by
// itself when it answers. Starting by hand (开始, 重试, 全部开始) needs no poll.

#include "device/UnitDriver.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace production {

enum class SlotPhase { Waiting, Querying, Downloading, Succeeded, Failed, PortMissing };

// A poll of an idle slot: whether its port exists, whether a unit answered the
// information query, and the IMEI in the answer (empty when it names none).
struct PollResult {
    bool portPresent = true;
    bool answered = false;
    QString imei;
};

struct SlotView {
    SlotPhase phase = SlotPhase::Waiting;
    int done = 0;  // commands acknowledged, while downloading
    int total = 0; // commands of the plan
    QString identity;
    QString imei;
    double seconds = 0;
    QString advice;  // what to do about a failure
    QString details; // the failure as the driver words it, with the failing command and answer
    // Where the ledger has the unit's outcome: in it (or no ledger), waiting
    // on this computer, or not as this unit's claim.
    enum class Ledger { Recorded, KeptLocally, NotRecorded } ledger = Ledger::Recorded;
    // What was scanned for the unit (its IMEI or a serial), if anything.
    QString scan;
    // Which run of the unit this is (more than 1 after a loose contact).
    int attempt = 1;
    // Succeeded earlier with the same plan (before the station was started
    // again): shown as done, not downloaded again.
    bool earlier = false;
};

class SlotMachine {
public:
    // The poll's result; true when it starts a unit (automatic start on and a
    // unit with an IMEI other than the last one finished here).
    bool polled(const PollResult& poll, bool autoStart);
    // A run began (by hand or by a poll), for a unit that answered with `imei`
    // when known.
    void started(const QString& imei = QString());
    // The unit is tried again after a loose contact: its `attempt`-th run.
    void retrying(int attempt);
    void progress(int done, int total);
    void identified(const QString& identity);
    void finished(const UnitResult& result);
    // The unit that answered with `imei` succeeded with this plan at `time`:
    // shown as done, and not started again by itself.
    void doneBefore(const QString& imei, const QString& identity, const QDateTime& time);
    // Where the ledger has the outcome of the unit that just finished.
    void ledgerOutcome(SlotView::Ledger where) { view_.ledger = where; }
    // A scan bound to the slot; the slot may start again for the same unit.
    void scanned(const QString& code);
    // The unit that answered is not the one scanned: stopped before anything
    // was sent; it starts again only after a new scan.
    void scanMismatch(const QString& imei);
    // A scan is needed before the unit may start (a poll's unit not started
    // after all goes back to waiting).
    void scanNeeded();
    // The port went away or was never there.
    void portMissing();
    // How many polls without the unit a result is kept for (more while the
    // unit restarts after its download).
    void setKeepFor(int polls) { keepFor_ = polls; }

    const SlotView& view() const { return view_; }
    bool running() const {
        return view_.phase == SlotPhase::Querying || view_.phase == SlotPhase::Downloading;
    }
    // The scan bound to the next unit (used up when it finishes).
    QString pendingScan() const { return pendingScan_; }
    // The last unit finished on this slot, by its IMEI.
    std::optional<QString> lastImei() const { return lastImei_; }

private:
    SlotView view_;
    std::optional<QString> lastImei_;
    QString pendingScan_;
    // A unit started by hand was not asked for its IMEI: the next unit to
    // answer on the slot is taken to be it.
    bool adoptNext_ = false;
    // Polls since the finished unit last answered (or its port was there).
    int unanswered_ = 0;
    int keepFor_ = 3;
    bool showsResult() const {
        return view_.phase == SlotPhase::Succeeded || view_.phase == SlotPhase::Failed;
    }
};

// The state in words as the tile shows it and a screen reader reads it:
// "等待设备", "查询设备", "下载中 3/7", "成功 ✓", "失败 ✗", "端口不在"; a
// success whose outcome the ledger does not have yet says so ("成功 ✓ 结果暂存本机",
// "成功 ✓ 未记入台账"), and one done before the station started again
// "成功 ✓ 此前已下载".
QString PhaseText(const SlotView& view);
// The tile's symbol, so that the state never rests on colour alone.
QString PhaseSymbol(SlotPhase phase);
// The tile's colour as "#rrggbb".
QString PhaseColour(SlotPhase phase);

} // namespace production
