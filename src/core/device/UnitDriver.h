#pragma once
// One unit from start to end: open its port, enter configuration mode if asked,
// send the download plan with the standard or fast exchange, restart it if
// asked, close the port. A one-port download and a download to several units
// at once go through the same RunUnit, each unit over a DeviceSession of its
// own, so every unit receives the same bytes and every failure is worded the
// same way whichever way it was started. The window's download step runs
// through it too, on the window's session, whose port stays open between the
// steps.
//
// Per unit, two seams let a caller decide about the unit once it can be talked
// to, and keep a record of what happened:
//
//   prepare   called after the port is open and configuration mode entered
//             (when asked), before anything of the plan is sent. It may talk to
//             the unit through the session (session.query(DeviceSession::Query::
//             Info), "查询设备信息", is logged like every other command) and
//             returns the plan to send — the job's own, or one built for this
//             unit's values — or a refusal, which ends the unit as Refused
//             without a byte of the plan sent. Called in the unit's own thread,
//             possibly while other units run their prepare: guard what they share.
//   finished  called once per unit with its result, as soon as the unit is done
//             (in its thread, never two at once, before RunUnits returns).

#include "device/CommLog.h"
#include "device/DeviceSession.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct UnitJob {
    QString port;       // as the user named it
    QString portParams; // "PORT,BAUD,PARITY,DATABITS,STOPBITS"
    DownloadPlan plan;  // built and checked before any unit is touched
    bool enterConfig = false;
    bool reboot = false;
    DownloadOptions options;
};

enum class UnitOutcome {
    Succeeded,
    PortFailed,        // the port could not be opened
    EnterConfigFailed, // "+++++" not acknowledged
    Refused,           // prepare refused the unit; nothing of the plan was sent
    DownloadFailed,    // a command of the download not acknowledged
    RebootFailed,      // the restart was refused or not answered
    Stopped,           // stopped on request, after the command in flight
};

struct UnitResult {
    QString port;
    UnitOutcome outcome = UnitOutcome::PortFailed;
    // What went wrong, as the user reads it (several lines for a download
    // failure: the command, the unit's last answer, a hint); empty on success.
    QString failure;
    bool downloaded = false;  // every command of the plan was acknowledged
    QByteArray rebootAnswer;  // the unit's answer to the restart, when asked for
    QByteArray failedCommand; // the failing command's head ("AT+SET4X@"), or "+++++", "AT+REBOOT"
    QByteArray lastReply;     // the unit's last answer to it
    bool linkLost = false;
    int total = 0;        // commands in the plan sent (or that would have been)
    int acknowledged = 0; // download commands the unit took
    int fallbacks = 0;    // commands the standard exchange had to send again
    double seconds = 0;
    bool ok() const { return outcome == UnitOutcome::Succeeded; }
};

struct UnitPreparation {
    DownloadPlan plan;
    QString refusal; // when not empty, the unit is refused with this message
};

// What an identity ledger did for a unit, told as it happens so that every
// user (the command line, the station, the window) learns it by its type,
// never by reading a message's words.
enum class IdentityStep {
    Claimed,      // an identity was claimed for the unit (`key`)
    Refused,      // no identity was claimed: none free, or the ledger failed (`text`)
    Recorded,     // the unit's outcome is in the ledger
    KeptLocally,  // the outcome waits on this computer; the ledger gets it later
    RecordFailed, // the outcome could not be recorded as its claim's (`text`)
};

struct IdentityEvent {
    IdentityStep step = IdentityStep::Claimed;
    QString port;
    QString key;           // the identity, when one was claimed
    QString text;          // the reason, for a person to read
    bool noneFree = false; // Refused: because no identity was free
};

struct UnitEvents {
    // One progress line of a unit ("[3/7] AT+DTUID@ 已确认"). Never two at once.
    std::function<void(const QString& port, const QString& line)> line;
    // Commands of the plan acknowledged so far, after each one (for a bar).
    std::function<void(const QString& port, int done, int total)> progress;
    // The bar position of the download (see DownloadCallbacks::progress), after
    // every change of its count.
    std::function<void(const QString& port, int position)> position;
    // Fast mode only: the command with this head goes out again through the
    // standard exchange (also said as a line).
    std::function<void(const QString& port, const QByteArray& head)> fallback;
    // Asked before each command; true stops the unit after the command in flight.
    std::function<bool()> cancelled;
    // Every entry of a unit's communication log as it is made (secrets already
    // masked). Never two at once.
    std::function<void(const QString& port, const CommLogEntry& entry)> log;
    // See the top of this file.
    std::function<UnitPreparation(const UnitJob& job, DeviceSession& session)> prepare;
    std::function<void(const UnitResult& result)> finished;
    // The identity ledger's steps for a unit (called in the unit's thread).
    std::function<void(const IdentityEvent& event)> identity;
};

// One unit over `session`: opens the job's port unless the session's port is
// open already, and closes it again when it opened it.
UnitResult RunUnit(DeviceSession& session, const UnitJob& job, const UnitEvents& events = {});

// Every job over a session of its own: one job in the calling thread, several
// each in a thread of its own (a port object lives in the thread that uses it),
// one unit's failure never stopping the others. The results in the jobs' order.
QList<UnitResult> RunUnits(const QList<UnitJob>& jobs, const UnitEvents& events = {});

// The key of an outcome in the line's records ("ok", "port-failed", ...).
QString UnitOutcomeKey(UnitOutcome outcome);

// One line of the line's records, as compact JSON without its line feed: port,
// outcome, failing command, the unit's last answer, seconds, the fallbacks and
// the message. It never carries the commands' fields, so no password reaches it.
QByteArray UnitReportLine(const UnitResult& result);
