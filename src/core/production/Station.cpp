/*
 * Runs a production line from one project: each slot pairs a state machine, touched in the
 * station's own thread, with a worker in a thread of its own. Calls go in order load, setLedger
 * (optional), begin. From then on tick queues polls, onPolled decides whether the unit that
 * answered may start, launch queues the run, and onFinished retries it or records the outcome.
 * Workers report back by queued signals and ledger steps, so slots, counters and the ledger state
 * need no lock. Whatever stops a start (no free identity, a required scan, a unit already done) is
 * decided here, not in the worker.
 */
#include "production/Station.h"

#include "device/SerialLink.h"
#include "production/ResultCommand.h"
#include "production/SlotWorker.h"
#include "production/StationText.h"
#include "project/ProjectFile.h"

#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace production {

namespace {
constexpr int PollMs = 1000;
// How many polls a result stays without its unit answering: a loose contact
// or a moment's silence, and a unit restarting.
constexpr int KeepResultPolls = 3;
// At one poll per PollMs, 30 polls are at least about 30 s of silence, against about 3 s for a
// unit that is not restarted.
constexpr int KeepResultRestartingPolls = 30;
// How often the ledger is looked at again while outcomes wait on this
// computer or no identity is known to be free.
constexpr int LedgerLookMs = 5000;
} // namespace

// One port's state, held by unique_ptr because a QThread can't be moved when the vector grows. Its
// fields belong to the station's thread; the worker is reached by queued calls, except
// requestStop, which is called directly.
struct Station::Slot {
    UnitJob job;
    SlotMachine machine;
    // Where the ledger has the running unit's outcome, as it said.
    SlotView::Ledger ledger = SlotView::Ledger::Recorded;
    QThread thread;
    SlotWorker* worker = nullptr; // lives in `thread`
    // True from the moment a poll is queued until onPolled has its answer, so at most one poll per
    // slot is out.
    bool polling = false;
    // Set by stop and cleared by launch. onFinished reads it, so that a run the operator stopped
    // isn't retried even if it ended as a loose contact.
    bool stopAsked = false;
    // 开始 was pressed while a poll was out: it acts when the poll is back.
    bool pressed = false;
    // The running unit's run, counting the retries after a loose contact.
    int attempt = 1;
    // The label of the last unit that succeeded here, for a reprint.
    std::optional<LabelFields> label;
};

Station::Station(QObject* parent) : QObject(parent), recordFolder_(RecordFolder()) {
    // Qt needs the type registered to carry a signal's argument across a queued connection, as
    // labelWanted may have to.
    qRegisterMetaType<production::LabelFields>();
}

Station::~Station() {
    if (timer_) {
        timer_->stop();
    }
    // Every worker is asked to stop before any is waited for, so the slots wind down together; the
    // loop below then waits for them one at a time.
    for (auto& s : slots_) {
        if (s->worker) {
            s->worker->requestStop();
        }
    }
    for (auto& s : slots_) {
        if (!s->worker) {
            continue;
        }
        // The port is closed in its own thread, after the command in flight.
        QMetaObject::invokeMethod(
            s->worker, [w = s->worker] { w->shutdown(); }, Qt::BlockingQueuedConnection);
        // The event loop ends only after shutdown has returned, and the worker is deleted only
        // after its thread has ended, so no handler can still be running on it. The ledger
        // outlives this, as a member destroyed after the body.
        s->thread.quit();
        s->thread.wait();
        delete s->worker;
        s->worker = nullptr;
    }
}

