// The ledger in a PostgreSQL database that several stations share.
//
// A claim is one statement: the first free identity (rows other stations hold
// are skipped), claimed with a deadline by the server's clock (the longest
// its download may take), its history written, and a session-level advisory
// lock taken under a number of the claim's own. When the claiming process
// dies, the server drops its session and the lock. But a server restart
// drops every session's locks, the living claimers' too: so a claim is taken
// for dead only when its lock can be taken and its deadline has passed, and a
// claimer that connects again takes its locks again. Every statement is bounded: the server ends
// one after StatementSeconds, and this program takes the connection for lost when no answer came
// within AnswerSeconds (a network that swallows packets, a proxy that stopped forwarding), so no
// download waits for ever.

#include "ledger/Store.h"

#include "files/PlatformFiles.h"
#include "ledger/PgDirect.h"
#include "ledger/Transaction.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace ledger {
namespace {

using schema::PgLockSpace;

// Ends a wait for the server that has gone on too long, by shutting the
// connection's socket: libpq's read then fails and the statement reports it.
class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog* w = new Watchdog; // lives as long as the process
        return *w;
    }

    quint64 arm(int fd, int seconds) {
        const std::lock_guard lock(mutex_);
        const quint64 ticket = next_++;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        waits_.emplace(ticket, Wait{fd, deadline});
        // Woken only when it would sleep past this wait's end: every wait is
        // as long, so that is rare, and a busy station does not wake it for
        // each statement.
        if (deadline < wakeAt_) {
            wakeAt_ = deadline;
            wake_.notify_one();
        }
        return ticket;
    }

    void disarm(quint64 ticket) {
        const std::lock_guard lock(mutex_);
        waits_.erase(ticket);
    }

private:
    struct Wait {
        int fd;
        std::chrono::steady_clock::time_point deadline;
    };

    Watchdog() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto next = std::chrono::steady_clock::now() + std::chrono::hours(1);
            for (auto it = waits_.begin(); it != waits_.end();) {
                if (it->second.deadline <= std::chrono::steady_clock::now()) {
                    platformfiles::cutSocket(it->second.fd);
                    it = waits_.erase(it);
                } else {
                    next = std::min(next, it->second.deadline);
                    ++it;
                }
            }
            wakeAt_ = next;
            wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<quint64, Wait> waits_;
    quint64 next_ = 1;
    // When the watchdog wakes next.
    std::chrono::steady_clock::time_point wakeAt_ = std::chrono::steady_clock::now();
};

using pg::quietNotices;
using pg::socketOf;

const QString FreeCandidate =
    QStringLiteral("SELECT seq FROM dtu_ledger_identity WHERE state = 'free' ORDER BY seq LIMIT 1 "
                   "FOR UPDATE SKIP LOCKED");
const QString HeldCandidate = QStringLiteral(
    "SELECT seq FROM dtu_ledger_identity WHERE seq = ? AND state IN ('failed', 'interrupted') "
    "FOR UPDATE SKIP LOCKED");

QString claimStatement(const QString& candidate) {
    return QStringLiteral(
               "WITH c AS (%1), k AS (SELECT nextval('dtu_ledger_claim_lock') AS lock_key), "
               "u AS (UPDATE dtu_ledger_identity i SET state = 'claimed', "
               "station = COALESCE(?, ''), port = COALESCE(?, ''), info = COALESCE(?, ''), "
               "imei = COALESCE(?, ''), claimed_at = ?, finished_at = NULL, message = '', "
               "failed_command = '', last_reply = '', token = ?, holder_host = ?, "
               "holder_pid = ?, lock_key = k.lock_key, lock_file = '', "
               "deadline = now() + make_interval(secs => ?) FROM c, k WHERE i.seq = c.seq "
               "RETURNING i.seq, i.ident_key, i.fields, i.station, i.port, i.info, i.claimed_at, "
               "i.lock_key), "
               "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
               "message) SELECT ident_key, 'claimed', claimed_at, station, port, info FROM u) "
               "SELECT u.seq, u.ident_key, u.fields, u.lock_key FROM u, "
               "LATERAL pg_advisory_lock(?, u.lock_key::int)")
        .arg(candidate);
}

class PostgresStore : public Store {
public:
    explicit PostgresStore(const Address& address) : Store(address) {}
    ~PostgresStore() override {
        // Letting go of prepared statements talks to the server too.
        const Bound bound(*this, AnswerSeconds);
        disconnect();
    }

