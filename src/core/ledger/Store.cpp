/*
 * Does the database work that does not differ between backends: it runs statements on one named
 * connection, keeps prepared ones for reuse, and reads or changes the state of identities. Calls
 * reach the connection through db(), and disconnect() drops everything that refers to it. The
 * routines that report rows fill the caller's objects and put a failure's reason in `why`.
 * markInterrupted() and recover() open their own Transaction, while setColumns() and makeFree()
 * write inside one the caller has begun. Changes of state leave a row in the history table,
 * written in the same transaction as the change.
 */
#include "ledger/Store.h"

#include "ledger/Transaction.h"

#include <QAtomicInteger>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ledger {

Store::Store(const Address& address) : address_(address) {}

Store::~Store() {
    disconnect();
}

// A backend that builds its ledger in its final place needs no move, so the default reports
// success and nothing in the way.
bool Store::putInPlace(bool* existed, QString* /*why*/) {
    *existed = false;
    return true;
}

bool Store::checkWhole(bool /*quick*/, QString* /*error*/) {
    return true;
}

// The order matters: Qt wants no query or handle left on a connection when it is removed. The
// prepared statements go first, and failed_ with them because it holds their bare addresses.
// ownClaims_ is not touched, so claims stay known as this program's own across a reconnect.
void Store::disconnect() {
    statements_.clear();
    failed_.clear();
    db_ = QSqlDatabase();
    // Without this, a new connection under the same name would look already cached to db(), which
    // would go on returning the old handle.
    dbName_.clear();
    if (connection_.isEmpty()) {
        return;
    }
    {
        // The inner block destroys this local handle before removeDatabase() runs; `false` keeps
        // the lookup from opening the connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection_);
    connection_.clear();
}

// After disconnect() both names are empty and therefore equal, so the caller gets a default handle
// whose isOpen() is false. That is what the other methods test for.
QSqlDatabase Store::db() const {
    // Kept: looking a connection up by its name takes a lock every thread shares.
    if (dbName_ != connection_) {
        db_ = QSqlDatabase::database(connection_, false);
        dbName_ = connection_;
    }
    return db_;
}

bool Store::exec(const QString& sql, QString* why) {
    QSqlQuery q(db());
    // Lives until the return, so the time limit covers the wait inside exec(); a backend that does
    // not override arm() sets no limit.
    const Bound bound(*this, AnswerSeconds);
    const bool ok = db().isOpen() && q.exec(sql);
    if (!ok) {
        *why = db().isOpen() ? sqlReason(q.lastError()) : QStringLiteral("与数据库的连接已断开");
    }
    return ok;
}

// The reference stays good until disconnect() or until the same text is prepared anew. Callers
// with the same text share one query, so finish with its rows before asking for it again.
QSqlQuery& Store::statement(const QString& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_.emplace(sql, nullptr).first;
    }
    // Made anew when it has never run or its last run failed: a statement
    // that failed (cut by the server's timeout, in a transaction that had
    // failed) is not trusted to run again as it was prepared.
    if (!it->second || it->second->lastQuery() != sql || failed_.contains(it->second.get())) {
        // Taken out before the assignment below frees the old query; a stale address could later
        // match a new query and mark it as failed.
        failed_.remove(it->second.get());
        it->second = std::make_unique<QSqlQuery>(db());
        if (db().isOpen()) {
            const Bound bound(*this, AnswerSeconds);
            if (!it->second->prepare(sql)) {
                it->second->prepare(QString()); // its exec then reports the error
            }
        }
    }
    return *it->second;
}

// Binds by position: values.at(0) goes to the first question mark, and so on. Pass a query that
// came from statement(), because a failure leaves its address in failed_, which only statement()
// and disconnect() tidy up.
bool Store::run(QSqlQuery& q, const QVariantList& values, QString* why) {
    if (!db().isOpen()) {
        *why = QStringLiteral("与数据库的连接已断开");
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values.at(i));
    }
    const Bound bound(*this, AnswerSeconds);
    const bool ok = q.exec();
    if (!ok) {
        *why = sqlReason(q.lastError());
        failed_.insert(&q); // prepared anew the next time it is asked for
    }
    return ok;
}

QString Store::timeText(const QVariant& value) const {
    if (value.isNull()) {
        return {};
    }
    // A backend with real time columns delivers a QDateTime, shown in local time with its offset:
    // 08:00 UTC reads as 16:00:00+08:00 on a computer at UTC+8. A time stored as text is returned
    // as it is.
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime().toLocalTime();
        // A QDateTime in plain local time prints without an offset in ISO form, so it is converted
        // to a fixed offset first.
        return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
    }
    return value.toString();
}