// Checks come cheapest first and the first failure returns its reason. It must succeed before
// setLedger and begin, which use the table, the fingerprint and the slots built here.
bool Station::load(const StationSetup& setup, QString* error) {
    if (const QString why = SetupProblem(setup); !why.isEmpty()) {
        *error = why;
        return false;
    }
    setup_ = setup;
    autoStart_ = setup.autoStart;
    table_ = std::make_unique<VarTable>();
    const ProjectFileResult r = ReadProjectFile(setup.project, settings_, *table_);
    if (!r) {
        // The closing sentence about nothing having changed doesn't fit the station, so it is cut
        // where present; the trim below removes any space left before it.
        QString message = r.error;
        if (message.endsWith(project::UnchangedSentence)) {
            message.chop(project::UnchangedSentence.size());
        }
        *error = message.trimmed();
        return false;
    }
    QString why;
    const auto plc = PlcSideFromSettings(settings_, &why);
    if (!plc) {
        *error = why;
        return false;
    }
    // Planned once and given to every slot's job, so a project that can't be downloaded is refused
    // here and not at the first unit.
    const DownloadPlan plan = PlanDownload(*table_, settings_, *plc);
    if (!plan.ok()) {
        *error = plan.error;
        return false;
    }
    // Without a ledger every unit logs in to the cloud as the project's
    // identity: the placeholder only once the engineer has said so.
    if (setup.ledger.isEmpty() && !setup.sameIdentity) {
        if (const QStringList notes = PlaceholderIdentityNotes(settings_); !notes.isEmpty()) {
            *error = QStringLiteral("没有身份台账，而工程中的身份是占位值（%1）：每台设备都会收到"
                                    "同一个占位身份。请在“生产工位设置”中填写身份台账，或勾选"
                                    "“没有台账时，每台设备都用工程中的同一身份”。")
                         .arg(notes.join(QStringLiteral("，")));
            return false;
        }
    }
    // Stands when there is no ledger; setLedger normally replaces it. begin uses it to look up
    // finished units, so it has to be final by then.
    fingerprint_ = PlanFingerprint(plan);
    // load may run again on the same object. The command is a child of the station and would
    // otherwise stay until the station is destroyed.
    delete results_;
    results_ = nullptr;
    if (!setup.resultCommand.trimmed().isEmpty()) {
        results_ = new ResultCommand(setup.resultCommand, this);
        if (!results_->valid()) {
            *error = QStringLiteral("结果命令“%1”无法解析。").arg(setup.resultCommand);
            return false;
        }
    }
    DownloadOptions options;
    options.mode = setup.fast ? AckMode::Fast : AckMode::Standard;
    slots_.clear();
    for (const QString& port : setup.ports) {
        auto s = std::make_unique<Slot>();
        s->job.port = port;
        s->job.portParams =
            MakePortParams(port, plc->baudText, uart::parityLetter(settings_.UartWord),
                           plc->bitsText, plc->stopText);
        if (s->job.portParams.isEmpty()) {
            *error = QStringLiteral("串口名称“%1”中不能含有逗号！").arg(port);
            // Slots built for earlier ports are dropped too, so a failed load leaves no partial
            // list.
            slots_.clear();
            return false;
        }
        s->job.plan = plan;
        s->job.enterConfig = setup.enterConfig;
        s->job.reboot = setup.reboot;
        // A unit restarting after its download is silent for a while.
        s->machine.setKeepFor(setup.reboot ? KeepResultRestartingPolls : KeepResultPolls);
        s->job.options = options;
        slots_.push_back(std::move(s));
    }
    // Today's counters come from the record folder and so survive a restart, while run_ counts
    // only this run. tick compares against this date to notice midnight.
    todayDate_ = QDate::currentDate();
    today_ = TallyDay(recordFolder_, todayDate_, setup_.station);
    return true;
}

// Empty with a ledger, since each unit then gets its own identity. Otherwise the wording depends
// on whether the project still holds placeholder values.
QString Station::sameIdentityNote() const {
    if (ledger_) {
        return QString();
    }
    const QStringList notes = PlaceholderIdentityNotes(settings_);
    return notes.isEmpty()
               ? QStringLiteral("没有身份台账：每台设备都收到工程中的同一身份")
               : QStringLiteral("没有身份台账：每台设备都收到工程中的同一占位身份（%1）")
                     .arg(notes.join(QStringLiteral("，")));
}

