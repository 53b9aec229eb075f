/*
 * Keeps the outcomes of claims on this machine, one JSON object per line, until replay gets them
 * written to their ledger or remove drops them. Whatever reads or changes the lines first takes an
 * exclusive lock on a file beside them, so processes take turns. append marks the entry's token as
 * in flight and stamps the line with this process's writer mark; replay passes over entries in
 * flight here or whose writer still runs elsewhere. After a successful append the caller therefore
 * calls remove, or settle to leave the entry to a later replay. Lines that cannot be parsed stay
 * in the file.
 */
#include "ledger/Journal.h"

#include "files/PlatformFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

namespace ledger::journal {
namespace {

QString folder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored like an empty one: "state" leads to .local/state under
    // the home folder, not to a place that depends on the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/dtuconfig");
}

// The journal's lock, beside it: held while the journal is read or changed.
class Lock {
public:
    // Makes the folder, narrows it to its owner, then waits for the lock. Never take a second Lock
    // while one is held in the same thread: it would wait for itself forever.
    explicit Lock(QString* why) {
        const QString dir = folder();
        if (!QDir().mkpath(dir)) {
            *why = QStringLiteral("无法建立文件夹“%1”").arg(dir);
            return;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        QString reason;
        lock_ = std::make_unique<platformfiles::FileLock>(
            dir + QStringLiteral("/ledger-journal.lock"), &reason);
        if (!lock_->ok()) {
            *why = QStringLiteral("无法锁定本机暂存文件：%1").arg(reason);
            lock_.reset();
        }
    }
    bool ok() const { return lock_ != nullptr; }

private:
    std::unique_ptr<platformfiles::FileLock> lock_;
};

// This process's mark on its entries: a byte of the writers' file that it
// locks for as long as it runs, so that another process can tell an entry
// whose writer still runs (and writes it itself) from a writer's leftovers.
class Writers {
public:
    static Writers& instance() {
        // Never deleted, so the mark stays locked through static destruction until the system
        // closes the file at exit.
        static Writers* w = new Writers; // lives as long as the process
        return *w;
    }

    // This process's mark, taken on its first entry; 0 when it cannot be.
    qint64 mine() {
        const QMutexLocker lock(&mutex_);
        if (mine_ == 0 && locks_.isOpen()) {
            for (int tries = 0; tries < 16 && mine_ == 0; ++tries) {
                // Marks run from 64 to 64 + 2^30 - 1, so 0 stays free to mean no mark. A candidate
                // locked by another process fails, and another is drawn.
                const qint64 candidate = 64 + QRandomGenerator::system()->bounded(1 << 30);
                if (locks_.tryLock(candidate)) {
                    mine_ = candidate;
                }
            }
        }
        return mine_;
    }

    // Whether another process that still runs wrote with this mark.
    bool running(qint64 writer) {
        const QMutexLocker lock(&mutex_);
        // Our own mark must be ruled out before the probe: tryLock would succeed on it, and the
        // unlock after it would give the mark away. An entry without a writer reads as 0 and
        // counts as not running.
        if (writer <= 0 || writer == mine_ || !locks_.isOpen()) {
            return false;
        }
        // Getting the byte proves that no process holds it, so it is given back at once.
        if (locks_.tryLock(writer)) {
            locks_.unlock(writer);
            return false;
        }
        return true;
    }

    // Tokens of this process's own unfinished entries. running() answers false for our own mark,
    // so this set is what keeps replay here off them.
    void fly(const QString& token, bool on) {
        const QMutexLocker lock(&mutex_);
        if (on) {
            flying_.insert(token);
        } else {
            flying_.remove(token);
        }
    }
    bool flying(const QString& token) {
        const QMutexLocker lock(&mutex_);
        return flying_.contains(token);
    }

private:
    // Opened once for the whole process, and the folder must exist by then; append sees to that by
    // taking its Lock first. If the open fails, mine() stays 0 and running() stays false.
    Writers() {
        QString ignored;
        locks_.open(folder() + QStringLiteral("/ledger-journal.writers"), &ignored);
    }

