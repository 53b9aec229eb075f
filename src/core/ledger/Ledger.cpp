#include "ledger/Ledger.h"

#include "ledger/ImportCheck.h"
#include "ledger/Journal.h"
#include "ledger/LedgerSchema.h"
#include "ledger/Store.h"
#include "ledger/Transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledger {
namespace {

// The claims' namespace of PostgreSQL's advisory locks ("DTUC"): its lock 0,
// held for a transaction, keeps two first imports from creating the tables
// at once.
constexpr int LockSpace = 0x44545543;

// How long one command's look at the ledger may wait for the database in all
// (the statements of a status, a report, a release); an import may take longer.
constexpr int OperationSeconds = 30;
constexpr int ImportSeconds = 120;

QString errnoText() {
    return QString::fromLocal8Bit(strerror(errno));
}

QString age(const QString& since, const QDateTime& now) {
    const QDateTime t = QDateTime::fromString(since, Qt::ISODate);
    if (!t.isValid()) {
        return {};
    }
    const qint64 minutes = std::max<qint64>(0, t.secsTo(now) / 60);
    return minutes < 60 ? QStringLiteral("%1 分钟").arg(minutes)
                        : QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

Ledger::Ledger() : clock_([] { return QDateTime::currentDateTime(); }) {}

Ledger::~Ledger() {
    store_.reset();
    if (!building_.isEmpty()) {
        // A first import that did not get into place leaves nothing behind.
        QFile::remove(building_);
        QFile::remove(building_ + QStringLiteral("-journal"));
    }
}

void Ledger::setClock(Clock clock) {
    clock_ = std::move(clock);
}

QString Ledger::now() const {
    const QDateTime t = clock_();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString Ledger::fail(const QString& what) const {
    return QStringLiteral("台账“%1”出错：%2").arg(address_.display(), what);
}

std::unique_ptr<Ledger> Ledger::open(const Address& address, Open how, QString* error) {
    std::unique_ptr<Ledger> l(new Ledger);
    l->address_ = address;
    const QString driver = address.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = address.postgres
                     ? QStringLiteral("未安装 Qt 的 PostgreSQL 数据库驱动，无法使用台账“%1”："
                                      "请安装软件包 libqt6sql6-psql。")
                           .arg(address.display())
                     : QStringLiteral("未安装 Qt 的 SQLite 数据库驱动，无法使用台账“%1”："
                                      "请安装软件包 libqt6sql6-sqlite。")
                           .arg(address.display());
        return nullptr;
    }
    if (address.postgres) {
        l->store_ = makePostgresStore(address);
        QString why;
        if (!l->store_->connect(&why)) {
            *error =
                QStringLiteral("无法连接台账数据库（主机 %1，端口 %2，数据库 %3，用户 %4）：%5")
                    .arg(address.host)
                    .arg(address.port)
                    .arg(address.database, address.user, why);
            return nullptr;
        }
    } else if (!l->openSqlite(how, error)) {
        return nullptr;
    }
    if (!l->openSchema(how, error)) {
        return nullptr;
    }
    if (l->building_.isEmpty()) {
        l->replayJournal();
    }
    return l;
}

bool Ledger::openSqlite(Open how, QString* error) {
    const QString& path = address_.path;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString file = path;
    if (!info.exists()) {
        if (how == Open::Existing) {
            *error = QStringLiteral("台账文件“%1”不存在：请检查路径，或先用 ledger import "
                                    "导入身份清单。")
                         .arg(path);
            return false;
        }
        // Built beside the ledger and moved into place with its first import:
        // until then there is no ledger a station could use.
        QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                               QStringLiteral(".import-XXXXXX"));
        const int fd = ::mkstemp(pattern.data()); // mode 0600
        if (fd < 0) {
            *error = QStringLiteral("无法在“%1”中建立台账文件“%2”：%3")
                         .arg(QDir::toNativeSeparators(folder), path, errnoText());
            return false;
        }
        ::close(fd);
        building_ = QFile::decodeName(pattern);
        file = building_;
    } else {
        if (!info.isFile()) {
            *error = QStringLiteral("台账“%1”不是一个文件。").arg(path);
            return false;
        }
        const QByteArray native = QFile::encodeName(path);
        if (::access(native.constData(), R_OK | W_OK) != 0) {
            *error = QStringLiteral("台账文件“%1”是只读的（%2）：认领身份和记下结果都要写入它。"
                                    "请改为可写（如 chmod 600）后再试。")
                         .arg(path, errnoText());
            return false;
        }
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
            *error = QStringLiteral("台账文件“%1”所在的文件夹“%2”不可写（%3）：台账要在它旁边"
                                    "建立 -wal、-shm 和 -claims 文件。请改为可写，或把台账移到"
                                    "可写的文件夹。")
                         .arg(path, QDir::toNativeSeparators(folder), errnoText());
            return false;
        }
        QFile f(path);
        QByteArray head;
        if (f.open(QIODevice::ReadOnly)) {
            head = f.read(16);
        }
        if (info.size() == 0) {
            if (how == Open::Existing) {
                *error = QStringLiteral("台账文件“%1”是空的：请先用 ledger import 导入身份清单。")
                             .arg(path);
                return false;
            }
            // It will hold keys: the owner's alone, whoever made the file.
            if (::chmod(native.constData(), 0600) != 0) {
                *error = QStringLiteral("无法把台账文件“%1”设为只有本人可读写（%2）。")
                             .arg(path, errnoText());
                return false;
            }
        } else if (head != QByteArray("SQLite format 3\0", 16)) {
            *error = QStringLiteral("台账文件“%1”不是 SQLite 数据库（文件开头不对）：它已损坏，"
                                    "或是别的文件。请用备份恢复；不要把身份清单导入到新文件，"
                                    "否则已发出的身份会再发一次。")
                         .arg(path);
            return false;
        }
    }
    store_ = makeSqliteStore(address_, file);
    QString why;
    if (!store_->connect(&why)) {
        *error = QStringLiteral("无法打开台账文件“%1”：%2").arg(path, why);
        return false;
    }
    if (info.exists() && info.size() > 0) {
        // A truncated or damaged file shows here, with SQLite's own words.
        QSqlQuery q(store_->db());
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
            q.value(0).toString() != QLatin1String("ok")) {
            const QString reason =
                q.lastError().isValid() ? sqlReason(q.lastError()) : q.value(0).toString();
            *error = QStringLiteral("台账文件“%1”已损坏（%2）：请用备份恢复；不要把身份清单导入到"
                                    "新文件，否则已发出的身份会再发一次。")
                         .arg(path, reason);
            return false;
        }
    }
    return true;
}