// Needs a successful load, because the table is dereferenced, and a ledger that isn't null. It
// must come before begin, which attaches the ledger to the events the workers receive.
void Station::setLedger(std::unique_ptr<StationLedger> ledger) {
    ledger_ = std::move(ledger);
    // The work order's fingerprint leaves out what each unit gets from its identity.
    QString why;
    const QString fingerprint = WorkOrderFingerprint(settings_, *table_, ledger_->columns(), &why);
    // An empty result means no work order fingerprint could be made; the plan's own, set by load,
    // then stays.
    if (!fingerprint.isEmpty()) {
        fingerprint_ = fingerprint;
    }
    refreshLedgerCounts();
}

// Only today's tally is counted again from the new folder. The finished units are read once, in
// begin, so a folder set before begin also decides which units count as done.
void Station::setRecordFolder(const QString& folder) {
    recordFolder_ = folder;
    today_ = TallyDay(recordFolder_, todayDate_, setup_.station);
    emit countersChanged();
}

// Acts once; a second call would create second workers and timers. The ledger is attached before
// the first worker is made, since each worker is given the events as they stand at that point.
void Station::begin() {
    if (begun_) {
        return;
    }
    begun_ = true;
    // Yesterday is included for a restart just after midnight: a unit finished at 23:58 and still
    // on its slot at 00:05 is found as done.
    done_ = DoneUnits(recordFolder_, {todayDate_.addDays(-1), todayDate_}, fingerprint_);
    UnitEvents events;
    // The ledger's steps, by their type, in this object's thread (before the
    // unit's own finished, which is queued after them).
    events.identity = [this](const IdentityEvent& e) {
        QMetaObject::invokeMethod(this, [this, e] { onIdentity(e); });
    };
    if (ledger_) {
        ledger_->attach(events);
        ledgerTimer_ = new QTimer(this);
        ledgerTimer_->setInterval(LedgerLookMs);
        connect(ledgerTimer_, &QTimer::timeout, this, &Station::lookAgain);
        ledgerTimer_->start();
    }
    const auto finishLock = std::make_shared<QMutex>();
    for (int i = 0; i < slotCount(); ++i) {
        Slot& s = *slots_[size_t(i)];
        s.worker = new SlotWorker(s.job, events, finishLock);
        // The worker has no parent, which moveToThread requires; the destructor therefore deletes
        // it by hand.
        s.worker->moveToThread(&s.thread);
        // With `this` as the receiver, these handlers run in the station's thread although the
        // signals are emitted in the slot's, so they may change the slot without a lock.
        connect(s.worker, &SlotWorker::polled, this,
                [this, i](const PollResult& r) { onPolled(i, r); });
        connect(s.worker, &SlotWorker::progressed, this, [this, i](int done, int total) {
            Slot& slot = *slots_[size_t(i)];
            // Takes the identity from the ledger if the tile has none yet when progress arrives.
            if (ledger_ && slot.machine.view().identity.isEmpty()) {
                slot.machine.identified(ledger_->identityKey(slot.job.port));
            }
            // Only the step into Downloading is announced; later progress just redraws the tile,
            // or each block would be spoken.
            const bool first = slot.machine.view().phase != SlotPhase::Downloading;
            slot.machine.progress(done, total);
            changed(i, first);
        });
        connect(s.worker, &SlotWorker::identifiedImei, this, [this, i](const QString& imei) {
            Slot& slot = *slots_[size_t(i)];
            // A unit launched without being polled first has an empty IMEI, and this fills it in
            // during the run. An IMEI already known is kept.
            if (slot.machine.running() && slot.machine.view().imei.isEmpty()) {
                slot.machine.started(imei);
                changed(i, false);
            }
        });
        connect(s.worker, &SlotWorker::finished, this,
                [this, i](const UnitResult& r) { onFinished(i, r); });
        s.thread.setObjectName(QStringLiteral("slot-%1").arg(i + 1));
        s.thread.start();
    }
    timer_ = new QTimer(this);
    timer_->setInterval(PollMs);
    connect(timer_, &QTimer::timeout, this, &Station::tick);
    timer_->start();
    // Polls at once instead of leaving the tiles idle for the timer's first second.
    tick();
}

