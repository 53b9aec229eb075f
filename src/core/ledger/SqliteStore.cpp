// The ledger in a SQLite file, for one station (or a few on one computer).
//
// A claimer proves it is alive by a kernel lock: while it downloads, the
// claiming process holds an open-file-description lock (F_OFD_SETLK) on one
// byte of a side file beside the ledger ("LEDGER-claims"), the byte of its
// identity. The kernel drops the lock with the process however it ends
// (killed, crashed, a zombie not yet reaped), in whatever pid namespace it
// ran; whoever can take the lock knows the claimer is gone. Nothing is
// decided by pid numbers, boot ids, host names or clocks.

#include "ledger/Store.h"

#include "ledger/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ledger {
namespace {

// The file as a URI that opens an existing file only (mode=rw): the driver
// must never create one where the user mistyped a name.
QString sqliteUri(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) +
           QStringLiteral("?mode=rw");
}

class SqliteStore : public Store {
public:
    SqliteStore(const Address& address, const QString& file) : Store(address), file_(file) {}
    ~SqliteStore() override {
        disconnect();
        if (claimsFd_ >= 0) {
            ::close(claimsFd_);
        }
    }

    schema::Backend backend() const override { return schema::Backend::Sqlite; }

    bool connect(QString* why) override {
        static QAtomicInteger<quint64> serial;
        disconnect();
        connection_ = QStringLiteral("dtuconfig-ledger-%1").arg(serial.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(sqliteUri(file_));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=30000"));
        if (!db.open()) {
            *why = sqlReason(db.lastError());
            return false;
        }
        return true;
    }

    std::optional<Claim> claim(const ClaimRequest& r, QString* why) override {
        // The claim is the one write that must be on the disk before the unit
        // gets anything: synced (FULL) whatever the connection does otherwise.
        if (!exec(QStringLiteral("PRAGMA synchronous=FULL"), why)) {
            return std::nullopt;
        }
        auto c = claimIn(r, why);
        QString ignored;
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &ignored);
        return c;
    }

    bool finish(const Claim& c, const Outcome& o, const QString& at, bool* stale,
                QString* why) override {
        *stale = false;
        const QString state = o.ok ? QStringLiteral("done") : QStringLiteral("failed");
        Transaction t(db(), true);
        if (!t.begin(why)) {
            return false;
        }
        QSqlQuery& q = statement(
            c.again
                ? QStringLiteral("UPDATE dtu_ledger_identity SET finished_at = ?, message = ?, "
                                 "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                                 "again = again + 1 WHERE seq = ? AND token = ? AND state = ?")
                : QStringLiteral("UPDATE dtu_ledger_identity SET finished_at = ?, message = ?, "
                                 "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                                 "state = ? WHERE seq = ? AND token = ? AND state IN ('claimed', "
                                 "'interrupted')"));
        const QVariantList values =
            c.again ? QVariantList{at,
                                   o.message,
                                   o.failedCommand,
                                   o.lastReply,
                                   c.identity.seq,
                                   c.token,
                                   QStringLiteral("done")}
                    : QVariantList{at,    o.message,      o.failedCommand, o.lastReply,
                                   state, c.identity.seq, c.token};
        if (!run(q, values, why)) {
            return false;
        }
        if (q.numRowsAffected() != 1) {
            *stale = true;
            *why = QStringLiteral("身份“%1”已不属于本次认领（已被释放？），结果“%2”未记入。")
                       .arg(c.identity.key, state);
            return false;
        }
        QSqlQuery& h = statement(QStringLiteral(
            "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
            "VALUES (?, ?, ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"));
        if (!run(h, {c.identity.key, state, at, c.station, c.port, o.message}, why) ||
            !t.commit(why)) {
            return false;
        }
        if (!c.again) {
            letGo(c.lockKey);
        }
        ownTokens_.remove(c.token);
        return true;
    }

    bool holderGone(qint64 lockKey) override { return lockByte(lockKey); }

    void letGo(qint64 lockKey) override {
        if (claimsFd_ < 0) {
            return;
        }
        struct flock l {};
        l.l_type = F_UNLCK;
        l.l_whence = SEEK_SET;
        l.l_start = off_t(lockKey);
        l.l_len = 1;
        ::fcntl(claimsFd_, F_OFD_SETLK, &l);
    }

    QString goneText(const QString& host, qint64 pid) const override {
        return QStringLiteral("认领它的进程已不在（主机 %1，进程 %2），下载结果不明")
            .arg(host)
            .arg(pid);
    }

    bool insertIdentities(const QList<Identity>& identities, const QString& at,
                          QString* why) override {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("INSERT INTO dtu_ledger_identity (ident_key, fields, state) "
                                 "VALUES (?, ?, 'free')"));
        QSqlQuery h(db());
        h.prepare(QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                                 "port, message) VALUES (?, 'import', ?, '', '', '')"));
        for (const Identity& i : identities) {
            q.addBindValue(i.key);
            q.addBindValue(valuesJson(i.values));
            if (!q.exec()) {
                *why =
                    QStringLiteral("身份“%1”未能写入（%2）").arg(i.key, sqlReason(q.lastError()));
                return false;
            }
            h.addBindValue(i.key);
            h.addBindValue(at);
            if (!h.exec()) {
                *why = sqlReason(h.lastError());
                return false;
            }
        }
        return true;
    }

private:
    // The side file, opened when a claim first needs it.
    bool claimsFile() {
        if (claimsFd_ >= 0) {
            return true;
        }
        const QByteArray path = QFile::encodeName(file_ + QStringLiteral("-claims"));
        claimsFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return claimsFd_ >= 0;
    }

