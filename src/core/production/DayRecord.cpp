/*
 * Writes each finished unit as one compact JSON line at the end of a file named after the day, and
 * reads those files back for counts and for units already done. Both kinds of line, outcomes and
 * notes, are appended through appendLine; both readers go through eachRecord, which passes on
 * objects with a non-empty outcome and so leaves notes out. The files hold the state between runs
 * of the program. Lines are taken in file order and a later one replaces an earlier one of the
 * same IMEI, so order in the file, not the time field, decides which result is the latest.
 */
#include "production/DayRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace production {

QByteArray DayRecordLine(const DayEntry& e, const QStringList& secrets) {
    // Masked while still plain text: once in JSON, a secret with a quote or a backslash would be
    // escaped and no longer match.
    QString reply = e.lastReply;
    for (const QString& secret : secrets) {
        // An empty text matches at every position, so replacing it would scatter the mark through
        // the whole reply.
        if (!secret.isEmpty()) {
            reply.replace(secret, QStringLiteral("…"));
        }
    }
    QJsonObject o;
    // With its offset from UTC, as the ledger's times.
    o.insert(QStringLiteral("time"),
             e.time.toOffsetFromUtc(e.time.offsetFromUtc()).toString(Qt::ISODate));
    o.insert(QStringLiteral("station"), e.station);
    o.insert(QStringLiteral("slot"), e.slot);
    o.insert(QStringLiteral("port"), e.port);
    o.insert(QStringLiteral("identity"), e.identity);
    o.insert(QStringLiteral("imei"), e.imei);
    o.insert(QStringLiteral("outcome"), e.outcome);
    o.insert(QStringLiteral("failedCommand"), e.failedCommand);
    o.insert(QStringLiteral("lastReply"), reply);
    // Rounded to tenths: 12.34 becomes 123.4, then 123, and is written as 12.3.
    o.insert(QStringLiteral("seconds"), double(qRound64(e.seconds * 10)) / 10.0);
    // From here on fields are left out when they say nothing; a reader gets an empty text for an
    // absent key, so both read alike.
    if (!e.cause.isEmpty()) {
        o.insert(QStringLiteral("cause"), e.cause);
    }
    if (!e.operatorName.isEmpty()) {
        o.insert(QStringLiteral("operator"), e.operatorName);
    }
    if (!e.scan.isEmpty()) {
        o.insert(QStringLiteral("scan"), e.scan);
    }
    if (e.attempts > 1) {
        o.insert(QStringLiteral("attempts"), e.attempts);
    }
    if (!e.fingerprint.isEmpty()) {
        o.insert(QStringLiteral("fingerprint"), e.fingerprint);
    }
    if (!e.ledger.isEmpty()) {
        o.insert(QStringLiteral("ledger"), e.ledger);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString RecordFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/production");
}

QString DayFileName(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jsonl");
}

namespace {

bool appendLine(const QString& folder, const QDate& day, const QByteArray& record, QString* error) {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("无法建立记录文件夹“%1”。").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // QFile buffers what is written, so a full disk may show only at the flush; that is why its
    // result counts as well as the write's.
    QFile f(QDir(folder).filePath(DayFileName(day)));
    const QByteArray line = record + '\n';
    // One write of the whole line in append mode: a line is never split by
    // another writer's.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size() ||
        !f.flush()) {
        *error = QStringLiteral("无法写入记录文件“%1”：%2")
                     .arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
        return false;
    }
    return true;
}

} // namespace

bool AppendDayRecord(const QString& folder, const DayEntry& entry, const QStringList& secrets,
                     QString* error) {
    // The file is chosen by the entry's own date, not by the clock: a unit stamped 23:59 goes to
    // that day's file even when it is appended after midnight.
    return appendLine(folder, entry.time.date(), DayRecordLine(entry, secrets), error);
}

bool AppendDayNote(const QString& folder, const QString& station, int slot, const QString& imei,
                   const QJsonObject& what, QString* error) {
    // Read once, so that the time in the line and the day of the file agree even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    // The fixed keys are inserted over the copy and win over keys of the same name in `what`.
    // `what` must hold no `outcome`, or the readers would take the note for a unit's record.
    QJsonObject o = what;
    o.insert(QStringLiteral("time"),
             now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate));
    o.insert(QStringLiteral("station"), station);
    o.insert(QStringLiteral("slot"), slot);
    o.insert(QStringLiteral("imei"), imei);
    return appendLine(folder, now.date(), QJsonDocument(o).toJson(QJsonDocument::Compact), error);
}

void UnitTally::add(const QString& imei, bool ok) {
    if (imei.isEmpty()) {
        // Without an IMEI two runs cannot be told to be one unit, so each call counts.
        ++(ok ? anonymousOk_ : anonymousFailed_);
    } else {
        // Replaces the earlier verdict: a failure and then a success of one IMEI leave a single
        // true, which is 1 succeeded and 0 failed.
        units_.insert(imei, ok);
    }
}

int UnitTally::succeeded() const {
    return anonymousOk_ + int(std::count(units_.cbegin(), units_.cend(), true));
}

int UnitTally::failed() const {
    return anonymousFailed_ + int(std::count(units_.cbegin(), units_.cend(), false));
}

namespace {

// Each record of the day's file, in order; a line that is not one is skipped.
template <typename Each> void eachRecord(const QString& folder, const QDate& day, Each each) {
    QFile f(QDir(folder).filePath(DayFileName(day)));
    // A day without a file reads as a day without records, not as an error.
    if (!f.open(QIODevice::ReadOnly)) {
        return;
    }
    while (!f.atEnd()) {
        // A broken or half-written line parses to a null document, whose object is empty; it then
        // has no outcome and is passed over.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (!o.value(QStringLiteral("outcome")).toString().isEmpty()) {
            each(o);
        }
    }
}

} // namespace

UnitTally TallyDay(const QString& folder, const QDate& day, const QString& station) {
    UnitTally t;
    eachRecord(folder, day, [&](const QJsonObject& o) {
        if (o.value(QStringLiteral("station")).toString() == station) {
            t.add(o.value(QStringLiteral("imei")).toString(),
                  o.value(QStringLiteral("outcome")).toString() == QLatin1String("ok"));
        }
    });
    return t;
}

// The days must come oldest first, since a later line overrides an earlier one across files too.
QHash<QString, DoneUnit> DoneUnits(const QString& folder, const QList<QDate>& days,
                                   const QString& fingerprint) {
    QHash<QString, DoneUnit> done;
    for (const QDate& day : days) {
        eachRecord(folder, day, [&](const QJsonObject& o) {
            const QString imei = o.value(QStringLiteral("imei")).toString();
            if (imei.isEmpty()) {
                return;
            }
            if (o.value(QStringLiteral("outcome")).toString() == QLatin1String("ok") &&
                o.value(QStringLiteral("fingerprint")).toString() == fingerprint) {
                done.insert(imei, {QDateTime::fromString(o.value(QStringLiteral("time")).toString(),
                                                         Qt::ISODate),
                                   o.value(QStringLiteral("identity")).toString()});
            } else {
                // A failure takes the unit out again, and so does a success with another
                // fingerprint: after one success for this fingerprint and then one for a different
                // one, the unit is not done.
                done.remove(imei);
            }
        });
    }
    return done;
}

} // namespace production