namespace {

// The tables the connection's database (its current schema) holds.
bool tableNames(QSqlDatabase& db, bool pg, QStringList& names, QString* why) {
    QSqlQuery q(db);
    if (!q.exec(pg ? QStringLiteral("SELECT table_name FROM information_schema.tables "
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

// The ledger's format version and the list's columns, as its meta table keeps them.
bool readMeta(QSqlDatabase& db, int& version, QStringList& columns, QString* why) {
    QSqlQuery q(db);
    version = 0;
    if (!q.exec(QStringLiteral("SELECT name, value FROM dtu_ledger_meta"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("schema_version")) {
            version = q.value(1).toInt();
        } else if (q.value(0).toString() == QLatin1String("columns")) {
            columns.clear();
            for (const QJsonValue& c :
                 QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array()) {
                columns << c.toString();
            }
        }
    }
    return true;
}

} // namespace

bool Ledger::openSchema(Open how, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    const bool pg = address_.postgres;
    QSqlDatabase db = store_->db();
    QString why;
    QStringList names;
    if (!tableNames(db, pg, names, &why)) {
        *error = pg ? fail(why)
                    : QStringLiteral("台账文件“%1”无法读取（%2）：请用备份恢复。")
                          .arg(address_.path, why);
        return false;
    }
    if (!names.contains(QStringLiteral("dtu_ledger_meta")) && !createSchema(how, names, error)) {
        return false;
    }
    int v = 0;
    if (!readMeta(db, v, columns_, &why)) {
        *error = fail(why);
        return false;
    }
    if (v > schema::Version) {
        *error = QStringLiteral("台账“%1”是较新版本的程序建立的（格式 %2，本程序只认到 %3）："
                                "请升级 DTU Config。")
                     .arg(address_.display(), QString::number(v), QString::number(schema::Version));
        return false;
    }
    if (v < schema::Version && !migrateSchema(error)) {
        return false;
    }
    if (!pg && building_.isEmpty()) {
        // Only once the file is known to be a ledger: another database is
        // never changed. WAL lets readers go on while a station claims; a
        // claim itself is synced to the disk (FULL), the rest need not wait.
        if (!store_->exec(QStringLiteral("PRAGMA journal_mode=WAL"), &why) ||
            !store_->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &why)) {
            *error = fail(why);
            return false;
        }
    }
    return true;
}

bool Ledger::createSchema(Open how, QStringList names, QString* error) {
    const bool pg = address_.postgres;
    QSqlDatabase db = store_->db();
    if (!names.isEmpty()) {
        *error = pg ? QStringLiteral("数据库“%1”中已有别的表，不是身份台账：请另建一个数据库。")
                          .arg(address_.display())
                    : QStringLiteral("“%1”是别的 SQLite 数据库，不是身份台账：请另给一个文件名。")
                          .arg(address_.path);
        return false;
    }
    if (how == Open::Existing) {
        *error = QStringLiteral("“%1”中没有身份台账：请先用 ledger import 导入身份清单。")
                     .arg(address_.display());
        return false;
    }
    QString why;
    Transaction t(db, !pg);
    if (!t.begin(&why)) {
        *error = fail(why);
        return false;
    }
    if (pg) {
        // Two stations' first imports at once: the second waits, then finds the tables.
        QSqlQuery lock(db);
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?, 0)"));
        lock.addBindValue(LockSpace);
        names.clear();
        if (!lock.exec() || !tableNames(db, pg, names, &why)) {
            *error = fail(lock.lastError().isValid() ? sqlReason(lock.lastError()) : why);
            return false;
        }
    }
    if (!names.contains(QStringLiteral("dtu_ledger_meta")) &&
        (!schema::create(db, store_->backend(), &why) || !t.commit(&why))) {
        *error = fail(why);
        return false;
    }
    return true;
}

bool Ledger::migrateSchema(QString* error) {
    // Once, by whoever gets here first; the others find it done.
    const bool pg = address_.postgres;
    QSqlDatabase db = store_->db();
    QString why;
    Transaction t(db, !pg);
    if (!t.begin(&why)) {
        *error = fail(why);
        return false;
    }
    QSqlQuery lock(db);
    int v = 0;
    if ((pg && !lock.exec(QStringLiteral("LOCK TABLE dtu_ledger_meta IN EXCLUSIVE MODE"))) ||
        !readMeta(db, v, columns_, &why)) {
        *error = fail(lock.lastError().isValid() ? sqlReason(lock.lastError()) : why);
        return false;
    }
    if (v < schema::Version &&
        (!schema::migrate(db, store_->backend(), v, &why) || !t.commit(&why))) {
        *error = fail(QStringLiteral("无法把台账从格式 %1 升级到 %2（台账未改动）：%3")
                          .arg(v)
                          .arg(schema::Version)
                          .arg(why));
        return false;
    }
    return true;
}

void Ledger::replayJournal() {
    const Store::Bound bound(*store_, OperationSeconds);
    int applied = 0;
    QString why;
    const bool ok = journal::replay(
        address_.display(),
        [this](const journal::Entry& e) {
            bool stale = false;
            QString ignored;
            store_->holdClaim(e.claim.token);
            if (finishOnce(e.claim, e.outcome, e.at, &stale, &ignored)) {
                return true;
            }
            if (stale) {
                notes_ << QStringLiteral("本机暂存的“%1”的结果已不能记入台账：%2")
                              .arg(e.claim.identity.key, ignored);
                return true;
            }
            return false;
        },
        &applied, &why);
    if (applied > 0) {
        notes_.prepend(QStringLiteral("本机暂存的 %1 个下载结果已记入台账“%2”。")
                           .arg(applied)
                           .arg(address_.display()));
    }
    if (!ok) {
        notes_ << why;
    }
}

bool Ledger::moveIntoPlace(QString* error) {
    const QByteArray from = QFile::encodeName(building_);
    const QByteArray to = QFile::encodeName(address_.path);
    // Never over a file that appeared meanwhile.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // A file system without that rename: a hard link never replaces either.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0) {
            ::unlink(from.constData());
        }
    }
    if (rc != 0) {
        if (errno != EEXIST) {
            *error = QStringLiteral("无法建立台账文件“%1”：%2").arg(address_.path, errnoText());
        }
        return false;
    }
    building_.clear();
    return true;
}

ImportResult Ledger::importSheet(const tablesheet::Sheet& sheet) {
    ImportResult result;
    const bool pg = address_.postgres;
    QSet<QString> keys;
    {
        const Store::Bound bound(*store_, ImportSeconds);
        QSqlQuery q(store_->db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT ident_key FROM dtu_ledger_identity"))) {
            result.error = fail(sqlReason(q.lastError()));
            return result;
        }
        while (q.next()) {
            keys.insert(q.value(0).toString());
        }
    }
    const ImportPlan plan = checkImport(sheet, columns_, keys);
    if (!plan.ok()) {
        result.problems = plan.problems;
        return result;
    }
    // One transaction: the whole list or nothing, even if another station
    // imports the same key at the same moment (the key is unique).
    {
        const Store::Bound bound(*store_, ImportSeconds);
        QString why;
        QSqlDatabase db = store_->db();
        Transaction t(db, !pg);
        if (!t.begin(&why)) {
            result.error = fail(why);
            return result;
        }
        QSqlQuery q(db);
        q.prepare(pg ? QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES (?, ?) "
                                      "ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value")
                     : QStringLiteral("INSERT OR REPLACE INTO dtu_ledger_meta (name, value) "
                                      "VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("columns"));
        q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(plan.columns))
                                             .toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            result.error = fail(sqlReason(q.lastError()));
            return result;
        }
        if (!store_->insertIdentities(plan.identities, now(), &why) || !t.commit(&why)) {
            result.error = fail(QStringLiteral("%1，整个清单都没有导入。").arg(why));
            return result;
        }
    }
    if (!building_.isEmpty()) {
        store_.reset();
        QString why;
        if (!moveIntoPlace(&why)) {
            if (!why.isEmpty()) {
                result.error = why;
                return result;
            }
            // Another import made the ledger meanwhile: this list goes into
            // that one, checked against what it holds.
            QFile::remove(building_);
            building_.clear();
            auto other = open(address_, Open::Existing, &why);
            if (!other) {
                result.error = why;
                return result;
            }
            return other->importSheet(sheet);
        }
        // From now on the ledger as every station opens it.
        store_ = makeSqliteStore(address_, address_.path);
        if (!store_->connect(&why) || !openSchema(Open::Existing, &why)) {
            result.error = fail(why);
            return result;
        }
    }
    columns_ = plan.columns;
    result.ok = true;
    result.added = int(plan.identities.size());
    return result;
}