    // True when this connection now holds the byte's lock.
    bool lockByte(qint64 key) {
        if (!claimsFile()) {
            return false; // nothing proven
        }
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = off_t(key);
        l.l_len = 1;
        return ::fcntl(claimsFd_, F_OFD_SETLK, &l) == 0;
    }

    std::optional<Claim> claimIn(const ClaimRequest& r, QString* why) {
        why->clear();
        Transaction t(db(), true);
        if (!t.begin(why)) {
            return std::nullopt;
        }
        Claim c;
        c.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        c.imei = r.imei;
        c.station = r.station;
        c.port = r.port;
        QList<Identity> candidates;
        if (!r.imei.isEmpty()) {
            QSqlQuery& q = statement(QStringLiteral(
                "SELECT seq, ident_key, fields, state FROM dtu_ledger_identity WHERE imei = ? AND "
                "state IN ('done', 'failed', 'interrupted') ORDER BY CASE state WHEN 'done' THEN 0 "
                "ELSE 1 END, seq LIMIT 1"));
            if (!run(q, {r.imei}, why)) {
                return std::nullopt;
            }
            if (q.next()) {
                const Identity held{q.value(0).toLongLong(), q.value(1).toString(),
                                    valuesFromJson(q.value(2).toString())};
                const bool done = q.value(3).toString() == QLatin1String("done");
                q.finish();
                if (done) {
                    return again(t, held, c, r, why);
                }
                candidates << held;
            }
            q.finish();
        }
        if (candidates.isEmpty()) {
            QSqlQuery& q =
                statement(QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                                         "WHERE state = 'free' ORDER BY seq LIMIT 32"));
            if (!run(q, {}, why)) {
                return std::nullopt;
            }
            while (q.next()) {
                candidates << Identity{q.value(0).toLongLong(), q.value(1).toString(),
                                       valuesFromJson(q.value(2).toString())};
            }
            q.finish();
        }
        // A free identity whose byte is still locked was released by force
        // while its old claimer lives: it waits until that one is done.
        for (const Identity& i : std::as_const(candidates)) {
            if (lockByte(i.seq)) {
                c.identity = i;
                break;
            }
        }
        if (c.identity.seq == 0) {
            if (!candidates.isEmpty() && claimsFd_ < 0) {
                *why = QStringLiteral("无法建立认领锁文件“%1-claims”").arg(file_);
            }
            return std::nullopt;
        }
        c.lockKey = c.identity.seq;
        QSqlQuery& u = statement(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = 'claimed', station = COALESCE(?, ''), "
            "port = COALESCE(?, ''), info = COALESCE(?, ''), imei = COALESCE(?, ''), "
            "claimed_at = ?, finished_at = NULL, message = '', failed_command = '', "
            "last_reply = '', token = ?, holder_host = ?, holder_pid = ?, lock_key = ? "
            "WHERE seq = ?"));
        QSqlQuery& h = statement(QStringLiteral(
            "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
            "VALUES (?, 'claimed', ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"));
        if (!run(u,
                 {r.station, r.port, r.info, r.imei, r.at, c.token, QSysInfo::machineHostName(),
                  qint64(::getpid()), c.lockKey, c.identity.seq},
                 why) ||
            !run(h, {c.identity.key, r.at, r.station, r.port, r.info}, why) || !t.commit(why)) {
            letGo(c.lockKey);
            return std::nullopt;
        }
        ownTokens_.insert(c.token);
        return c;
    }

    std::optional<Claim> again(Transaction& t, const Identity& held, Claim& c,
                               const ClaimRequest& r, QString* why) {
        c.identity = held;
        c.again = true;
        QSqlQuery& u = statement(QStringLiteral(
            "UPDATE dtu_ledger_identity SET token = ?, station = COALESCE(?, ''), "
            "port = COALESCE(?, ''), info = COALESCE(?, '') WHERE seq = ? AND state = 'done'"));
        QSqlQuery& h = statement(QStringLiteral(
            "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
            "VALUES (?, 'again', ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"));
        if (!run(u, {c.token, r.station, r.port, r.info, held.seq}, why) ||
            !run(h, {held.key, r.at, r.station, r.port, r.info}, why) || !t.commit(why)) {
            return std::nullopt;
        }
        ownTokens_.insert(c.token);
        return c;
    }

    QString file_;
    int claimsFd_ = -1;
};

} // namespace

std::unique_ptr<Store> makeSqliteStore(const Address& address, const QString& file) {
    return std::make_unique<SqliteStore>(address, file);
}

} // namespace ledger
