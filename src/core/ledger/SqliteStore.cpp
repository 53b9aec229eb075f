// The ledger in a SQLite file, for one station (or a few on one computer).
//
// Nothing but SQLite opens the database file: a second descriptor of it,
// closed, would drop the locks SQLite's own connections in this process hold
// on it, and another process could then checkpoint and remove the write-ahead
// log under them. Its header is read through SQLite.
//
// A claimer proves it is alive by a kernel lock: while it downloads, the
// claiming process holds an open-file-description lock on one byte of a side
// file beside the ledger ("LEDGER-claims", beside the file the path resolves
// to), the byte of its identity. The kernel drops the lock with the process
// however it ends (killed, crashed, a zombie not yet reaped), in whatever pid
// namespace it ran; whoever can take the lock knows the claimer is gone. The
// side file carries an id, recorded with each claim: a side file removed (and
// made again) while claims are outstanding proves nothing about them. Nothing
// is decided by pid numbers, boot ids, host names or clocks.

#include "ledger/Store.h"

#include "files/PlatformFiles.h"
#include "ledger/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <QVariant>

namespace ledger {
namespace {

// The file as a URI that opens an existing file only (mode=rw): the driver
// must never create one where the user mistyped a name.
QString sqliteUri(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) +
           QStringLiteral("?mode=rw");
}

// SQLite's own codes for a file that is not a database, and for a damaged one.
const QString NotADatabase = QStringLiteral("26");
const QString Corrupt = QStringLiteral("11");

QString damagedText(const QString& path, const QString& reason) {
    return QStringLiteral("台账文件“%1”已损坏（%2）：请用备份恢复；不要把身份清单导入到"
                          "新文件，否则已发出的身份会再发一次。")
        .arg(path, reason);
}

QString foreignText(const QString& path) {
    return QStringLiteral("台账文件“%1”不是 SQLite 数据库（文件开头不对）：它已损坏，"
                          "或是别的文件。请用备份恢复；不要把身份清单导入到新文件，"
                          "否则已发出的身份会再发一次。")
        .arg(path);
}

class SqliteStore : public Store {
public:
    explicit SqliteStore(const Address& address) : Store(address) {}
    ~SqliteStore() override {
        disconnect();
        if (!building_.isEmpty()) {
            // A first import that did not get into place leaves nothing behind.
            QFile::remove(building_);
            QFile::remove(building_ + QStringLiteral("-journal"));
        }
    }

    schema::Backend backend() const override { return schema::Backend::Sqlite; }

    bool open(bool create, QString* error) override {
        const QString& path = address_.path;
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        QString why;
        if (!info.exists()) {
            if (!create) {
                *error = QStringLiteral("台账文件“%1”不存在：请检查路径，或先用 ledger import "
                                        "导入身份清单。")
                             .arg(path);
                return false;
            }
            // Built beside the ledger and moved into place with its first
            // import: until then there is no ledger a station could use.
            building_ = platformfiles::createPrivateUnique(
                folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".import"), &why);
            if (building_.isEmpty()) {
                *error = QStringLiteral("无法在“%1”中建立台账文件“%2”：%3")
                             .arg(QDir::toNativeSeparators(folder), path, why);
                return false;
            }
            file_ = building_;
        } else {
            if (!info.isFile()) {
                *error = QStringLiteral("台账“%1”不是一个文件。").arg(path);
                return false;
            }
            if (!platformfiles::canReadWrite(path, &why)) {
                *error = QStringLiteral("台账文件“%1”是只读的（%2）：认领身份和记下结果都要写入"
                                        "它。请改为可写（如 chmod 600）后再试。")
                             .arg(path, why);
                return false;
            }
            if (!platformfiles::canCreateIn(folder, &why)) {
                *error = QStringLiteral("台账文件“%1”所在的文件夹“%2”不可写（%3）：台账要在它"
                                        "旁边建立 -wal、-shm 和 -claims 文件。请改为可写，或把"
                                        "台账移到可写的文件夹。")
                             .arg(path, QDir::toNativeSeparators(folder), why);
                return false;
            }
            if (info.size() == 0) {
                if (!create) {
                    *error = QStringLiteral("台账文件“%1”是空的：请先用 ledger import 导入身份"
                                            "清单。")
                                 .arg(path);
                    return false;
                }
                // It will hold keys: the owner's alone, whoever made the file.
                if (!platformfiles::makePrivate(path, &why)) {
                    *error = QStringLiteral("无法把台账文件“%1”设为只有本人可读写（%2）。")
                                 .arg(path, why);
                    return false;
                }
            }
            file_ = path;
        }
        if (!connect(&why)) {
            *error = QStringLiteral("无法打开台账文件“%1”：%2").arg(path, why);
            return false;
        }
        return info.size() == 0 || readHeader(error);
    }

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