    schema::Backend backend() const override { return schema::Backend::Postgres; }

    bool open(bool /*create*/, QString* error) override {
        QString why;
        if (!pg::directAvailable()) {
            why = QStringLiteral("找不到 PostgreSQL 的客户端库 libpq");
        }
        if (!why.isEmpty() || !connect(&why)) {
            *error =
                QStringLiteral("无法连接台账数据库（主机 %1，端口 %2，数据库 %3，用户 %4）：%5")
                    .arg(address_.host)
                    .arg(address_.port)
                    .arg(address_.database, address_.user, why);
            return false;
        }
        return true;
    }

    bool connect(QString* why) override {
        static QAtomicInteger<quint64> serial;
        disconnect();
        connection_ = QStringLiteral("dtuconfig-ledger-pg-%1").arg(serial.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        db.setHostName(address_.host);
        db.setPort(address_.port);
        db.setUserName(address_.user);
        db.setDatabaseName(address_.database);
        // The password comes from PGPASSWORD or ~/.pgpass, read by libpq itself.
        db.setConnectOptions(address_.connectOptions());
        if (!db.open()) {
            *why = sqlReason(db.lastError());
            return false;
        }
        quietNotices(db);
        // A new session has none of the statements prepared on the last one.
        for (auto& [sql, prepared] : direct_) {
            prepared.reset();
        }
        // The claims this process still downloads: their locks went with the
        // lost session (or the server's restart) and are taken again.
        for (auto it = ownClaims_.cbegin(); it != ownClaims_.cend(); ++it) {
            if (it.value() != 0) {
                QString ignored;
                QSqlQuery& q = statement(QStringLiteral("SELECT pg_try_advisory_lock(?, ?::int)"));
                run(q, {PgLockSpace, it.value()}, &ignored);
                q.finish();
            }
        }
        return true;
    }

    std::optional<Claim> claim(const ClaimRequest& r, QString* why) override {
        why->clear();
        Claim c;
        c.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        c.imei = r.imei;
        c.station = r.station;
        c.port = r.port;
        if (!r.imei.isEmpty()) {
            pg::Rows rows;
            if (!direct(QStringLiteral(
                            "SELECT seq, state, token, lock_key, holder_host, holder_pid FROM "
                            "dtu_ledger_identity WHERE imei = ? AND "
                            "state IN ('done', 'failed', 'interrupted', 'claimed') ORDER BY CASE "
                            "state WHEN 'done' THEN 0 ELSE 1 END, seq"),
                        {r.imei}, rows, why)) {
                return std::nullopt;
            }
            QList<Holder> held;
            QList<QString> states;
            for (int row = 0; row < rows.count(); ++row) {
                Holder h;
                h.seq = rows.at(row, 0).toLongLong();
                h.token = rows.at(row, 2);
                h.lockKey = rows.at(row, 3).toLongLong();
                h.host = rows.at(row, 4);
                h.pid = rows.at(row, 5).toLongLong();
                held << h;
                states << rows.at(row, 1);
            }
            for (int i = 0; i < held.size(); ++i) {
                if (states.at(i) == QLatin1String("done")) {
                    return again(held.at(i).seq, c, r, why);
                }
                if (states.at(i) == QLatin1String("claimed")) {
                    // The same unit, whose last claimer is gone (its lock is
                    // free; no deadline need pass for the unit that holds it).
                    if (holdsClaim(held.at(i).token) || !tryLock(held.at(i).lockKey)) {
                        continue;
                    }
                    const bool taken = interrupt(held.at(i), r.at, why);
                    letGo(held.at(i));
                    if (!taken) {
                        if (!why->isEmpty()) {
                            return std::nullopt;
                        }
                        continue;
                    }
                }
                static const QString heldClaim = claimStatement(HeldCandidate);
                if (auto c2 = take(heldClaim, {held.at(i).seq}, c, r, why); c2) {
                    return c2;
                }
                if (!why->isEmpty()) {
                    return std::nullopt;
                }
                break;
            }
        }
        static const QString freeClaim = claimStatement(FreeCandidate);
        return take(freeClaim, {}, c, r, why);
    }

    bool finish(const Claim& c, const Outcome& o, const QString& at, bool* stale,
                QString* why) override {
        *stale = false;
        const QString state = o.ok ? QStringLiteral("done") : QStringLiteral("failed");
        // One statement: the outcome, its history, and (for a claim) the lock
        // let go. Letting go before the commit is safe: whoever takes the lock
        // meanwhile and tries to mark the claim interrupted waits for this row
        // and then finds it done.
        const QString sql =
            c.again
                ? QStringLiteral(
                      "WITH u AS (UPDATE dtu_ledger_identity SET finished_at = ?, message = "
                      "COALESCE(?, ''), "
                      "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                      "again = again + 1, outcome_token = token WHERE seq = ? AND token = ? AND "
                      "state = 'done' AND outcome_token <> token "
                      "RETURNING ident_key, finished_at, station, port, message), "
                      "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                      "message) SELECT ident_key, ?::text, finished_at, station, port, message "
                      "FROM u) SELECT (SELECT COUNT(*) FROM u)")
                : QStringLiteral(
                      "WITH u AS (UPDATE dtu_ledger_identity SET finished_at = ?, message = "
                      "COALESCE(?, ''), "
                      "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                      "state = ?, outcome_token = token, deadline = NULL WHERE seq = ? AND "
                      "token = ? AND state IN ('claimed', 'interrupted') RETURNING ident_key, "
                      "state, finished_at, station, port, message), "
                      "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                      "message) SELECT ident_key, state, finished_at, station, port, message "
                      "FROM u) SELECT (SELECT COUNT(*) FROM u), pg_advisory_unlock(?, ?::int)");
        const QVariantList values =
            c.again ? QVariantList{at,      o.message, o.failedCommand, o.lastReply, c.identity.seq,
                                   c.token, state}
                    : QVariantList{at,          o.message,   o.failedCommand,
                                   o.lastReply, state,       c.identity.seq,
                                   c.token,     PgLockSpace, c.lockKey};
        pg::Rows rows;
        if (!direct(sql, values, rows, why)) {
            return false;
        }
        const bool recorded = (rows.count() == 1 && rows.at(0, 0).toInt() == 1) ||
                              writtenBefore(c.identity.seq, c.token);
        if (!recorded) {
            *stale = true;
            *why = QStringLiteral("身份“%1”已不属于本次认领（已被释放？），结果“%2”未记入。")
                       .arg(c.identity.key, state);
            return false;
        }
        ownClaims_.remove(c.token);
        return true;
    }

    bool holderGone(const Holder& h) override {
        // suspects() only names claims past their deadline by the server's clock.
        return !holdsClaim(h.token) && tryLock(h.lockKey);
    }

    bool holderAlive(const Holder& h) override {
        if (holdsClaim(h.token)) {
            return true;
        }
        if (tryLock(h.lockKey)) {
            letGo(h);
            return false;
        }
        return true;
    }

    void letGo(const Holder& h) override {
        QString ignored;
        QSqlQuery& q = statement(QStringLiteral("SELECT pg_advisory_unlock(?, ?::int)"));
        run(q, {PgLockSpace, h.lockKey}, &ignored);
        q.finish();
    }

    QString goneText(const QString& host, qint64 pid) const override {
        return QStringLiteral("认领它的程序已退出或与数据库断开（主机 %1，进程 %2），下载结果不明")
            .arg(host)
            .arg(pid);
    }

    bool insertIdentities(const QList<Identity>& identities, const QString& at,
                          QString* why) override {
        // In batches of rows as one JSON value each: one statement per batch
        // instead of two per identity.
        constexpr qsizetype Batch = 5000;
        for (qsizetype from = 0; from < identities.size(); from += Batch) {
            QJsonArray rows;
            for (qsizetype i = from; i < std::min(identities.size(), from + Batch); ++i) {
                rows.append(QJsonArray{identities.at(i).key, valuesJson(identities.at(i).values)});
            }
            const QString json =
                QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
            QSqlQuery q(db());
            q.prepare(QStringLiteral(
                "WITH r AS (SELECT e ->> 0 AS ident_key, e ->> 1 AS fields, n "
                "FROM json_array_elements(?::json) WITH ORDINALITY AS t(e, n)), "
                "i AS (INSERT INTO dtu_ledger_identity (ident_key, fields, state) "
                "SELECT ident_key, fields, 'free' FROM r ORDER BY n RETURNING ident_key) "
                "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
                "SELECT ident_key, 'import', ?::timestamptz, '', '', '' FROM i"));
            q.addBindValue(json);
            q.addBindValue(at);
            const Bound bound(*this, AnswerSeconds);
            const bool ok = q.exec();
            if (!ok) {
                *why = sqlReason(q.lastError());
                return false;
            }
        }
        return true;
    }