std::optional<Claim> Ledger::claim(const QString& station, const QString& port, const QString& info,
                                   QString* error) {
    error->clear();
    const ClaimRequest request{station, port, info, imeiOf(info), now()};
    QString why;
    auto c = store_->claim(request, &why);
    if (!c && !why.isEmpty()) {
        *error = fail(why);
    }
    return c;
}

bool Ledger::finishOnce(const Claim& claim, const Outcome& outcome, const QString& at, bool* stale,
                        QString* why) {
    if (store_->finish(claim, outcome, at, stale, why)) {
        return true;
    }
    if (*stale) {
        // Written already by an earlier try whose answer was lost?
        QSqlQuery q(store_->db());
        q.prepare(QStringLiteral("SELECT state FROM dtu_ledger_identity WHERE seq = ? AND "
                                 "token = ?"));
        q.addBindValue(claim.identity.seq);
        q.addBindValue(claim.token);
        const QString target =
            outcome.ok || claim.again ? QStringLiteral("done") : QStringLiteral("failed");
        if (q.exec() && q.next() && q.value(0).toString() == target && !claim.again) {
            *stale = false;
            return true;
        }
    }
    return false;
}

bool Ledger::finish(const Claim& claim, const Outcome& outcome, QString* error) {
    bool stale = false;
    QString why;
    if (finishOnce(claim, outcome, now(), &stale, &why)) {
        return true;
    }
    *error = fail(why);
    return false;
}

