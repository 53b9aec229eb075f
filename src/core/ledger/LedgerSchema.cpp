#include "ledger/LedgerSchema.h"

#include "ledger/LedgerTypes.h"
#include "ledger/Transaction.h"

#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace ledger::schema {
namespace {

bool execAll(QSqlDatabase db, const QStringList& statements, QString* why) {
    for (const QString& s : statements) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            *why = sqlReason(q.lastError());
            return false;
        }
    }
    return true;
}

QString identityTable(Backend b, const QString& name) {
    const bool pg = b == Backend::Postgres;
    return QStringLiteral(
               "CREATE TABLE %1 (seq %2, ident_key TEXT NOT NULL UNIQUE, fields TEXT NOT NULL, "
               "state TEXT NOT NULL DEFAULT 'free' CHECK (state IN ('free', 'claimed', 'done', "
               "'failed', 'interrupted')), "
               "station TEXT NOT NULL DEFAULT '', port TEXT NOT NULL DEFAULT '', "
               "info TEXT NOT NULL DEFAULT '', imei TEXT NOT NULL DEFAULT '', "
               "claimed_at %3, finished_at %3, message TEXT NOT NULL DEFAULT '', "
               "failed_command TEXT NOT NULL DEFAULT '', last_reply TEXT NOT NULL DEFAULT '', "
               "token TEXT NOT NULL DEFAULT '', holder_host TEXT NOT NULL DEFAULT '', "
               "holder_pid BIGINT NOT NULL DEFAULT 0, lock_key BIGINT NOT NULL DEFAULT 0, "
               "again INTEGER NOT NULL DEFAULT 0)")
        .arg(name,
             pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY"),
             pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT"));
}

QString historyTable(Backend b, const QString& name) {
    const bool pg = b == Backend::Postgres;
    return QStringLiteral("CREATE TABLE %1 (id %2, ident_key TEXT NOT NULL, event TEXT NOT NULL, "
                          "at %3 NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, "
                          "message TEXT NOT NULL)")
        .arg(name,
             pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY"),
             pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT"));
}

QStringList indexes() {
    return {QStringLiteral("CREATE INDEX dtu_ledger_identity_state ON dtu_ledger_identity "
                           "(state, seq)"),
            QStringLiteral("CREATE INDEX dtu_ledger_identity_imei ON dtu_ledger_identity (imei)")};
}

// Each claim on PostgreSQL holds an advisory lock of a number of its own, so
// that an identity released by force while its old claimer still lives can
// be claimed again at once.
QString lockSequence() {
    return QStringLiteral("CREATE SEQUENCE dtu_ledger_claim_lock MINVALUE 1 MAXVALUE 2147483647 "
                          "CYCLE");
}

bool setVersion(QSqlDatabase db, QString* why) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE dtu_ledger_meta SET value = ? WHERE name = 'schema_version'"));
    q.addBindValue(QString::number(Version));
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return false;
    }
    return true;
}