QString Station::projectFileName() const {
    return QFileInfo(setup_.project).fileName();
}

QString Station::protocolName() const {
    return ProtocolName(settings_.Protocol);
}

int Station::variableCount() const {
    return table_ ? int(table_->VarCount) : 0;
}

// Slots count from 0; at() throws std::out_of_range for a number outside the list, here and in the
// other public calls that take a slot.
QString Station::port(int slot) const {
    return slots_.at(size_t(slot))->job.port;
}

const SlotView& Station::view(int slot) const {
    return slots_.at(size_t(slot))->machine.view();
}

bool Station::running(int slot) const {
    return slots_.at(size_t(slot))->machine.running();
}

bool Station::anyRunning() const {
    for (const auto& s : slots_) {
        if (s->machine.running()) {
            return true;
        }
    }
    return false;
}

// Nothing is started here: the next tick reads the flag, and so does onPolled, so switching it off
// also holds back a unit whose poll is still out.
void Station::setAutoStart(bool on) {
    autoStart_ = on;
}

// The redraw signal goes out for every change, the spoken text only on request. The text counts
// from 1, so slot 0 is announced as 工位 1.
void Station::changed(int slot, bool announce) {
    emit slotChanged(slot);
    if (announce) {
        emit announced(slot, QStringLiteral("工位 %1：%2")
                                 .arg(slot + 1)
                                 .arg(PhaseText(slots_.at(size_t(slot))->machine.view())));
    }
}

// Runs every second: rolls the counters over at midnight, then polls each idle slot, or only
// checks its port when the automatic start is off.
void Station::tick() {
    if (QDate::currentDate() != todayDate_) {
        // A new day: a new file, and today's counters start again.
        todayDate_ = QDate::currentDate();
        today_ = TallyDay(recordFolder_, todayDate_, setup_.station);
        emit countersChanged();
    }
    for (int i = 0; i < slotCount(); ++i) {
        Slot& s = *slots_[size_t(i)];
        // A running slot's worker is busy with its unit, and a second poll would only queue up
        // behind the first.
        if (s.machine.running() || s.polling) {
            continue;
        }
        if (!autoStart_) {
            // Without polls the port's presence is still shown.
            const bool present = QFileInfo::exists(s.job.port);
            const bool missing = s.machine.view().phase == SlotPhase::PortMissing;
            if (!present && !missing) {
                s.machine.portMissing();
                // The phase is read again because the machine may hold on to what it shows; only a
                // real change is announced.
                if (s.machine.view().phase == SlotPhase::PortMissing) {
                    changed(i, true);
                }
            } else if (present && missing) {
                // The port is back but nobody has asked the unit, so a made-up answer without an
                // IMEI, and with starting forbidden, moves the tile on.
                s.machine.polled(PollResult{true, false, {}}, false);
                changed(i, true);
            }
            continue;
        }
        // Set before the call is queued, so that a press on 开始 arriving now waits for this poll.
        s.polling = true;
        QMetaObject::invokeMethod(s.worker, [w = s.worker] { w->poll(); });
    }
}