bool Store::alive() {
    QString ignored;
    return exec(QStringLiteral("SELECT 1"), &ignored);
}

// Adds to the set without clearing it, so keys the caller already put there stay.
bool Store::keys(QSet<QString>& keys, QString* why) {
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT ident_key FROM dtu_ledger_identity"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        keys.insert(q.value(0).toString());
    }
    return true;
}

bool Store::setColumns(const QStringList& columns, QString* why) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM dtu_ledger_meta WHERE name = 'columns'"));
    QSqlQuery i(db());
    i.prepare(QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES ('columns', ?)"));
    i.addBindValue(QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(columns)).toJson(QJsonDocument::Compact)));
    // The old row must go first, since a delete after the insert would take the new row too. If
    // the delete fails the insert is not tried, and the valid error tells which of the two it was.
    if (!q.exec() || !i.exec()) {
        *why = sqlReason(q.lastError().isValid() ? q.lastError() : i.lastError());
        return false;
    }
    return true;
}

// Gives candidates only; the proof that a claimer is gone is left to holderGone(). Where overdue()
// is empty, every claimed row is a candidate.
bool Store::suspects(QList<Holder>& holders, QString* why) {
    holders.clear();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    const QString when = overdue();
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, token, holder_host, holder_pid, lock_key, "
                               "lock_file, station, port, claimed_at FROM dtu_ledger_identity "
                               "WHERE state = 'claimed'") +
                (when.isEmpty() ? QString() : QStringLiteral(" AND ") + when))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        Holder h{q.value(0).toLongLong(), q.value(1).toString(),   q.value(2).toString(),
                 q.value(3).toString(),   q.value(4).toLongLong(), q.value(5).toLongLong(),
                 q.value(6).toString(),   q.value(7).toString(),   q.value(8).toString(),
                 timeText(q.value(9))};
        // Tested here and not in the SQL, as the list of own claims exists only in this program's
        // memory.
        if (!holdsClaim(h.token)) {
            holders << h;
        }
    }
    return true;
}

bool Store::markInterrupted(const Holder& holder, const QString& at, QString* why) {
    Transaction t(db(), backend() == schema::Backend::Sqlite);
    if (!t.begin(why)) {
        return false;
    }
    QSqlQuery q(db());
    // Token and state are tested again because the claim may have been finished or released since
    // suspects() read it. Then no row matches, no history is written, and the method still returns
    // true.
    q.prepare(QStringLiteral("UPDATE dtu_ledger_identity SET state = 'interrupted', "
                             "finished_at = ?, message = ? "
                             "WHERE seq = ? AND token = ? AND state = 'claimed'"));
    q.addBindValue(at);
    q.addBindValue(goneText(holder.host, holder.pid));
    q.addBindValue(holder.seq);
    q.addBindValue(holder.token);
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return false;
    }
    if (q.numRowsAffected() == 1) {
        QSqlQuery h(db());
        // Must follow the update: it copies the finished_at and message that the update has just
        // set.
        h.prepare(
            QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                           "message) SELECT ident_key, 'interrupted', finished_at, station, port, "
                           "message FROM dtu_ledger_identity WHERE seq = ?"));
        h.addBindValue(holder.seq);
        if (!h.exec()) {
            *why = sqlReason(h.lastError());
            return false;
        }
    }
    return t.commit(why);
}

bool Store::counts(Counts& counts, QString* why) {
    counts = Counts();
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT state, COUNT(*), SUM(again) FROM dtu_ledger_identity "
                               "GROUP BY state"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        const int n = q.value(1).toInt();
        // Summed over all states: rows (done, 5, 2) and (failed, 3, 1) give done 5, failed 3 and
        // again 3. A state without rows keeps the initial value.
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

bool Store::records(QList<Record>& records, QString* why) {
    records.clear();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields, state, station, port, info, imei, "
                               "claimed_at, finished_at, message, holder_host, holder_pid, again "
                               "FROM dtu_ledger_identity ORDER BY seq"))) {
        *why = sqlReason(q.lastError());
        return false;
    }
    while (q.next()) {
        Record r;
        // The numbers are positions in the SELECT list above, so a column added in its middle
        // shifts those after it.
        r.identity.seq = q.value(0).toLongLong();
        r.identity.key = q.value(1).toString();
        r.identity.values = valuesFromJson(q.value(2).toString());
        r.state = stateOf(q.value(3).toString());
        r.station = q.value(4).toString();
        r.port = q.value(5).toString();
        r.info = q.value(6).toString();
        r.imei = q.value(7).toString();
        r.claimed = timeText(q.value(8));
        r.finished = timeText(q.value(9));
        r.message = q.value(10).toString();
        r.host = q.value(11).toString();
        r.pid = q.value(12).toLongLong();
        r.again = q.value(13).toInt();
        records << r;
    }
    return true;
}

