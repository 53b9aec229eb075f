#pragma once
// The station's record of the day: one JSON line per unit in a file per day
// (JSON Lines), in the user's data folder, appended as each unit finishes. It
// holds what the line's records need and no secret: no command's fields, and
// any password of the unit's identity masked in the unit's answer.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace production {

struct DayEntry {
    QDateTime time;
    QString station;
    int slot = 0; // 1-based, as the tile is named
    QString port;
    QString identity; // empty without a ledger or before a claim
    QString imei;
    QString outcome; // UnitOutcomeKey: "ok", "download-failed", …
    QString failedCommand;
    QString lastReply;
    double seconds = 0;
    // With a ledger, where it has the outcome: "recorded", "kept-locally"
    // (waiting on this computer) or "not-recorded"; empty without one.
    QString ledger;
    // The work order's fingerprint of what the unit was sent.
    QString fingerprint;
    // A failure's cause (FailureCauseKey), empty for a success.
    QString cause;
    // Runs of the unit this line stands for: more than 1 when the station
    // tried a loose contact again by itself.
    int attempts = 1;
    // What was scanned for the unit (its IMEI or a serial), if anything.
    QString scan;
    // Who worked the station, when given.
    QString operatorName;
};

// One line without its line feed: time (ISO 8601 with the offset), station,
// slot, port, identity, imei, outcome, failedCommand, lastReply, seconds (tenths),
// fingerprint, cause (of a failure), attempts (when more than 1), and ledger
// when there is one.
// Every text of `secrets` found in the last answer is masked.
QByteArray DayRecordLine(const DayEntry& entry, const QStringList& secrets = {});

// The folder of the day files: "production" in the user's data folder.
QString RecordFolder();
// "2026-12-17.jsonl".
QString DayFileName(const QDate& day);

// Appends the entry's line to the day's file in `folder` (made when missing);
// false with the reason in Chinese.
bool AppendDayRecord(const QString& folder, const DayEntry& entry, const QStringList& secrets,
                     QString* error);

// Appends a note about a unit that is not its outcome (the plant's command
// failed for it) as a line of its own: `time` (now), `station`, `slot`,
// `imei` and `what`'s keys. Counting and reading skip it, as it has no outcome.
bool AppendDayNote(const QString& folder, const QString& station, int slot, const QString& imei,
                   const QJsonObject& what, QString* error);

// Units counted once each, by their IMEI, with their latest outcome: a unit
// tested again is no second unit, and one that failed and then passed counts
// as passed. A unit that named no IMEI counts on its own.
class UnitTally {
public:
    void add(const QString& imei, bool ok);
    int succeeded() const;
    int failed() const;

private:
    QHash<QString, bool> units_;
    int anonymousOk_ = 0;
    int anonymousFailed_ = 0;
};

// The units of `station` in the day's file; a line that is not a record is skipped.
UnitTally TallyDay(const QString& folder, const QDate& day, const QString& station);

// A unit whose latest record is a success.
struct DoneUnit {
    QDateTime time;
    QString identity;
};
// The units (by IMEI) whose latest record in the days' files, of any station
// on this computer, is a success with `fingerprint`.
QHash<QString, DoneUnit> DoneUnits(const QString& folder, const QList<QDate>& days,
                                   const QString& fingerprint);

} // namespace production
