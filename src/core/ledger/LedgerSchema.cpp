/*
 * Creates the ledger's tables and brings older ones up to the current format, on SQLite and
 * PostgreSQL. ready is the way in: it lists the tables, creates them if the database is empty and
 * the caller allows it, reads the meta table, and then accepts, refuses or migrates by the version
 * found. Creation and migration each run in one transaction and on PostgreSQL look again once they
 * hold a lock, so of several stations starting together one does the work. The table layout is
 * written twice, as CREATE statements for new ledgers and as migration steps for old ones, and the
 * two must stay in agreement.
 */
#include "ledger/LedgerSchema.h"

#include "ledger/LedgerTypes.h"
#include "ledger/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace ledger::schema {
namespace {

// Stops at the first statement that fails and undoes nothing: the statements before it stay in
// effect until the caller's transaction is dropped. A QSqlDatabase is a shared handle, so passing
// it by value still means the same connection.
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

// The identity table as version `version` has it.
QString identityTable(Backend b, const QString& name, int version) {
    const bool pg = b == Backend::Postgres;
    // migrate1 asks for version 2, and migrate2 then adds these three columns with ALTER TABLE. If
    // they were in the version 2 table already, that step would fail on a duplicate column. They
    // stand last, where added columns also end up.
    const QString three =
        version >= 3 ? QStringLiteral(", deadline %1, outcome_token TEXT NOT NULL DEFAULT '', "
                                      "lock_file TEXT NOT NULL DEFAULT ''")
                           .arg(pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT"))
                     : QString();
    // The database numbers seq by itself on both backends, as INTEGER PRIMARY KEY is SQLite's own
    // row id. The time columns have no default and may be NULL, which stands for "not yet"; the
    // text columns use an empty string for that.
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
               "again INTEGER NOT NULL DEFAULT 0%4)")
        .arg(name,
             pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY"),
             pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT"), three);
}

// ident_key is neither unique nor tied to the identity table here, so an identity can have many
// events.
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
    // These names must be free when the statements run. On PostgreSQL migrate1 drops the old state
    // index first; on SQLite it goes with the dropped table. The order (state, seq) lets the rows
    // of one state be read by rising seq without a sort.
    return {QStringLiteral("CREATE INDEX dtu_ledger_identity_state ON dtu_ledger_identity "
                           "(state, seq)"),
            QStringLiteral("CREATE INDEX dtu_ledger_identity_imei ON dtu_ledger_identity (imei)")};
}

// Each claim on PostgreSQL holds an advisory lock of a number of its own, so
// that an identity released by force while its old claimer still lives can
// be claimed again at once.
QString lockSequence() {
    // The upper bound is the largest 32-bit integer, which is what each number of PostgreSQL's
    // two-number advisory locks can hold. Starting at 1 keeps the sequence off 0, the default of
    // lock_key and the number createTables locks. After the maximum it begins again at 1.
    return QStringLiteral("CREATE SEQUENCE dtu_ledger_claim_lock MINVALUE 1 MAXVALUE 2147483647 "
                          "CYCLE");
}

bool setVersion(QSqlDatabase db, QString* why) {
    QSqlQuery q(db);
    // Only changes a row that exists; create is what inserts it. The number is bound as text
    // because the value column is TEXT.
    q.prepare(QStringLiteral("UPDATE dtu_ledger_meta SET value = ? WHERE name = 'schema_version'"));
    q.addBindValue(QString::number(Version));
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return false;
    }
    return true;
}