Recorded Ledger::record(const Claim& claim, const Outcome& outcome, QString* error,
                        qint64 budgetMs) {
    const QString at = now();
    QElapsedTimer elapsed;
    elapsed.start();
    int pause = 500;
    QString why;
    for (;;) {
        bool stale = false;
        if (finishOnce(claim, outcome, at, &stale, &why)) {
            return Recorded::Yes;
        }
        if (stale) {
            *error = fail(why);
            return Recorded::No;
        }
        if (elapsed.elapsed() + pause > budgetMs) {
            break;
        }
        QThread::msleep(pause);
        pause = std::min(pause * 2, 8000);
        if (!store_->alive()) {
            QString ignored;
            store_->connect(&ignored);
        }
    }
    QString kept;
    if (!journal::append({address_.display(), claim, outcome, at}, &kept)) {
        *error = fail(QStringLiteral("%1；结果也无法暂存本机：%2").arg(why, kept));
        return Recorded::No;
    }
    *error = fail(why);
    return Recorded::Journaled;
}

bool Ledger::reapDeadClaims(QString* error) {
    struct Suspect {
        qint64 seq;
        QString token;
        QString host;
        qint64 pid;
        qint64 lockKey;
    };
    QList<Suspect> suspects;
    QSqlDatabase db = store_->db();
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT seq, token, holder_host, holder_pid, lock_key FROM "
                                   "dtu_ledger_identity WHERE state = 'claimed'"))) {
            *error = fail(sqlReason(q.lastError()));
            return false;
        }
        while (q.next()) {
            Suspect s{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toLongLong(), q.value(4).toLongLong()};
            if (!store_->holdsClaim(s.token)) {
                suspects << s;
            }
        }
    }
    for (const Suspect& s : std::as_const(suspects)) {
        if (!store_->holderGone(s.lockKey)) {
            continue; // alive, or not proven gone: it stays claimed
        }
        const QString at = now();
        const QString why = store_->goneText(s.host, s.pid);
        QString failure;
        {
            Transaction t(db, !address_.postgres);
            QSqlQuery q(db);
            QSqlQuery h(db);
            bool ok = t.begin(&failure);
            if (ok) {
                q.prepare(QStringLiteral("UPDATE dtu_ledger_identity SET state = 'interrupted', "
                                         "finished_at = ?, message = ? "
                                         "WHERE seq = ? AND token = ? AND state = 'claimed'"));
                q.addBindValue(at);
                q.addBindValue(why);
                q.addBindValue(s.seq);
                q.addBindValue(s.token);
                ok = q.exec();
                if (!ok) {
                    failure = sqlReason(q.lastError());
                }
            }
            if (ok && q.numRowsAffected() == 1) {
                h.prepare(QStringLiteral(
                    "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                    "message) SELECT ident_key, 'interrupted', finished_at, station, port, "
                    "message FROM dtu_ledger_identity WHERE seq = ?"));
                h.addBindValue(s.seq);
                ok = h.exec();
                if (!ok) {
                    failure = sqlReason(h.lastError());
                }
            }
            ok = ok && t.commit(&failure);
            if (!ok) {
                store_->letGo(s.lockKey);
                *error = fail(failure);
                return false;
            }
        }
        store_->letGo(s.lockKey);
    }
    return true;
}