    QMutex mutex_;
    platformfiles::ByteLocks locks_;
    qint64 mine_ = 0;
    QSet<QString> flying_;
};

// Numbers pass through double, which is exact up to 2^53. Of the identity only seq and key are
// stored, so an entry read back has no values.
QJsonObject toJson(const Entry& e) {
    const Claim& c = e.claim;
    return QJsonObject{{QStringLiteral("ledgerId"), e.ledgerId},
                       {QStringLiteral("ledger"), e.ledger},
                       {QStringLiteral("seq"), double(c.identity.seq)},
                       {QStringLiteral("key"), c.identity.key},
                       {QStringLiteral("token"), c.token},
                       {QStringLiteral("lock"), double(c.lockKey)},
                       {QStringLiteral("again"), c.again},
                       {QStringLiteral("imei"), c.imei},
                       {QStringLiteral("station"), c.station},
                       {QStringLiteral("port"), c.port},
                       {QStringLiteral("ok"), e.outcome.ok},
                       {QStringLiteral("message"), e.outcome.message},
                       {QStringLiteral("failedCommand"), e.outcome.failedCommand},
                       {QStringLiteral("lastReply"), e.outcome.lastReply},
                       {QStringLiteral("at"), e.at},
                       {QStringLiteral("writer"), double(Writers::instance().mine())}};
}

// Missing fields come back as empty, 0 or false. The writer is not part of Entry; replay takes it
// from the JSON object itself.
Entry fromJson(const QJsonObject& o) {
    Entry e;
    e.ledgerId = o.value(QStringLiteral("ledgerId")).toString();
    e.ledger = o.value(QStringLiteral("ledger")).toString();
    e.claim.identity.seq = qint64(o.value(QStringLiteral("seq")).toDouble());
    e.claim.identity.key = o.value(QStringLiteral("key")).toString();
    e.claim.token = o.value(QStringLiteral("token")).toString();
    e.claim.lockKey = qint64(o.value(QStringLiteral("lock")).toDouble());
    e.claim.again = o.value(QStringLiteral("again")).toBool();
    e.claim.imei = o.value(QStringLiteral("imei")).toString();
    e.claim.station = o.value(QStringLiteral("station")).toString();
    e.claim.port = o.value(QStringLiteral("port")).toString();
    e.outcome.ok = o.value(QStringLiteral("ok")).toBool();
    e.outcome.message = o.value(QStringLiteral("message")).toString();
    e.outcome.failedCommand = o.value(QStringLiteral("failedCommand")).toString();
    e.outcome.lastReply = o.value(QStringLiteral("lastReply")).toString();
    e.at = o.value(QStringLiteral("at")).toString();
    return e;
}

// An entry's line as read: its object when it is one that names its claim.
bool readLine(const QByteArray& line, QJsonObject& o) {
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !d.isObject()) {
        return false;
    }
    o = d.object();
    return !o.value(QStringLiteral("token")).toString().isEmpty() &&
           !o.value(QStringLiteral("key")).toString().isEmpty();
}

bool readAll(QList<QByteArray>& lines, QString* why) {
    QFile in(path());
    // No file yet means no entries, which is a success with an empty list.
    if (!in.exists()) {
        return true;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("无法读取本机暂存文件“%1”").arg(path());
        return false;
    }
    // The newline at the end yields one empty last element: "a\nb\n" gives "a", "b" and "".
    // Callers have to pass over blank lines.
    lines = in.readAll().split('\n');
    return true;
}

// Call only with the Lock held: the whole file is replaced, and a line appended since it was read
// would be lost.
bool rewrite(const QByteArray& kept, QString* why) {
    QString reason;
    if (!platformfiles::replaceSynced(path(), kept, &reason)) {
        *why = QStringLiteral("无法改写本机暂存文件“%1”：%2").arg(path(), reason);
        return false;
    }
    return true;
}

} // namespace

QString path() {
    return folder() + QStringLiteral("/ledger-journal.jsonl");
}