// Takes a poll's answer in two ways: a pending press launches the unit directly, otherwise the
// state machine decides whether a unit has newly arrived and may start.
void Station::onPolled(int slot, const PollResult& r) {
    Slot& s = *slots_[size_t(slot)];
    s.polling = false;
    if (s.pressed) {
        s.pressed = false;
        // A press skips the done_ lookup below, so a unit that already succeeded can be downloaded
        // again by hand but not by the automatic start. The scan is still checked. With no
        // identity free, the answer is handled like an ordinary poll.
        if (!s.machine.running() && !outOfIdentities()) {
            if (scanAllows(slot, r.imei)) {
                launch(slot, r.imei);
            }
            return;
        }
    }
    // Kept because polled() below may change the phase, and only a phase change is announced.
    const SlotPhase before = s.machine.view().phase;
    // No unit starts by itself while no identity is free.
    const bool mayStart = autoStart_ && !outOfIdentities();
    if (s.machine.polled(r, mayStart)) {
        // A unit that succeeded before is shown as done, with its earlier identity and time. One
        // that gave no IMEI can't be recognised and goes on to the scan check.
        if (const auto it = done_.constFind(r.imei); !r.imei.isEmpty() && it != done_.cend()) {
            s.machine.doneBefore(r.imei, it->identity, it->time);
            changed(slot, true);
            return;
        }
        if (scanAllows(slot, r.imei)) {
            launch(slot, r.imei);
        }
        return;
    }
    // A new IMEI in the same phase redraws the tile silently.
    if (s.machine.view().phase != before || s.machine.view().imei != r.imei) {
        changed(slot, s.machine.view().phase != before);
    }
}

namespace {

// Tells an IMEI from other labels by form alone: 15 digits. A 14-digit serial number, or 15
// characters with a letter among them, doesn't count.
bool isImei(const QString& code) {
    return code.size() == 15 &&
           std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.isDigit(); });
}

} // namespace

// Called just before each launch that follows a poll; on false the tile already shows why. Without
// a scan, only ScanMode::Required holds the unit back.
bool Station::scanAllows(int slot, const QString& imei) {
    Slot& s = *slots_[size_t(slot)];
    const QString scan = s.machine.pendingScan();
    if (setup_.scan == ScanMode::Off) {
        return true;
    }
    if (scan.isEmpty()) {
        if (setup_.scan == ScanMode::Required) {
            // Not started: a later poll starts it once it is scanned.
            s.machine.scanNeeded();
            changed(slot, false);
            return false;
        }
        return true;
    }
    // Compared only when both sides are known IMEIs. If the scan is a serial number, or the unit
    // gave no IMEI, there is nothing to compare and the unit may start; launch hands the scan to
    // the ledger.
    if (isImei(scan) && !imei.isEmpty() && imei != scan) {
        s.machine.scanMismatch(imei);
        changed(slot, true);
        return false;
    }
    return true;
}

// Binds a code to a slot without starting it; the start comes from a later poll or press. Returns
// the slot, or -1 with the reason in `why`.
int Station::scanned(const QString& code, int slot, QString* why) {
    const QString text = code.trimmed();
    // Measured after trimming, so a scanner's trailing line end does no harm, while a control
    // character inside the code refuses it.
    if (text.isEmpty() || text.size() > 64 ||
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isPrint(); })) {
        *why = QStringLiteral("扫描内容“%1”无法使用（1 到 64 个可见字符）。").arg(text.left(64));
        return -1;
    }
    // The first slot waiting for a unit; else the first whose unit failed
    // (scanned again after a mismatch, say). A slot showing a success keeps
    // its unit: a scan never starts that one again.
    for (const bool waiting : {true, false}) {
        // The test on `slot` ends the search at the first fit and keeps the second pass from
        // running; it also skips the search when the caller named a slot.
        for (int i = 0; i < slotCount() && slot < 0; ++i) {
            const SlotPhase phase = slots_[size_t(i)]->machine.view().phase;
            const bool fits = waiting
                                  ? phase == SlotPhase::Waiting || phase == SlotPhase::PortMissing
                                  : phase == SlotPhase::Failed;
            // A slot that already holds a scan is passed over, so three codes scanned in a row
            // with three slots waiting go to slots 0, 1 and 2.
            if (fits && slots_[size_t(i)]->machine.pendingScan().isEmpty()) {
                slot = i;
            }
        }
    }
    // The range is tested before running(), whose at() would throw on a bad number.
    if (slot < 0 || slot >= slotCount() || running(slot)) {
        *why = QStringLiteral("没有等待扫描的工位：请先选中一个工位再扫描。");
        return -1;
    }
    slots_[size_t(slot)]->machine.scanned(text);
    changed(slot, false);
    return slot;
}

