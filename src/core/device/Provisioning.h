#pragma once
// Provisioning on a production line: the same download to several units at
// once, one port each. Every unit runs in a thread of its own with its own
// serial link (a port object lives in the thread that uses it) and ends with its
// own outcome; one unit's failure never stops the others.

#include "device/CommLink.h"
#include "device/CommLog.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Waiter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct ProvisionJob {
    QString port;       // as the user named it
    QString portParams; // "PORT,BAUD,PARITY,DATABITS,STOPBITS"
    DownloadPlan plan;  // built and checked before any unit is touched
    bool enterConfig = false;
    bool reboot = false;
    DownloadOptions options;
};

enum class ProvisionOutcome {
    Succeeded,
    PortFailed,        // the port could not be opened
    EnterConfigFailed, // "+++++" not acknowledged
    DownloadFailed,    // a command of the download not acknowledged
    RebootFailed,      // the restart was refused or not answered
    Stopped,           // stopped on request, after the command in flight
    Refused,           // turned away before the download by the job's preparation
};

struct ProvisionResult {
    QString port;
    ProvisionOutcome outcome = ProvisionOutcome::PortFailed;
    QString message;          // the outcome in one line, as the user reads it
    int failedIndex = -1;     // the download command that failed, in plan order
    QByteArray failedCommand; // its head ("AT+SET4X@"), or "+++++", "AT+REBOOT"
    QByteArray lastReply;     // the unit's last answer to it
    bool linkLost = false;
    int acknowledged = 0; // download commands the unit took
    int fallbacks = 0;    // commands the standard exchange had to send again
    double seconds = 0;
    bool ok() const { return outcome == ProvisionOutcome::Succeeded; }
};

struct ProvisionEvents {
    // One progress line of a unit ("[3/7] AT+DTUID@ 已确认"). The lines of the
    // units come from their threads but never at the same time.
    std::function<void(const QString& port, const QString& line)> line;
    // Asked before each command; true stops every unit after the command it
    // has in flight. Called from the units' threads.
    std::function<bool()> cancelled;
    // Every entry of a unit's communication log as it is made (secrets already
    // masked). Never called for two units at the same time. When unset, no log
    // is kept.
    std::function<void(const QString& port, const CommLogEntry& entry)> log;
    // Per unit, once its port is open (and config mode entered when the job
    // asks), before anything of the download is sent: may ask the unit and fill
    // in the job it is to download, or turn the unit away with the message in
    // `refusal`, sending nothing more. Called in the unit's thread.
    std::function<bool(CommLink& link, Waiter& waiter, ProvisionJob& job, QString* refusal)>
        prepare;
    // Per unit with its outcome, in the unit's thread, before its port is closed.
    std::function<void(const ProvisionResult& result)> finished;
};

// One unit over a link that is already open. With a log, each command's
// entries are grouped under its label and outcome (the link should then be a
// LoggingLink into that log).
ProvisionResult ProvisionUnit(CommLink& link, Waiter& waiter, const ProvisionJob& job,
                              const ProvisionEvents& events = {}, CommLog* log = nullptr);

// Every job in a thread of its own: opens the port, provisions the unit, closes
// the port. Returns when all are done, the results in the order of the jobs.
QList<ProvisionResult> ProvisionUnits(const QList<ProvisionJob>& jobs,
                                      const ProvisionEvents& events = {});

// The key of an outcome in the report ("ok", "port-failed", ...).
QString ProvisionOutcomeKey(ProvisionOutcome outcome);

// One line of the line's records, as compact JSON without its line feed: port,
// outcome, failing command, the unit's last answer, seconds, and the fallbacks.
// It never carries the commands' fields, so no password reaches the records.
QByteArray ProvisionReportLine(const ProvisionResult& result);