std::optional<Identity> Store::firstIdentity(QString* why) {
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                               "ORDER BY seq LIMIT 1"))) {
        *why = sqlReason(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        // An empty ledger leaves `why` as it was, so the caller must pass it in empty to tell this
        // from a failure.
        return std::nullopt;
    }
    return Identity{q.value(0).toLongLong(), q.value(1).toString(),
                    valuesFromJson(q.value(2).toString())};
}

// On PostgreSQL the row stays locked until the transaction ends, so a decision based on it holds
// only inside the caller's transaction. SQLite has no FOR UPDATE and relies on its write lock.
std::optional<std::pair<State, Holder>> Store::holderOf(const QString& key, QString* why) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT seq, state, token, holder_host, holder_pid, lock_key, "
                             "lock_file, station, port, claimed_at FROM dtu_ledger_identity "
                             "WHERE ident_key = ?") +
              (backend() == schema::Backend::Postgres ? QStringLiteral(" FOR UPDATE") : QString()));
    q.addBindValue(key);
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        return std::nullopt;
    }
    Holder h{q.value(0).toLongLong(), key,
             q.value(2).toString(),   q.value(3).toString(),
             q.value(4).toLongLong(), q.value(5).toLongLong(),
             q.value(6).toString(),   q.value(7).toString(),
             q.value(8).toString(),   timeText(q.value(9))};
    return std::make_pair(stateOf(q.value(1).toString()), h);
}

// A failed query also answers false, so false means "not known to be written".
bool Store::writtenBefore(qint64 seq, const QString& token) {
    QString ignored;
    QSqlQuery& q =
        statement(QStringLiteral("SELECT outcome_token FROM dtu_ledger_identity WHERE seq = ?"));
    const bool written = run(q, {seq}, &ignored) && q.next() && q.value(0).toString() == token;
    // Ends the read now, as the cached statement outlives this call and could otherwise keep
    // SQLite's read lock.
    q.finish();
    return written;
}

// Does not test the state, so the caller decides which identities may be freed. A failure in the
// middle leaves the earlier ones changed until the caller rolls back.
bool Store::makeFree(const QList<qint64>& seqs, const QString& at, QString* why) {
    for (qint64 seq : seqs) {
        QSqlQuery h(db());
        h.prepare(QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                                 "port, message) SELECT ident_key, 'released', %1, station, port, "
                                 "state || ': ' || message FROM dtu_ledger_identity WHERE seq = ?")
                      .arg(timeParameter()));
        h.addBindValue(at);
        h.addBindValue(seq);
        QSqlQuery q(db());
        q.prepare(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = 'free', station = '', port = '', info = '', "
            "imei = '', claimed_at = NULL, finished_at = NULL, deadline = NULL, message = '', "
            "failed_command = '', last_reply = '', token = '', outcome_token = '', "
            "holder_host = '', holder_pid = 0, lock_key = 0, lock_file = '' WHERE seq = ?"));
        q.addBindValue(seq);
        // History first: it copies station, port, state and message from the row before the update
        // blanks them. A failed download with message "timeout" is kept as "failed: timeout".
        if (!h.exec()) {
            *why = sqlReason(h.lastError());
            return false;
        }
        if (!q.exec()) {
            *why = sqlReason(q.lastError());
            return false;
        }
    }
    return true;
}