protected:
    QString overdue() const override {
        return QStringLiteral("(deadline IS NULL OR deadline < now())");
    }
    QString timeParameter() const override { return QStringLiteral("?::timestamptz"); }

    quint64 arm(int seconds) override {
        const int fd = socketOf(db());
        return fd >= 0 ? Watchdog::instance().arm(fd, seconds) : 0;
    }
    void disarm(quint64 ticket) override {
        if (ticket) {
            Watchdog::instance().disarm(ticket);
        }
    }

private:
    // A statement a unit runs, through libpq's own prepared statements.
    bool direct(const QString& sql, const QVariantList& values, pg::Rows& rows, QString* why) {
        auto it = direct_.try_emplace(sql, sql).first;
        const Bound bound(*this, AnswerSeconds);
        return it->second.run(db(), values, rows, why);
    }

    bool tryLock(qint64 lockKey) {
        QString ignored;
        QSqlQuery& q = statement(QStringLiteral("SELECT pg_try_advisory_lock(?, ?::int)"));
        const bool got =
            run(q, {PgLockSpace, lockKey}, &ignored) && q.next() && q.value(0).toBool();
        q.finish();
        return got;
    }

    // The claim of a claimer that is gone, marked interrupted; false when it
    // was not that claim any more (or with the reason).
    bool interrupt(const Holder& h, const QString& at, QString* why) {
        QSqlQuery& q = statement(QStringLiteral(
            "WITH u AS (UPDATE dtu_ledger_identity SET state = 'interrupted', finished_at = ?, "
            "message = ? WHERE seq = ? AND token = ? AND state = 'claimed' RETURNING ident_key, "
            "finished_at, station, port, message), h AS (INSERT INTO dtu_ledger_history "
            "(ident_key, event, at, station, port, message) SELECT ident_key, 'interrupted', "
            "finished_at, station, port, message FROM u) SELECT COUNT(*) FROM u"));
        if (!run(q, {at, goneText(h.host, h.pid), h.seq, h.token}, why) || !q.next()) {
            return false;
        }
        const bool done = q.value(0).toInt() == 1;
        q.finish();
        return done;
    }

    std::optional<Claim> take(const QString& sql, const QVariantList& candidate, Claim& c,
                              const ClaimRequest& r, QString* why) {
        const QVariantList values = candidate + QVariantList{r.station,
                                                             r.port,
                                                             r.info,
                                                             r.imei,
                                                             r.at,
                                                             c.token,
                                                             QSysInfo::machineHostName(),
                                                             QCoreApplication::applicationPid(),
                                                             r.holdSeconds,
                                                             PgLockSpace};
        pg::Rows rows;
        if (!direct(sql, values, rows, why)) {
            return std::nullopt;
        }
        if (rows.count() == 0) {
            return std::nullopt; // none free
        }
        c.identity.seq = rows.at(0, 0).toLongLong();
        c.identity.key = rows.at(0, 1);
        c.identity.values = valuesFromJson(rows.at(0, 2));
        c.lockKey = rows.at(0, 3).toLongLong();
        holdClaim(c.token, c.lockKey);
        return c;
    }

    std::optional<Claim> again(qint64 seq, Claim& c, const ClaimRequest& r, QString* why) {
        QSqlQuery& q = statement(QStringLiteral(
            "WITH u AS (UPDATE dtu_ledger_identity SET token = ?, station = COALESCE(?, ''), "
            "port = COALESCE(?, ''), info = COALESCE(?, '') WHERE seq = ? AND state = 'done' "
            "RETURNING seq, ident_key, fields, station, port, info), "
            "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
            "SELECT ident_key, 'again', ?::timestamptz, station, port, info FROM u) "
            "SELECT seq, ident_key, fields FROM u"));
        if (!run(q, {c.token, r.station, r.port, r.info, seq, r.at}, why)) {
            return std::nullopt;
        }
        if (!q.next()) {
            q.finish();
            return std::nullopt;
        }
        c.identity.seq = q.value(0).toLongLong();
        c.identity.key = q.value(1).toString();
        c.identity.values = valuesFromJson(q.value(2).toString());
        c.again = true;
        q.finish();
        holdClaim(c.token, 0);
        return c;
    }

    std::map<QString, pg::Prepared> direct_;
};

} // namespace

std::unique_ptr<Store> makePostgresStore(const Address& address) {
    return std::make_unique<PostgresStore>(address);
}

} // namespace ledger