// Expects an idle slot after begin, as the worker must exist. `imei` may be empty; the worker's
// identifiedImei signal then supplies it.
void Station::launch(int slot, const QString& imei) {
    Slot& s = *slots_[size_t(slot)];
    s.stopAsked = false;
    s.attempt = 1;
    s.machine.started(imei);
    if (ledger_) {
        // Given to the ledger before the run is queued, so the scan is in place when the worker
        // reaches the ledger's steps.
        ledger_->setScan(s.job.port, s.machine.view().scan);
    }
    changed(slot, true);
    QMetaObject::invokeMethod(s.worker, [w = s.worker] { w->run(); });
}

void Station::start(int slot) {
    Slot& s = *slots_.at(size_t(slot));
    if (outOfIdentities()) {
        // Identities may have been imported meanwhile.
        refreshLedgerCounts();
    }
    // Checked again after the recount above, which may have found newly imported identities.
    if (!begun_ || s.machine.running() || outOfIdentities()) {
        return;
    }
    if (s.polling) {
        // A poll is out: the press acts as soon as it is back.
        s.pressed = true;
        return;
    }
    // Refused before any poll, since the answer couldn't start the unit without a scan anyway.
    if (setup_.scan == ScanMode::Required && s.machine.pendingScan().isEmpty()) {
        s.machine.scanNeeded();
        changed(slot, false);
        return;
    }
    if (autoStart_) {
        // The unit is asked who it is first (a poll, at once), so that its
        // record names it even when it is started by hand.
        s.pressed = true;
        s.polling = true;
        QMetaObject::invokeMethod(s.worker, [w = s.worker] { w->poll(); });
        return;
    }
    // With the automatic start off there are no polls, so the run begins without an IMEI.
    launch(slot, QString());
}

void Station::startAll() {
    for (int i = 0; i < slotCount(); ++i) {
        start(i);
    }
}

// Only asks: the run ends in its own time and onFinished reports it. requestStop is called
// directly because a queued call would wait behind the very run it should end.
void Station::stop(int slot) {
    Slot& s = *slots_.at(size_t(slot));
    if (s.machine.running() && s.worker) {
        s.stopAsked = true;
        s.worker->requestStop();
    }
}

void Station::stopAll() {
    for (int i = 0; i < slotCount(); ++i) {
        stop(i);
    }
}