bool Ledger::counts(Counts& counts, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    counts = Counts();
    if (!reapDeadClaims(error)) {
        return false;
    }
    QSqlQuery q(store_->db());
    if (!q.exec(QStringLiteral("SELECT state, COUNT(*), SUM(again) FROM dtu_ledger_identity "
                               "GROUP BY state"))) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    while (q.next()) {
        const int n = q.value(1).toInt();
        counts.again += q.value(2).toInt();
        switch (stateOf(q.value(0).toString())) {
        case State::Free:
            counts.free += n;
            break;
        case State::Claimed:
            counts.claimed += n;
            break;
        case State::Done:
            counts.done += n;
            break;
        case State::Failed:
            counts.failed += n;
            break;
        case State::Interrupted:
            counts.interrupted += n;
            break;
        }
    }
    return true;
}

bool Ledger::records(QList<Record>& records, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    records.clear();
    if (!reapDeadClaims(error)) {
        return false;
    }
    QSqlQuery q(store_->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields, state, station, port, info, imei, "
                               "claimed_at, finished_at, message, holder_host, holder_pid, again "
                               "FROM dtu_ledger_identity ORDER BY seq"))) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    while (q.next()) {
        Record r;
        r.identity.seq = q.value(0).toLongLong();
        r.identity.key = q.value(1).toString();
        r.identity.values = valuesFromJson(q.value(2).toString());
        r.state = stateOf(q.value(3).toString());
        r.station = q.value(4).toString();
        r.port = q.value(5).toString();
        r.info = q.value(6).toString();
        r.imei = q.value(7).toString();
        r.claimed = store_->timeText(q.value(8));
        r.finished = store_->timeText(q.value(9));
        r.message = q.value(10).toString();
        r.host = q.value(11).toString();
        r.pid = q.value(12).toLongLong();
        r.again = q.value(13).toInt();
        if (r.state == State::Claimed) {
            // Its holder, which nobody could prove gone, and for how long.
            r.message = QStringLiteral("由主机 %1 上的进程 %2 认领，已 %3")
                            .arg(r.host)
                            .arg(r.pid)
                            .arg(age(r.claimed, clock_()));
        }
        records << r;
    }
    return true;
}

