/*
 * Hands out identities from a SQLite or PostgreSQL ledger and records what became of them, leaving
 * the SQL to store_ and wording errors and notes itself. open() picks the store, has the schema
 * step fill meta_ and only then replays the journal, which needs meta_.id. A download then runs
 * claim() and record(); record() writes to the journal before the ledger and turns to recovery by
 * key when the claim is gone. counts(), records() and release() first turn provably dead claims
 * into interrupted ones, so all three judge up-to-date states.
 */
#include "ledger/Ledger.h"

#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "ledger/ImportCheck.h"
#include "ledger/Journal.h"
#include "ledger/LedgerSchema.h"
#include "ledger/Store.h"
#include "ledger/Transaction.h"
#include "model/VarTable.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace ledger {
namespace {

// How long one command's look at the ledger may wait for the database in all
// (the statements of a status, a report, a release); an import may take longer.
constexpr int OperationSeconds = 30;
constexpr int ImportSeconds = 120;

// Whole minutes, rounded down: 119 seconds give 1 分钟, and 125 minutes give 2 小时 5 分钟. A time ahead
// of `now`, as another host's clock may write, counts as 0; text that is no ISO time gives an
// empty string.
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

// Defined here, where Store is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
Ledger::~Ledger() = default;

void Ledger::setClock(Clock clock) {
    clock_ = std::move(clock);
}

// The conversion makes the ISO text end in an offset such as +08:00; a plain local time would be
// written without one, and a reader in another zone could not place it.
QString Ledger::now() const {
    const QDateTime t = clock_();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString Ledger::fail(const QString& what) const {
    return QStringLiteral("台账“%1”出错：%2").arg(address_.display(), what);
}

// `error` must not be null, since it is written without a test. On failure the half-built Ledger
// goes with its unique_ptr; trouble with the journal is no failure and ends up in notes().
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
    l->store_ = address.postgres ? makePostgresStore(address) : makeSqliteStore(address);
    if (!l->store_->open(how == Open::Create, error) || !l->openSchema(how, error)) {
        return nullptr;
    }
    // A ledger still being built is put in place only by its first import, so journaled outcomes
    // are not written into it.
    if (!l->store_->building()) {
        l->replayJournal();
    }
    return l;
}

bool Ledger::openSchema(Open how, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    // An older ledger is checked whole before it is migrated: a damaged one
    // is refused, never rewritten.
    const auto check = [this](QString* why) { return store_->checkWhole(true, why); };
    return schema::ready(store_->db(), store_->backend(), address_, how == Open::Create, check,
                         meta_, error) &&
           store_->settle(error);
}

void Ledger::replayJournal() {
    const Store::Bound bound(*store_, OperationSeconds);
    int written = 0;
    QString why;
    QStringList warnings;
    const bool ok = journal::replay(
        meta_.id, address_.display(), [this](const journal::Entry& e) { return replayOne(e); },
        &written, &warnings, &why);
    if (written > 0) {
        // Put in front because replayOne() has already added notes of its own during the replay:
        // the count comes first, then the single cases, then the warnings.
        notes_.prepend(QStringLiteral("本机暂存的 %1 个下载结果已记入台账“%2”。")
                           .arg(written)
                           .arg(address_.display()));
    }
    notes_ << warnings;
    if (!ok) {
        notes_ << why;
    }
}

journal::Applied Ledger::replayOne(const journal::Entry& e) {
    bool stale = false;
    QString why;
    if (store_->finish(e.claim, e.outcome, e.at, &stale, &why)) {
        return journal::Applied::Written;
    }
    if (!stale) {
        return journal::Applied::Kept; // the database's trouble: tried again next time
    }
    // The ledger no longer has the claim (a backup from before it came back,
    // or it was released): the outcome goes in by the identity's key.
    Recovered r;
    if (!store_->recover(e.claim, e.outcome, e.at, r, &why)) {
        return journal::Applied::Kept;
    }
    const QString key = e.claim.identity.key;
    const QString unit =
        QStringLiteral("工位 %1、端口 %2%3")
            .arg(e.claim.station, e.claim.port,
                 e.claim.imei.isEmpty() ? QString()
                                        : QStringLiteral("、IMEI %1").arg(e.claim.imei));
    // With Already the ledger has the outcome, so the journal's copy goes without a note. Missing
    // is the one kind that leaves the switch, for the warning below and Kept.
    switch (r.kind) {
    case Recovered::Kind::Already:
        return journal::Applied::Written;
    case Recovered::Kind::Written:
        notes_ << QStringLiteral("本机暂存的“%1”的结果已按身份记入台账（%2）：台账中找不到这次"
                                 "认领，台账可能是从较早的备份恢复的。")
                      .arg(key, unit);
        return journal::Applied::Written;
    case Recovered::Kind::Elsewhere:
        // A download that succeeded, or any outcome of a claim with `again` set, is reported as
        // one identity in two units; a failed one with `again` unset gets the milder note. Both
        // count as Written, so the entry leaves the journal.
        notes_ << (e.outcome.ok || e.claim.again
                       ? QStringLiteral("警告：身份“%1”已下载到一台设备（%2），但台账已把它给了"
                                        "另一台（%3）：同一个身份在两台设备上！两者都已记入台账"
                                        "报告，请给其中一台改用新的身份。")
                             .arg(key, unit, r.other)
                       : QStringLiteral("本机暂存的“%1”的下载失败结果（%2）已记入台账的历史；"
                                        "这个身份现在属于另一台设备（%3）。")
                             .arg(key, unit, r.other));
        return journal::Applied::Written;
    case Recovered::Kind::Missing:
        break;
    }
    notes_ << QStringLiteral("警告：本机暂存的“%1”的结果（%2）无法记入台账：台账中没有这个身份"
                             "（台账可能是从较早的备份恢复的）。结果仍保留在本机暂存文件“%3”中。")
                  .arg(key, unit, journal::path());
    return journal::Applied::Kept;
}

ImportResult Ledger::importSheet(const tablesheet::Sheet& sheet) {
    ImportResult result;
    // SQLite takes its write lock at the start of a transaction.
    const bool immediate = store_->backend() == schema::Backend::Sqlite;
    if (!store_->building()) {
        // The one full look at a ledger that is in use: before a list goes into it.
        const Store::Bound bound(*store_, ImportSeconds);
        if (!store_->checkWhole(true, &result.error)) {
            return result;
        }
    }
    // Read before the write transaction starts, so this set serves to report duplicates by name; a
    // key added in between is caught by the unique key at insertion.
    QSet<QString> keys;
    {
        const Store::Bound bound(*store_, ImportSeconds);
        QString why;
        if (!store_->keys(keys, &why)) {
            result.error = fail(why);
            return result;
        }
    }
    const ImportPlan plan = checkImport(sheet, meta_.columns, keys);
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
        Transaction t(db, immediate);
        if (!t.begin(&why)) {
            result.error = fail(why);
            return result;
        }
        if (!store_->setColumns(plan.columns, &why)) {
            result.error = fail(why);
            return result;
        }
        if (!store_->insertIdentities(plan.identities, now(), &why) || !t.commit(&why)) {
            result.error = fail(QStringLiteral("%1，整个清单都没有导入。").arg(why));
            return result;
        }
    }
    // Comes after the block above has closed, so that its Transaction and its copy of the
    // connection are gone before the store is moved.
    if (store_->building()) {
        bool existed = false;
        QString why;
        // `existed` tells a lost race from a real failure: only when another ledger got there
        // first is the import tried again.
        if (!store_->putInPlace(&existed, &why)) {
            if (!existed) {
                result.error = why;
                return result;
            }
            // Another import made the ledger meanwhile: this list goes into
            // that one, checked against what it holds.
            store_.reset();
            auto other = open(address_, Open::Existing, &why);
            if (!other) {
                result.error = why;
                return result;
            }
            return other->importSheet(sheet);
        }
        // From now on the ledger as every station opens it.
        if (!openSchema(Open::Existing, &why)) {
            result.error = fail(why);
            return result;
        }
    }
    meta_.columns = plan.columns;
    result.ok = true;
    result.added = int(plan.identities.size());
    return result;
}