// Version 1 to 2: times typed, the state checked, the unit's IMEI in a column
// of its own (taken from the answers already recorded), the holder's boot,
// start time and lease gone (a claim is proven dead by a lock only).
bool migrate1(QSqlDatabase db, Backend b, QString* why) {
    const bool pg = b == Backend::Postgres;
    QStringList steps;
    if (pg) {
        steps = {QStringLiteral("DROP INDEX IF EXISTS dtu_ledger_identity_state"),
                 QStringLiteral(
                     "ALTER TABLE dtu_ledger_identity "
                     "ALTER COLUMN claimed_at DROP DEFAULT, ALTER COLUMN claimed_at DROP NOT NULL, "
                     "ALTER COLUMN claimed_at TYPE TIMESTAMPTZ USING "
                     "NULLIF(claimed_at, '')::timestamptz, "
                     "ALTER COLUMN finished_at DROP DEFAULT, "
                     "ALTER COLUMN finished_at DROP NOT NULL, "
                     "ALTER COLUMN finished_at TYPE TIMESTAMPTZ USING "
                     "NULLIF(finished_at, '')::timestamptz, "
                     "ADD COLUMN imei TEXT NOT NULL DEFAULT '', "
                     "ADD COLUMN lock_key BIGINT NOT NULL DEFAULT 0, "
                     "ADD COLUMN again INTEGER NOT NULL DEFAULT 0, "
                     "DROP COLUMN holder_boot, DROP COLUMN holder_start, DROP COLUMN lease_until, "
                     "ADD CONSTRAINT dtu_ledger_identity_state_check CHECK (state IN ('free', "
                     "'claimed', 'done', 'failed', 'interrupted'))"),
                 QStringLiteral("ALTER TABLE dtu_ledger_history ALTER COLUMN at TYPE TIMESTAMPTZ "
                                "USING at::timestamptz"),
                 // A claim of the first version locked its identity's number.
                 QStringLiteral("UPDATE dtu_ledger_identity SET lock_key = seq "
                                "WHERE state = 'claimed'"),
                 lockSequence(),
                 QStringLiteral("SELECT setval('dtu_ledger_claim_lock', "
                                "LEAST(2147483647, (SELECT COALESCE(MAX(seq), 0) + 1 "
                                "FROM dtu_ledger_identity)))")};
    } else {
        steps = {identityTable(b, QStringLiteral("dtu_ledger_identity_2")),
                 QStringLiteral(
                     "INSERT INTO dtu_ledger_identity_2 (seq, ident_key, fields, state, station, "
                     "port, info, claimed_at, finished_at, message, failed_command, last_reply, "
                     "token, holder_host, holder_pid, lock_key) SELECT seq, ident_key, fields, "
                     "state, station, port, info, NULLIF(claimed_at, ''), NULLIF(finished_at, ''), "
                     "message, failed_command, last_reply, token, holder_host, holder_pid, "
                     "CASE WHEN state = 'claimed' THEN seq ELSE 0 END FROM dtu_ledger_identity"),
                 QStringLiteral("DROP TABLE dtu_ledger_identity"),
                 QStringLiteral("ALTER TABLE dtu_ledger_identity_2 RENAME TO dtu_ledger_identity")};
    }
    steps += indexes();
    if (!execAll(db, steps, why)) {
        return false;
    }
    // The IMEI of every unit that has an identity, from its recorded answer.
    QList<QPair<qint64, QString>> imeis;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT seq, info FROM dtu_ledger_identity WHERE info <> ''"))) {
            *why = sqlReason(q.lastError());
            return false;
        }
        while (q.next()) {
            const QString imei = imeiOf(q.value(1).toString());
            if (!imei.isEmpty()) {
                imeis.append({q.value(0).toLongLong(), imei});
            }
        }
    }
    for (const auto& [seq, imei] : imeis) {
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE dtu_ledger_identity SET imei = ? WHERE seq = ?"));
        u.addBindValue(imei);
        u.addBindValue(seq);
        if (!u.exec()) {
            *why = sqlReason(u.lastError());
            return false;
        }
    }
    return true;
}

struct Step {
    int from;
    bool (*run)(QSqlDatabase, Backend, QString*);
};

const Step Steps[] = {{1, migrate1}};

} // namespace

bool create(QSqlDatabase db, Backend b, QString* why) {
    QStringList steps = {QStringLiteral("CREATE TABLE dtu_ledger_meta (name TEXT PRIMARY KEY, "
                                        "value TEXT NOT NULL)"),
                         identityTable(b, QStringLiteral("dtu_ledger_identity")),
                         historyTable(b, QStringLiteral("dtu_ledger_history"))};
    steps += indexes();
    if (b == Backend::Postgres) {
        steps << lockSequence();
    }
    if (!execAll(db, steps, why)) {
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES (?, ?)"));
    q.addBindValue(QStringLiteral("schema_version"));
    q.addBindValue(QString::number(Version));
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return false;
    }
    return true;
}

bool migrate(QSqlDatabase db, Backend b, int from, QString* why) {
    for (const Step& step : Steps) {
        if (step.from >= from && !step.run(db, b, why)) {
            return false;
        }
    }
    return setVersion(db, why);
}

} // namespace ledger::schema