std::optional<Identity> Ledger::firstIdentity(QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    error->clear();
    QSqlQuery q(store_->db());
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                               "ORDER BY seq LIMIT 1"))) {
        *error = fail(sqlReason(q.lastError()));
        return std::nullopt;
    }
    if (!q.next()) {
        return std::nullopt;
    }
    return Identity{q.value(0).toLongLong(), q.value(1).toString(),
                    valuesFromJson(q.value(2).toString())};
}

bool Ledger::release(const QStringList& keys, bool force, Released& result, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    result = Released();
    if (!reapDeadClaims(error)) {
        return false;
    }
    const bool pg = address_.postgres;
    QSqlDatabase db = store_->db();
    QString why;
    Transaction t(db, !pg);
    if (!t.begin(&why)) {
        *error = fail(why);
        return false;
    }
    QList<qint64> seqs;
    for (const QString& key : keys) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT seq, state, station, port, holder_host, holder_pid, "
                                 "claimed_at FROM dtu_ledger_identity WHERE ident_key = ?") +
                  (pg ? QStringLiteral(" FOR UPDATE") : QString()));
        q.addBindValue(key);
        if (!q.exec()) {
            *error = fail(sqlReason(q.lastError()));
            return false;
        }
        if (!q.next()) {
            result.refusals << QStringLiteral("“%1”：台账中没有这个身份。").arg(key);
            continue;
        }
        const QString claimed = store_->timeText(q.value(6));
        const QString holder = QStringLiteral("工位 %1、端口 %2，主机 %3 上的进程 %4，认领于 %5")
                                   .arg(q.value(2).toString(), q.value(3).toString(),
                                        q.value(4).toString(), q.value(5).toString(), claimed);
        switch (stateOf(q.value(1).toString())) {
        case State::Done:
            result.refusals << QStringLiteral(
                                   "“%1”：已成功下载到一台设备，该设备正在使用它，不能释放。"
                                   "如设备已报废，请从清单中另取新的身份。")
                                   .arg(key);
            break;
        case State::Claimed:
            if (force) {
                result.forced << QStringLiteral("“%1”（原持有者：%2，已 %3）")
                                     .arg(key, holder, age(claimed, clock_()));
                seqs << q.value(0).toLongLong();
            } else {
                result.refusals << QStringLiteral(
                                       "“%1”：正在向一台设备下载（%2，已 %3），等下载结束后再"
                                       "释放。如确知认领它的程序已不在，用 ledger release "
                                       "--force 释放。")
                                       .arg(key, holder, age(claimed, clock_()));
            }
            break;
        case State::Free:
            result.alreadyFree << key; // nothing to do
            break;
        case State::Failed:
        case State::Interrupted:
            result.released << key;
            seqs << q.value(0).toLongLong();
            break;
        }
    }
    if (!result.refusals.isEmpty()) {
        return false;
    }
    const QString at = now();
    for (qint64 seq : std::as_const(seqs)) {
        QSqlQuery h(db);
        h.prepare(QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                                 "port, message) SELECT ident_key, 'released', %1, station, port, "
                                 "state || ': ' || message FROM dtu_ledger_identity WHERE seq = ?")
                      .arg(pg ? QStringLiteral("?::timestamptz") : QStringLiteral("?")));
        h.addBindValue(at);
        h.addBindValue(seq);
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = 'free', station = '', port = '', info = '', "
            "imei = '', claimed_at = NULL, finished_at = NULL, message = '', "
            "failed_command = '', last_reply = '', token = '', holder_host = '', "
            "holder_pid = 0, lock_key = 0 WHERE seq = ?"));
        q.addBindValue(seq);
        if (!h.exec()) {
            *error = fail(sqlReason(h.lastError()));
            return false;
        }
        if (!q.exec()) {
            *error = fail(sqlReason(q.lastError()));
            return false;
        }
    }
    if (!t.commit(&why)) {
        *error = fail(why);
        return false;
    }
    return true;
}

} // namespace ledger