// Holds the row from the first read to the commit, by SQLite's write lock or PostgreSQL's FOR
// UPDATE, so no one can claim it in between. `result` counts only when true is returned, since its
// kind is set before the commit.
bool Store::recover(const Claim& c, const Outcome& o, const QString& at, Recovered& result,
                    QString* why) {
    Transaction t(db(), backend() == schema::Backend::Sqlite);
    if (!t.begin(why)) {
        return false;
    }
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT seq, state, token, outcome_token, imei, station, port, "
                             "finished_at FROM dtu_ledger_identity WHERE ident_key = ?") +
              (backend() == schema::Backend::Postgres ? QStringLiteral(" FOR UPDATE") : QString()));
    q.addBindValue(c.identity.key);
    if (!q.exec()) {
        *why = sqlReason(q.lastError());
        return false;
    }
    if (!q.next()) {
        result.kind = Recovered::Kind::Missing;
        return true;
    }
    const qint64 seq = q.value(0).toLongLong();
    const QString state = q.value(1).toString();
    const QString token = q.value(2).toString();
    const QString imei = q.value(4).toString();
    const QString written = q.value(3).toString();
    result.other = QStringLiteral("工位 %1、端口 %2%3，%4")
                       .arg(q.value(5).toString(), q.value(6).toString(),
                            imei.isEmpty() ? QString() : QStringLiteral("、IMEI %1").arg(imei),
                            stateKey(stateOf(state)));
    q.finish();
    // Makes a repeat harmless after a Written result: that branch stores c.token in both columns,
    // so the second run stops here and writes nothing.
    if (written == c.token || token == c.token) {
        result.kind = Recovered::Kind::Already;
        return true;
    }
    // Two units without an IMEI would compare as equal, hence the test for empty.
    const bool sameUnit = !c.imei.isEmpty() && imei == c.imei;
    // A failed outcome still gives "done" when c.again is set; only a failure without it gives
    // "failed".
    const QString target = o.ok || c.again ? QStringLiteral("done") : QStringLiteral("failed");
    QSqlQuery h(db());
    // Shared by both branches below. A null QString is bound as SQL NULL, which COALESCE turns
    // into the empty text that makeFree() also leaves.
    h.prepare(QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                             "port, message) VALUES (?, ?, ?, COALESCE(?, ''), COALESCE(?, ''), "
                             "COALESCE(?, ''))"));
    // A row that is "failed" with the same IMEI is overwritten, but one that is "claimed" is not,
    // even for the same unit: that claim has another token and may still be running.
    if (state == QLatin1String("free") || (sameUnit && state != QLatin1String("claimed"))) {
        // The ledger does not know the unit has it (a backup from before the
        // claim came back): it is the unit's now.
        QSqlQuery u(db());
        u.prepare(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = ?, station = COALESCE(?, ''), "
            "port = COALESCE(?, ''), imei = COALESCE(?, ''), claimed_at = COALESCE(claimed_at, ?), "
            "finished_at = ?, deadline = NULL, message = COALESCE(?, ''), "
            "failed_command = COALESCE(?, ''), last_reply = COALESCE(?, ''), token = ?, "
            "outcome_token = ?, holder_host = '', "
            "holder_pid = 0, lock_key = 0, lock_file = '' WHERE seq = ? AND state = ? AND "
            "token = ?"));
        // In the order of the question marks: `at` twice, for claimed_at (used only where it is
        // NULL, as on a free row) and finished_at, then c.token twice. The last three pick the row
        // exactly as it was read.
        for (const QVariant& v :
             QVariantList{target, c.station, c.port, c.imei, at, at, o.message, o.failedCommand,
                          o.lastReply, c.token, c.token, seq, state, token}) {
            u.addBindValue(v);
        }
        for (const QVariant& v : QVariantList{
                 c.identity.key, target, at, c.station, c.port,
                 QStringLiteral("本机暂存的结果（台账中此前为 %1）：%2").arg(state, o.message)}) {
            h.addBindValue(v);
        }
        if (!u.exec() || !h.exec()) {
            *why = sqlReason(u.lastError().isValid() ? u.lastError() : h.lastError());
            return false;
        }
        result.kind = Recovered::Kind::Written;
        return t.commit(why);
    }
    // Given to another unit since. A unit that got it (or holds it from
    // before) has it too: the identity is on two units, and the ledger says so.
    result.kind = Recovered::Kind::Elsewhere;
    const QString unit =
        QStringLiteral("工位 %1、端口 %2%3")
            .arg(c.station, c.port,
                 c.imei.isEmpty() ? QString() : QStringLiteral("、IMEI %1").arg(c.imei));
    // Only the message grows; the other unit's state and token stay, so its own result is not
    // lost. A failed download put the identity on no second unit, so it goes into the history
    // alone.
    if (target == QLatin1String("done")) {
        QSqlQuery u(db());
        u.prepare(QStringLiteral("UPDATE dtu_ledger_identity SET message = message || ? "
                                 "WHERE seq = ?"));
        u.addBindValue(QStringLiteral("【警告：此身份也已下载到另一台设备（%1，%2），"
                                      "同一身份在两台设备上】")
                           .arg(unit, at));
        u.addBindValue(seq);
        if (!u.exec()) {
            *why = sqlReason(u.lastError());
            return false;
        }
    }
    for (const QVariant& v :
         QVariantList{c.identity.key,
                      target == QLatin1String("done") ? QStringLiteral("conflict")
                                                      : QStringLiteral("failed-elsewhere"),
                      at, c.station, c.port,
                      QStringLiteral("本机暂存的结果（%1）：%2").arg(unit, o.message)}) {
        h.addBindValue(v);
    }
    if (!h.exec()) {
        *why = sqlReason(h.lastError());
        return false;
    }
    return t.commit(why);
}

} // namespace ledger