bool Ledger::check(QString* error) {
    const Store::Bound bound(*store_, ImportSeconds);
    return store_->checkWhole(false, error);
}

// A negative count is taken as 0, which still leaves the time of four commands and the minute:
// with a perCommand of 10, 0 commands give 100 seconds and 6 give 160. perCommand is in whole
// seconds, rounded down.
int holdSeconds(int commands) {
    // Every attempt of every command at the longest wait, the unit's own
    // queries and a restart around them, and a minute to spare.
    constexpr int perCommand = exchange::Attempts * download::MaxSendWaitMs / 1000;
    return (std::max(commands, 0) + 4) * perCommand + 60;
}

std::optional<Claim> Ledger::claim(const QString& station, const QString& port, const QString& info,
                                   QString* error, int hold) {
    // Cleared first because nullopt has two meanings: with an empty error no identity is free,
    // with text the ledger failed.
    error->clear();
    // Without a positive `hold` the deadline is worked out for MaxEditable + 16 commands. The
    // parameter is not named holdSeconds as in the header, since that would hide the function
    // called here.
    const ClaimRequest request{station, port,
                               info,    imeiOf(info),
                               now(),   hold > 0 ? hold : holdSeconds(VarTable::MaxEditable + 16)};
    QString why;
    auto c = store_->claim(request, &why);
    if (!c && !why.isEmpty()) {
        *error = fail(why);
    }
    return c;
}