    bool building() const override { return !building_.isEmpty(); }

    bool putInPlace(bool* existed, QString* why) override {
        disconnect();
        QString reason;
        // Never over a file that appeared meanwhile.
        if (!platformfiles::moveNoReplace(building_, address_.path, existed, &reason)) {
            QFile::remove(building_);
            building_.clear();
            if (!*existed) {
                *why = QStringLiteral("无法建立台账文件“%1”：%2").arg(address_.path, reason);
            }
            return false;
        }
        building_.clear();
        file_ = address_.path;
        if (!connect(&reason)) {
            *why = QStringLiteral("无法打开台账文件“%1”：%2").arg(address_.path, reason);
            return false;
        }
        return true;
    }

    bool settle(QString* error) override {
        if (building()) {
            return true;
        }
        // Only once the file is known to be a ledger: another database is
        // never changed. WAL lets readers go on while a station claims; a
        // claim itself is synced to the disk (FULL), the rest need not wait.
        QString why;
        if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), &why) ||
            !exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &why)) {
            *error = QStringLiteral("台账“%1”出错：%2").arg(address_.display(), why);
            return false;
        }
        return true;
    }

    bool checkWhole(bool quick, QString* error) override {
        QSqlQuery q(db());
        if (!q.exec(quick ? QStringLiteral("PRAGMA quick_check")
                          : QStringLiteral("PRAGMA integrity_check"))) {
            *error = damagedText(address_.path, sqlReason(q.lastError()));
            return false;
        }
        // "ok", or one line per fault found: the first few are enough to say.
        QStringList faults;
        while (q.next()) {
            faults += q.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        faults.removeAll(QStringLiteral("*** in database main ***"));
        if (faults == QStringList{QStringLiteral("ok")}) {
            return true;
        }
        QString shown = faults.mid(0, 3).join(QStringLiteral("；"));
        if (faults.size() > 3) {
            shown += QStringLiteral("……共 %1 处").arg(faults.size());
        }
        *error = damagedText(address_.path, shown);
        return false;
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
                ? QStringLiteral(
                      "UPDATE dtu_ledger_identity SET finished_at = ?, message = COALESCE(?, ''), "
                      "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                      "again = again + 1, outcome_token = token WHERE seq = ? AND "
                      "token = ? AND state = ? AND outcome_token <> token")
                : QStringLiteral(
                      "UPDATE dtu_ledger_identity SET finished_at = ?, message = COALESCE(?, ''), "
                      "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), "
                      "state = ?, outcome_token = token, deadline = NULL WHERE seq = ? "
                      "AND token = ? AND state IN ('claimed', 'interrupted')"));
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
            t.commit(why);
            if (writtenBefore(c.identity.seq, c.token)) {
                forget(c);
                return true; // an earlier try (or a replay) wrote it
            }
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
        forget(c);
        return true;
    }

    bool holderGone(const Holder& h) override {
        if (holdsClaim(h.token)) {
            return false;
        }
        // The side file the claim's lock is in must be the one there now: one
        // removed (or made again) meanwhile proves nothing.
        const std::optional<QString> now = platformfiles::ByteLocks::idAt(claimsPath());
        if (!now || *now != h.lockFile || !claimsFile() || locks_->id() != h.lockFile) {
            return false;
        }
        return locks_->tryLock(h.lockKey);
    }

    bool holderAlive(const Holder& h) override {
        const std::optional<QString> now = platformfiles::ByteLocks::idAt(claimsPath());
        if (!now || *now != h.lockFile || !claimsFile() || locks_->id() != h.lockFile) {
            return false; // nothing proven either way
        }
        if (holdsClaim(h.token)) {
            return true;
        }
        if (locks_->tryLock(h.lockKey)) {
            locks_->unlock(h.lockKey);
            return false;
        }
        return true;
    }

    void letGo(const Holder& h) override { locks_->unlock(h.lockKey); }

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
    // The header, through SQLite: a file that is not a database, or a damaged
    // one, is refused with the words for it.
    bool readHeader(QString* error) {
        QSqlQuery q(db());
        if (q.exec(QStringLiteral("PRAGMA schema_version"))) {
            return true;
        }
        const QString code = q.lastError().nativeErrorCode();
        *error = code == NotADatabase ? foreignText(address_.path)
                 : code == Corrupt    ? damagedText(address_.path, sqlReason(q.lastError()))
                                   : QStringLiteral("台账文件“%1”无法读取（%2）：请用备份恢复。")
                                         .arg(address_.path, sqlReason(q.lastError()));
        return false;
    }

    // Beside the file the path resolves to, whatever link it was opened through.
    QString claimsPath() const {
        const QString real = QFileInfo(address_.path).canonicalFilePath();
        return (real.isEmpty() ? QFileInfo(address_.path).absoluteFilePath() : real) +
               QStringLiteral("-claims");
    }

    // The side file now at its place, opened (made when missing). A file
    // removed and made again since it was opened is opened anew: the claims
    // taken in the old one stay unproven either way.
    bool claimsFile() {
        const std::optional<QString> now = platformfiles::ByteLocks::idAt(claimsPath());
        if (locks_->isOpen() && now && *now == locks_->id()) {
            return true;
        }
        QString ignored;
        if (locks_->isOpen() && !ownClaims_.isEmpty()) {
            // Our own claims' locks are in the old file: it stays open for them.
            retired_.push_back(std::move(locks_));
            locks_ = std::make_unique<platformfiles::ByteLocks>();
        }
        return locks_->open(claimsPath(), &ignored);
    }

    void forget(const Claim& c) {
        if (!c.again) {
            locks_->unlock(c.lockKey);
        }
        ownClaims_.remove(c.token);
    }

    std::optional<Claim> claimIn(const ClaimRequest& r, QString* why) {
        why->clear();
        if (!claimsFile()) {
            *why = QStringLiteral("无法建立认领锁文件“%1”").arg(claimsPath());
            return std::nullopt;
        }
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
                "SELECT seq, ident_key, fields, state, token, holder_host, holder_pid, lock_key, "
                "lock_file FROM dtu_ledger_identity WHERE imei = ? AND state IN ('done', "
                "'failed', 'interrupted', 'claimed') ORDER BY CASE state WHEN 'done' THEN 0 "
                "ELSE 1 END, seq"));
            if (!run(q, {r.imei}, why)) {
                return std::nullopt;
            }
            while (q.next()) {
                const Identity held{q.value(0).toLongLong(), q.value(1).toString(),
                                    valuesFromJson(q.value(2).toString())};
                const QString state = q.value(3).toString();
                if (state == QLatin1String("done")) {
                    q.finish();
                    return again(t, held, c, r, why);
                }
                if (state == QLatin1String("claimed")) {
                    // The same unit, whose last claimer is gone (killed while
                    // it downloaded): the identity may be on it already.
                    Holder h;
                    h.seq = held.seq;
                    h.key = held.key;
                    h.token = q.value(4).toString();
                    h.lockKey = q.value(7).toLongLong();
                    h.lockFile = q.value(8).toString();
                    if (!holderGone(h)) {
                        continue;
                    }
                    letGo(h);
                }
                candidates << held;
                break;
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
            if (locks_->tryLock(i.seq)) {
                c.identity = i;
                break;
            }
        }
        if (c.identity.seq == 0) {
            return std::nullopt;
        }
        c.lockKey = c.identity.seq;
        QSqlQuery& u = statement(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = 'claimed', station = COALESCE(?, ''), "
            "port = COALESCE(?, ''), info = COALESCE(?, ''), imei = COALESCE(?, ''), "
            "claimed_at = ?, finished_at = NULL, message = '', failed_command = '', "
            "last_reply = '', token = ?, holder_host = ?, holder_pid = ?, lock_key = ?, "
            "lock_file = ?, deadline = ? WHERE seq = ?"));
        QSqlQuery& h = statement(QStringLiteral(
            "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
            "VALUES (?, 'claimed', ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"));
        const QDateTime at = QDateTime::fromString(r.at, Qt::ISODate);
        const QString deadline = at.addSecs(r.holdSeconds).toString(Qt::ISODate);
        if (!run(u,
                 {r.station, r.port, r.info, r.imei, r.at, c.token, QSysInfo::machineHostName(),
                  QCoreApplication::applicationPid(), c.lockKey, locks_->id(), deadline,
                  c.identity.seq},
                 why) ||
            !run(h, {c.identity.key, r.at, r.station, r.port, r.info}, why) || !t.commit(why)) {
            locks_->unlock(c.lockKey);
            return std::nullopt;
        }
        holdClaim(c.token, c.lockKey);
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
        holdClaim(c.token, 0);
        return c;
    }

    QString file_;     // the file the connection opens
    QString building_; // the first import's file beside the ledger, until it is in place
    std::unique_ptr<platformfiles::ByteLocks> locks_ = std::make_unique<platformfiles::ByteLocks>();
    std::vector<std::unique_ptr<platformfiles::ByteLocks>> retired_;
};

} // namespace

std::unique_ptr<Store> makeSqliteStore(const Address& address) {
    return std::make_unique<SqliteStore>(address);
}

} // namespace ledger