// Ends a run: either retries it and returns, with nothing counted or recorded, or settles it once
// in the tallies, the day's record, the result command and the label.
void Station::onFinished(int slot, const UnitResult& r) {
    Slot& s = *slots_[size_t(slot)];
    // A loose contact is tried again by itself, a few times, entering
    // configuration mode again; a refusal or a stop never is.
    if (FailureCauseOf(r) == FailureCause::LooseContact && !s.stopAsked &&
        s.attempt <= setup_.looseRetries && s.worker) {
        // With looseRetries at 2, runs 1 and 2 are followed by another and run 3 is final, so a
        // unit gets at most three runs and one record.
        ++s.attempt;
        s.ledger = SlotView::Ledger::Recorded;
        s.machine.retrying(s.attempt);
        if (ledger_) {
            ledger_->setScan(s.job.port, s.machine.view().scan);
        }
        changed(slot, true);
        QMetaObject::invokeMethod(s.worker, [w = s.worker] { w->run(true); });
        return;
    }
    // A refused unit claimed nothing: it shows no identity.
    if (ledger_ && r.outcome != UnitOutcome::Refused) {
        s.machine.identified(ledger_->identityKey(s.job.port));
    }
    s.machine.finished(r);
    // The ledger's steps were queued ahead of this call, so s.ledger already says where this
    // outcome went.
    s.machine.ledgerOutcome(s.ledger);
    const SlotView& v = s.machine.view();
    run_.add(v.imei, r.ok());
    today_.add(v.imei, r.ok());
    if (!v.imei.isEmpty()) {
        // done_ follows the latest outcome: a success keeps the automatic start from downloading
        // the unit again on any slot, and a failure makes it eligible again.
        if (r.ok()) {
            done_.insert(v.imei, {QDateTime::currentDateTime(), v.identity});
        } else {
            done_.remove(v.imei);
        }
    }
    DayEntry e;
    e.time = QDateTime::currentDateTime();
    e.station = setup_.station;
    e.slot = slot + 1;
    e.port = s.job.port;
    e.identity = v.identity;
    e.imei = v.imei;
    e.outcome = UnitOutcomeKey(r.outcome);
    e.failedCommand = QString::fromLatin1(r.failedCommand).trimmed();
    e.lastReply = InfoLine(r.lastReply);
    e.seconds = r.seconds;
    e.fingerprint = fingerprint_;
    e.cause = FailureCauseKey(FailureCauseOf(r));
    e.attempts = s.attempt;
    e.scan = v.scan;
    e.operatorName = operator_;
    // Recorded is the starting value, so an outcome reads as recorded unless a step said
    // otherwise. A refused unit leaves the field as it was.
    if (ledger_ && r.outcome != UnitOutcome::Refused) {
        e.ledger = s.ledger == SlotView::Ledger::KeptLocally   ? QStringLiteral("kept-locally")
                   : s.ledger == SlotView::Ledger::NotRecorded ? QStringLiteral("not-recorded")
                                                               : QStringLiteral("recorded");
    }
    // Reset for the slot's next unit, which must not inherit this one's state.
    s.ledger = SlotView::Ledger::Recorded;
    QStringList secrets;
    QList<QPair<QString, QString>> values;
    if (ledger_ && !v.identity.isEmpty()) {
        // Fetched now, while the ledger's last identity on this port is still this unit's; the
        // label below uses the same values.
        values = ledger_->identityValues(s.job.port);
        for (const auto& [column, value] : values) {
            if (IsSecretColumn(column)) {
                secrets << value;
            }
        }
    }
    QString why;
    // A record that can't be written is reported, but the counters, the result command and the
    // label still follow.
    if (!AppendDayRecord(recordFolder_, e, secrets, &why)) {
        emit problem(why);
    }
    if (results_) {
        // The plant's command gets the record as the day file has it; its
        // failure is told and noted, and the line goes on.
        results_->send(DayRecordLine(e, secrets), [this, e](const QString& failed) {
            // This may run after the slot has moved on to another unit, so it works from its own
            // copy of the entry and not from the slot.
            if (failed.isEmpty()) {
                return;
            }
            emit problem(QStringLiteral("工位 %1（IMEI %2）的结果未能交给结果命令：%3")
                             .arg(e.slot)
                             .arg(e.imei.isEmpty() ? QStringLiteral("—") : e.imei, failed));
            QString ignored;
            AppendDayNote(recordFolder_, e.station, e.slot, e.imei,
                          {{QStringLiteral("identity"), e.identity},
                           {QStringLiteral("resultCommand"), failed}},
                          &ignored);
        });
    }
    // The run may have used up an identity, and outOfIdentities must know before the next unit is
    // let in.
    refreshLedgerCounts();
    changed(slot, true);
    emit countersChanged();
    if (r.ok()) {
        LabelFields f;
        f.key = v.identity;
        f.imei = v.imei;
        f.values = values;
        // Kept even with labels switched off; reprintLabel tests the setting itself.
        s.label = f;
        if (setup_.label.enabled) {
            emit labelWanted(slot, f);
        }
    } else {
        // Drops the previous unit's label, so a reprint after a failure can't put an older unit's
        // label on this one.
        s.label.reset();
        emit unitFailed(slot);
    }
}