bool append(const Entry& entry, QString* why) {
    Lock lock(why);
    if (!lock.ok()) {
        return false;
    }
    // Marked before the line is written, so replay and waiting in this process never meet it
    // unmarked.
    Writers::instance().fly(entry.claim.token, true);
    // Created with its mode: it may name identities and what units answered.
    QString reason;
    // Compact JSON escapes line breaks inside strings, which keeps an entry on one line whatever a
    // reply contains.
    if (!platformfiles::appendLineSynced(
            path(), QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact), &reason)) {
        *why = QStringLiteral("无法写入本机暂存文件“%1”：%2").arg(path(), reason);
        Writers::instance().fly(entry.claim.token, false);
        return false;
    }
    return true;
}

// Leaves the line in the file; from now on waiting counts it and replay here may apply it.
void settle(const QString& token) {
    Writers::instance().fly(token, false);
}

bool remove(const QString& token, QString* why) {
    // Cleared before anything can fail, so an entry that could not be removed is still open to
    // replay.
    Writers::instance().fly(token, false);
    Lock lock(why);
    if (!lock.ok()) {
        return false;
    }
    QList<QByteArray> lines;
    if (!readAll(lines, why)) {
        return false;
    }
    QByteArray kept;
    bool found = false;
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        QJsonObject o;
        if (readLine(line, o) && o.value(QStringLiteral("token")).toString() == token) {
            found = true;
            continue;
        }
        kept += line + '\n';
    }
    // A token that is not in the file counts as removed, and the file is left untouched.
    return !found || rewrite(kept, why);
}

// Returns -1 when the journal cannot be locked or read, as distinct from 0 for nothing waiting.
// Entries of other running processes are counted too, since only this process's tokens in flight
// are left out.
int waiting(const QString& ledgerId) {
    QString why;
    Lock lock(&why);
    QList<QByteArray> lines;
    if (!lock.ok() || !readAll(lines, &why)) {
        return -1;
    }
    int n = 0;
    for (const QByteArray& line : std::as_const(lines)) {
        QJsonObject o;
        if (readLine(line, o) && o.value(QStringLiteral("ledgerId")).toString() == ledgerId &&
            !Writers::instance().flying(o.value(QStringLiteral("token")).toString())) {
            ++n;
        }
    }
    return n;
}

// Calls apply with the Lock held, so apply must not call append, remove or waiting: they would
// block on the same lock.
bool replay(const QString& ledgerId, const QString& display,
            const std::function<Applied(const Entry&)>& apply, int* written, QStringList* warnings,
            QString* why) {
    *written = 0;
    if (!QFile::exists(path())) {
        return true;
    }
    Lock lock(why);
    if (!lock.ok()) {
        return false;
    }
    QList<QByteArray> lines;
    if (!readAll(lines, why)) {
        return false;
    }
    QByteArray kept;
    // Counts blank lines as well, so that n + 1 in the warning is the line's true number in the
    // file.
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray& line = lines.at(n);
        if (line.trimmed().isEmpty()) {
            continue;
        }
        QJsonObject o;
        if (!readLine(line, o)) {
            // Cut off by a crash, or changed by hand: the rest is read.
            *warnings << QStringLiteral(
                             "本机暂存文件“%1”第 %2 行无法读取，已跳过（保留在文件中）。")
                             .arg(path())
                             .arg(n + 1);
            kept += line + '\n';
            continue;
        }
        const Entry e = fromJson(o);
        // An entry without a ledger id is matched by the ledger's display name instead; with an
        // id, the name plays no part.
        const bool ours = e.ledgerId.isEmpty() ? e.ledger == display : e.ledgerId == ledgerId;
        const bool elsewhere =
            Writers::instance().flying(e.claim.token) ||
            Writers::instance().running(qint64(o.value(QStringLiteral("writer")).toDouble()));
        // The order matters: apply runs only for entries of this ledger that nobody else is
        // handling. Any answer but Written keeps the line for a later replay.
        if (ours && !elsewhere && apply(e) == Applied::Written) {
            ++*written;
            continue;
        }
        kept += line + '\n';
    }
    // If the rewrite fails, entries already applied stay in the file and come round again, so
    // apply must cope with a token it has seen before.
    return *written == 0 || rewrite(kept, why);
}

} // namespace ledger::journal