bool Ledger::finish(const Claim& claim, const Outcome& outcome, QString* error) {
    bool stale = false;
    QString why;
    if (store_->finish(claim, outcome, now(), &stale, &why)) {
        return true;
    }
    *error = fail(why);
    return false;
}

// The order is the guarantee: journal, then ledger, then out of the journal. Yes means the ledger
// has the outcome, Journaled that a later replay must write it, No that the claim was lost or that
// neither place took it.
Recorded Ledger::record(const Claim& claim, const Outcome& outcome, QString* error,
                        qint64 budgetMs) {
    const QString at = now();
    // On this computer first: a kill at any moment from here on leaves the
    // outcome in the journal or in the ledger.
    QString kept;
    const bool ahead = journal::append({meta_.id, address_.display(), claim, outcome, at}, &kept);
    QElapsedTimer elapsed;
    elapsed.start();
    int pause = 500;
    QString why;
    for (;;) {
        bool stale = false;
        if (store_->finish(claim, outcome, at, &stale, &why)) {
            QString ignored;
            if (ahead) {
                // A failure here is ignored: the outcome is in the ledger already, and an entry
                // left behind is met again by a later replay.
                journal::remove(claim.token, &ignored);
            }
            return Recorded::Yes;
        }
        if (stale) {
            return taken(claim, outcome, at, ahead, error);
        }
        // The coming pause is counted in, so no wait begins that would overrun the budget. With
        // 25000 ms and tries that take no time, the pauses are 500, 1000, 2000, 4000, 8000 and
        // 8000 (23500 in all); the next would reach 31500, so the seventh try is the last. A
        // budget of 0 gives one try.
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
    if (!ahead) {
        *error = fail(QStringLiteral("%1；结果也无法暂存本机：%2").arg(why, kept));
        return Recorded::No;
    }
    // Ends the in-flight mark; with it still set, a replay in this same process would pass the
    // entry over.
    journal::settle(claim.token);
    *error = fail(why);
    return Recorded::Journaled;
}

Recorded Ledger::taken(const Claim& claim, const Outcome& outcome, const QString& at, bool ahead,
                       QString* error) {
    // The claim was taken away (released by force): the unit's outcome still
    // goes into the ledger by the identity's key, and is never called recorded.
    Recovered r;
    QString why;
    const bool written = store_->recover(claim, outcome, at, r, &why);
    QString ignored;
    // The journal's copy goes only when the ledger took the outcome. After a failed recover(), or
    // with an identity the ledger lacks, it is settled instead and waits for a later replay.
    if (written && r.kind != Recovered::Kind::Missing && ahead) {
        journal::remove(claim.token, &ignored);
    } else if (ahead) {
        journal::settle(claim.token);
    }
    *error = fail(r.kind == Recovered::Kind::Elsewhere
                      ? QStringLiteral("身份“%1”在下载期间被强制释放，已给了另一台设备（%2）：本机"
                                       "的结果未能作为本次认领记入（已记入台账的历史）。")
                            .arg(claim.identity.key, r.other)
                      : QStringLiteral("身份“%1”在下载期间被强制释放：本机的结果未能作为本次认领"
                                       "记入。")
                            .arg(claim.identity.key));
    return Recorded::No;
}

// Sets no bound of its own; its callers run it under theirs. A claim is marked only on proof, so
// holderGone() answering false leaves it claimed. The first failed mark ends the walk, and the
// caller gives up as well.
bool Ledger::reapDeadClaims(QString* error) {
    QList<Holder> suspects;
    QString why;
    if (!store_->suspects(suspects, &why)) {
        *error = fail(why);
        return false;
    }
    for (const Holder& h : std::as_const(suspects)) {
        if (!store_->holderGone(h)) {
            continue; // alive, or not proven gone: it stays claimed
        }
        const bool ok = store_->markInterrupted(h, now(), &why);
        store_->letGo(h);
        if (!ok) {
            *error = fail(why);
            return false;
        }
    }
    return true;
}

bool Ledger::counts(Counts& counts, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    QString why;
    if (!reapDeadClaims(error)) {
        return false;
    }
    if (!store_->counts(counts, &why)) {
        *error = fail(why);
        return false;
    }
    return true;
}

bool Ledger::records(QList<Record>& records, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    QString why;
    if (!reapDeadClaims(error)) {
        return false;
    }
    if (!store_->records(records, &why)) {
        *error = fail(why);
        return false;
    }
    for (Record& r : records) {
        if (r.state == State::Claimed) {
            // Its holder, which nobody could prove gone, and for how long.
            r.message = QStringLiteral("由主机 %1 上的进程 %2 认领，已 %3")
                            .arg(r.host)
                            .arg(r.pid)
                            .arg(age(r.claimed, clock_()));
        }
    }
    return true;
}

std::optional<Identity> Ledger::firstIdentity(QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    error->clear();
    QString why;
    auto first = store_->firstIdentity(&why);
    if (!why.isEmpty()) {
        *error = fail(why);
    }
    return first;
}

// Sorts each key into a list of `result`, then frees the collected rows only if no key was
// refused: given one failed and one done identity, the failed one is listed as released but stays
// as it is. `released` and `forced` are facts only when true is returned.
bool Ledger::release(const QStringList& keys, bool force, Released& result, QString* error) {
    const Store::Bound bound(*store_, OperationSeconds);
    result = Released();
    if (!reapDeadClaims(error)) {
        return false;
    }
    // SQLite takes its write lock at the start of a transaction.
    const bool immediate = store_->backend() == schema::Backend::Sqlite;
    QSqlDatabase db = store_->db();
    QString why;
    // Begun before the states are read, so that judging a key and freeing it lie in one
    // transaction.
    Transaction t(db, immediate);
    if (!t.begin(&why)) {
        *error = fail(why);
        return false;
    }
    QList<qint64> seqs;
    for (const QString& key : keys) {
        // holderOf() answers nullopt both for an unknown key and for an error; only text in `why`
        // marks the error, so none may be left from before.
        why.clear();
        const auto held = store_->holderOf(key, &why);
        if (!held) {
            if (!why.isEmpty()) {
                *error = fail(why);
                return false;
            }
            result.refusals << QStringLiteral("“%1”：台账中没有这个身份。").arg(key);
            continue;
        }
        const auto& [state, h] = *held;
        const QString holder =
            QStringLiteral("工位 %1、端口 %2，主机 %3 上的进程 %4，认领于 %5")
                .arg(h.station, h.port, h.host, QString::number(h.pid), h.claimed);
        switch (state) {
        case State::Done:
            result.refusals << QStringLiteral(
                                   "“%1”：已成功下载到一台设备，该设备正在使用它，不能释放。"
                                   "如设备已报废，请从清单中另取新的身份。")
                                   .arg(key);
            break;
        case State::Claimed:
            // `force` helps only with a claim whose claimer is neither proven gone nor seen alive.
            // A claimer seen alive keeps its claim, and without `force` a claimed key is refused
            // either way.
            if (force && store_->holderAlive(h)) {
                // Its claimer still holds its lock: it is downloading the
                // identity now, and forcing it out would give it to two units.
                result.refusals << QStringLiteral(
                                       "“%1”：认领它的程序仍在运行（%2，已 %3），它正在下载这个"
                                       "身份，即使 --force 也不能释放。请等下载结束，或先结束那个"
                                       "程序。")
                                       .arg(key, holder, age(h.claimed, clock_()));
            } else if (force) {
                result.forced << QStringLiteral("“%1”（原持有者：%2，已 %3）")
                                     .arg(key, holder, age(h.claimed, clock_()));
                seqs << h.seq;
            } else {
                result.refusals << QStringLiteral(
                                       "“%1”：正在向一台设备下载（%2，已 %3），等下载结束后再"
                                       "释放。如确知认领它的程序已不在，用 ledger release "
                                       "--force 释放。")
                                       .arg(key, holder, age(h.claimed, clock_()));
            }
            break;
        case State::Free:
            result.alreadyFree << key; // nothing to do
            break;
        case State::Failed:
        case State::Interrupted:
            result.released << key;
            seqs << h.seq;
            break;
        }
    }
    // Leaves without touching `error`: the reasons are in result.refusals, one for each key
    // refused.
    if (!result.refusals.isEmpty()) {
        return false;
    }
    if (!store_->makeFree(seqs, now(), &why) || !t.commit(&why)) {
        *error = fail(why);
        return false;
    }
    return true;
}

} // namespace ledger