bool Station::reprintLabel(int slot) {
    const Slot& s = *slots_.at(size_t(slot));
    if (!setup_.label.enabled || !s.label || s.machine.running()) {
        return false;
    }
    emit labelWanted(slot, *s.label);
    return true;
}

// The first match is the only one, because SetupProblem refuses a port given twice.
int Station::slotOf(const QString& port) const {
    for (int i = 0; i < slotCount(); ++i) {
        if (slots_[size_t(i)]->job.port == port) {
            return i;
        }
    }
    return -1;
}

// Applies a ledger step to the slot on the event's port. These steps arrive before the run's own
// finished, which then reads s.ledger.
void Station::onIdentity(const IdentityEvent& e) {
    const int slot = slotOf(e.port);
    if (slot < 0) {
        return;
    }
    Slot& s = *slots_[size_t(slot)];
    switch (e.step) {
    case IdentityStep::Claimed:
        s.ledger = SlotView::Ledger::Recorded;
        s.machine.identified(e.key);
        changed(slot, false);
        break;
    case IdentityStep::Refused:
        // Setting zero here blocks further starts at once, without waiting for a recount;
        // lookAgain or a press on 开始 lifts the block when the ledger has identities again.
        if (e.noneFree) {
            free_ = 0;
            emit countersChanged();
        }
        break;
    case IdentityStep::Recorded:
        s.ledger = SlotView::Ledger::Recorded;
        break;
    case IdentityStep::KeptLocally:
        s.ledger = SlotView::Ledger::KeptLocally;
        // Counted up per outcome here and corrected by lookAgain from what writeWaiting says is
        // left.
        ++waiting_;
        emit countersChanged();
        break;
    case IdentityStep::RecordFailed:
        s.ledger = SlotView::Ledger::NotRecorded;
        emit problem(e.port + QStringLiteral("：") + e.text);
        break;
    }
}

void Station::lookAgain() {
    // Leaves the ledger alone while nothing waits and identities are free. An unknown count (-1)
    // isn't above 0, so it is asked again too.
    if (!ledger_ || (waiting_ == 0 && free_ > 0)) {
        return;
    }
    if (waiting_ > 0) {
        QString why;
        const int left = ledger_->writeWaiting(&why);
        // On -1 the old number stays, so the warning doesn't vanish just because the ledger is out
        // of reach.
        if (left >= 0 && left != waiting_) {
            waiting_ = left;
            emit countersChanged();
        }
    }
    refreshLedgerCounts();
}

void Station::refreshLedgerCounts() {
    if (!ledger_) {
        return;
    }
    QString why;
    const int free = ledger_->freeCount(&why);
    // A failed read keeps the last known count, so a short outage neither blocks the line nor
    // lifts a block.
    if (free < 0) {
        emit problem(QStringLiteral("无法读取台账中的空闲身份数：%1").arg(why));
        return;
    }
    free_ = free;
    emit countersChanged();
}

// Waiting outcomes come first, and the warning about free identities is joined on when there is
// one.
QString Station::identityWarning() const {
    if (waiting_ > 0) {
        const QString waiting =
            QStringLiteral("%1 台设备的结果暂存在本机，台账中还没有：数据库恢复后会自动记入。")
                .arg(waiting_);
        const QString rest = identityFreeWarning();
        return rest.isEmpty() ? waiting : waiting + QLatin1Char(' ') + rest;
    }
    return identityFreeWarning();
}

QString Station::identityFreeWarning() const {
    // Tested before the low count, which zero would satisfy as well: with a limit of 10, 0 free
    // gives the stop message and 9 the reminder.
    if (outOfIdentities()) {
        return QStringLiteral("台账中已没有空闲的身份：不再开始新的设备。请导入新的身份，"
                              "或释放失败的身份后再继续。");
    }
    if (fewIdentities()) {
        return QStringLiteral("台账中只剩 %1 个空闲的身份（少于 %2 个），请及时导入新的身份。")
            .arg(free_)
            .arg(setup_.freeWarning);
    }
    return QString();
}

} // namespace production