bool insertId(QSqlDatabase db, QString* why) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES ('ledger_id', ?)"));
    // A random id, written once: name is the primary key of the meta table, so a second insert
    // would fail. New ledgers get it from create, older ones from migrate2.
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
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
        // The empty defaults have to go before the type changes, since '' is no timestamp, and
        // empty times become NULL for the same reason. Claims still open keep their old lock
        // number, their seq, in lock_key. The sequence is then set past all of those: with a
        // highest seq of 40 it is set to 41 and the next claim draws 42, so a new claim does not
        // meet the lock of an old one.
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
        // SQLite cannot change a column's type or add a CHECK to an existing table, so the rows
        // are copied into a new table that then takes the old name. seq is copied along, which
        // keeps the order of the identities and the lock numbers of open claims. The history table
        // needs no step, as its times remain TEXT on SQLite.
        steps = {identityTable(b, QStringLiteral("dtu_ledger_identity_2"), 2),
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
    // Last in the list, because the indexes need the table under its final name and with the imei
    // column in place.
    steps += indexes();
    if (!execAll(db, steps, why)) {
        return false;
    }
    // The IMEI of every unit that has an identity, from its recorded answer.
    QList<QPair<qint64, QString>> imeis;
    {
        // The rows are read to the end and the query is closed before the first UPDATE: changing a
        // table while a SELECT still walks through it could disturb that read. Forward-only keeps
        // Qt from caching rows that are visited once.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT seq, info FROM dtu_ledger_identity WHERE info <> ''"))) {
            *why = sqlReason(q.lastError());
            return false;
        }
        while (q.next()) {
            const QString imei = imeiOf(q.value(1).toString());
            // An answer without an IMEI leaves the column at its empty default.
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

// Version 2 to 3: the ledger's own id (this computer's journal keys its
// outcomes by it), a claim's deadline by the database's clock, the token of
// the claim whose outcome was written last (writing an outcome twice changes
// nothing), and the id of the side file a SQLite claim's lock is in.
bool migrate2(QSqlDatabase db, Backend b, QString* why) {
    const bool pg = b == Backend::Postgres;
    const QString time = pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
    // SQLite adds a NOT NULL column only with a default that is not NULL, hence the empty strings.
    // deadline has none, so claims already open come out of the migration with a NULL deadline.
    // Finished identities get their own token as outcome_token, which marks their outcome as
    // written.
    const QStringList steps = {
        QStringLiteral("ALTER TABLE dtu_ledger_identity ADD COLUMN deadline %1").arg(time),
        QStringLiteral("ALTER TABLE dtu_ledger_identity ADD COLUMN outcome_token TEXT NOT NULL "
                       "DEFAULT ''"),
        QStringLiteral("ALTER TABLE dtu_ledger_identity ADD COLUMN lock_file TEXT NOT NULL "
                       "DEFAULT ''"),
        QStringLiteral("UPDATE dtu_ledger_identity SET outcome_token = token WHERE state IN "
                       "('done', 'failed')")};
    return execAll(db, steps, why) && insertId(db, why);
}

// One migration, leading from version `from` to the next.
struct Step {
    int from;
    bool (*run)(QSqlDatabase, Backend, QString*);
};

// Kept in rising order, because migrate runs the entries as they stand. A new format needs an
// entry here, a higher Version and the same change in the CREATE statements.
const Step Steps[] = {{1, migrate1}, {2, migrate2}};

} // namespace

// Expects a database without these tables and a transaction opened by the caller, since a failure
// halfway leaves the earlier statements to be rolled back. No "columns" row is written here, so
// readMeta finds no columns in a ledger just created.
bool create(QSqlDatabase db, Backend b, QString* why) {
    QStringList steps = {QStringLiteral("CREATE TABLE dtu_ledger_meta (name TEXT PRIMARY KEY, "
                                        "value TEXT NOT NULL)"),
                         identityTable(b, QStringLiteral("dtu_ledger_identity"), Version),
                         historyTable(b, QStringLiteral("dtu_ledger_history"))};
    steps += indexes();
    // SQLite has no sequences.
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
    return insertId(db, why);
}

bool migrate(QSqlDatabase db, Backend b, int from, QString* why) {
    for (const Step& step : Steps) {
        // From version 1 both steps run, from version 2 only migrate2. The version is written
        // once, after the last step, so this must run in one transaction: stopping between steps
        // would leave a layout that does not match the stored number.
        if (step.from >= from && !step.run(db, b, why)) {
            return false;
        }
    }
    return setVersion(db, why);
}

namespace {

QString fail(const Address& a, const QString& what) {
    return QStringLiteral("台账“%1”出错：%2").arg(a.display(), what);
}

// The meta table's rows. A version that is no whole number leaves
// `version` at -1.
bool readMeta(QSqlDatabase db, Meta& meta, QString* why, QString* versionText) {
    QSqlQuery q(db);
    // Starts afresh, because migrateTables reads into the same Meta more than once and the columns
    // would otherwise be appended again.
    meta = Meta();
    if (!q.exec(QStringLiteral("SELECT name, value FROM dtu_ledger_meta"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name == QLatin1String("schema_version")) {
            *versionText = q.value(1).toString();
            // Nine digits at most keep toInt within range, as 999999999 is below 2147483647. "3"
            // gives 3, while "3.1", "-1" and an empty text give -1, which ready refuses.
            static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
            meta.version = whole.match(*versionText).hasMatch() ? versionText->toInt() : -1;
        } else if (name == QLatin1String("columns")) {
            // Text that is not a JSON array gives an empty array, and so no columns, without an
            // error.
            for (const QJsonValue& c :
                 QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array()) {
                meta.columns << c.toString();
            }
        } else if (name == QLatin1String("ledger_id")) {
            meta.id = q.value(1).toString();
        }
    }
    return true;
}

// The tables of a new ledger, in a database that holds no other (`names`).
bool createTables(QSqlDatabase db, Backend b, const Address& a, bool create, QStringList names,
                  QString* error) {
    const bool pg = b == Backend::Postgres;
    // Any table at all counts as foreign here, since ready calls this only when the meta table is
    // missing.
    if (!names.isEmpty()) {
        *error = pg ? QStringLiteral("数据库“%1”中已有别的表，不是身份台账：请另建一个数据库。")
                          .arg(a.display())
                    : QStringLiteral("“%1”是别的 SQLite 数据库，不是身份台账：请另给一个文件名。")
                          .arg(a.path);
        return false;
    }
    if (!create) {
        *error = QStringLiteral("“%1”中没有身份台账：请先用 ledger import 导入身份清单。")
                     .arg(a.display());
        return false;
    }
    QString why;
    Transaction t(db, !pg);
    if (!t.begin(&why)) {
        *error = fail(a, why);
        return false;
    }
    if (pg) {
        // Two stations' first imports at once: the second waits, then finds the tables.
        QSqlQuery lock(db);
        // This lock lasts until the transaction ends, so it has to be taken after begin. The
        // tables are then listed again, because the list from before the wait may be out of date;
        // names is cleared first since tableNames appends.
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?, 0)"));
        lock.addBindValue(PgLockSpace);
        names.clear();
        if (!lock.exec() || !tableNames(db, b, names, &why)) {
            *error = fail(a, lock.lastError().isValid() ? sqlReason(lock.lastError()) : why);
            return false;
        }
    }
    // If another station has created the tables meanwhile, nothing is written and nothing needs a
    // commit. The schema:: prefix is needed because the parameter named create hides the function.
    if (!names.contains(QStringLiteral("dtu_ledger_meta")) &&
        (!schema::create(db, b, &why) || !t.commit(&why))) {
        *error = fail(a, why);
        return false;
    }
    return true;
}

// An older ledger brought up to this program's version, in one transaction:
// once, by whoever gets here first; the others find it done.
bool migrateTables(QSqlDatabase db, Backend b, const Address& a, Meta& meta, QString* error) {
    const bool pg = b == Backend::Postgres;
    QString why;
    Transaction t(db, !pg);
    if (!t.begin(&why)) {
        *error = fail(a, why);
        return false;
    }
    QSqlQuery lock(db);
    QString versionText;
    // EXCLUSIVE mode conflicts with itself, so a second migration waits here, while plain reads of
    // the meta table go on. The version is read again under the lock because the caller's value
    // may be old by now.
    if ((pg && !lock.exec(QStringLiteral("LOCK TABLE dtu_ledger_meta IN EXCLUSIVE MODE"))) ||
        !readMeta(db, meta, &why, &versionText)) {
        *error = fail(a, lock.lastError().isValid() ? sqlReason(lock.lastError()) : why);
        return false;
    }
    // Whoever waited for the lock finds the version already current and skips this.
    if (meta.version >= 0 && meta.version < Version &&
        (!migrate(db, b, meta.version, &why) || !t.commit(&why))) {
        *error = fail(a, QStringLiteral("无法把台账从格式 %1 升级到 %2（台账未改动）：%3")
                             .arg(meta.version)
                             .arg(Version)
                             .arg(why));
        return false;
    }
    // Read once more so the caller gets the new version number and the ledger id that migrate2
    // inserted.
    if (!readMeta(db, meta, &why, &versionText)) {
        *error = fail(a, why);
        return false;
    }
    return true;
}

} // namespace

// Adds to names without clearing it. On PostgreSQL only the current schema is looked at, so tables
// in another schema do not make a database count as foreign.
bool tableNames(QSqlDatabase db, Backend b, QStringList& names, QString* why) {
    QSqlQuery q(db);
    if (!q.exec(b == Backend::Postgres
                    ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                     "WHERE table_schema = current_schema()")
                    : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        names << q.value(0).toString();
    }
    return true;
}

bool ready(QSqlDatabase db, Backend b, const Address& a, bool create,
           const std::function<bool(QString*)>& beforeMigration, Meta& meta, QString* error) {
    QString why;
    QStringList names;
    if (!tableNames(db, b, names, &why)) {
        *error =
            b == Backend::Postgres
                ? fail(a, why)
                : QStringLiteral("台账文件“%1”无法读取（%2）：请用备份恢复。").arg(a.path, why);
        return false;
    }
    // Runs before the meta table is read, so a ledger just created passes through the same version
    // checks as an old one.
    if (!names.contains(QStringLiteral("dtu_ledger_meta")) &&
        !createTables(db, b, a, create, names, error)) {
        return false;
    }
    QString versionText;
    if (!readMeta(db, meta, &why, &versionText)) {
        *error = fail(a, why);
        return false;
    }
    // Has to be refused before the comparison at the end, where -1 would pass for an older version
    // and start a migration.
    if (meta.version < 0) {
        *error = QStringLiteral("台账“%1”的格式版本“%2”无法识别（应是一个整数）：台账未改动。"
                                "请检查它是否被别的程序改过，或用备份恢复。")
                     .arg(a.display(), versionText);
        return false;
    }
    if (meta.version > Version) {
        *error = QStringLiteral("台账“%1”是较新版本的程序建立的（格式 %2，本程序只认到 %3）："
                                "请升级 DTU Config。")
                     .arg(a.display(), QString::number(meta.version), QString::number(Version));
        return false;
    }
    // A current ledger returns at once, without calling beforeMigration. For an older one
    // beforeMigration runs before the migration's transaction begins; if it returns false the
    // tables are left as they are, and the error is the one it set.
    return meta.version == Version ||
           (beforeMigration(error) && migrateTables(db, b, a, meta, error));
}

} // namespace ledger::schema
