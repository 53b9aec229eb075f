#include "ledger/Journal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledger::journal {
namespace {

QString folder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/dtuconfig");
}

QString reason() {
    return QString::fromLocal8Bit(strerror(errno));
}

// The journal's lock, beside it: held while the journal is read or changed.
class Lock {
public:
    explicit Lock(QString* why) {
        const QString dir = folder();
        if (!QDir().mkpath(dir)) {
            *why = QStringLiteral("无法建立文件夹“%1”").arg(dir);
            return;
        }
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        fd_ = ::open(QFile::encodeName(dir + QStringLiteral("/ledger-journal.lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            *why = QStringLiteral("无法锁定本机暂存文件：%1").arg(reason());
            if (fd_ >= 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~Lock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

QJsonObject toJson(const Entry& e) {
    const Claim& c = e.claim;
    return QJsonObject{{QStringLiteral("ledger"), e.ledger},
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
                       {QStringLiteral("at"), e.at}};
}

Entry fromJson(const QJsonObject& o) {
    Entry e;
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

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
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
    // Created with its mode: it may name identities and what units answered.
    const int fd = ::open(QFile::encodeName(path()).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = QStringLiteral("无法写入本机暂存文件“%1”：%2").arg(path(), reason());
        return false;
    }
    const QByteArray line = QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact) + '\n';
    const bool ok = writeAll(fd, line) && ::fsync(fd) == 0;
    if (!ok) {
        *why = QStringLiteral("无法写入本机暂存文件“%1”：%2").arg(path(), reason());
    }
    ::close(fd);
    return ok;
}

bool replay(const QString& ledger, const std::function<bool(const Entry&)>& apply, int* applied,
            QString* why) {
    *applied = 0;
    if (!QFile::exists(path())) {
        return true;
    }
    Lock lock(why);
    if (!lock.ok()) {
        return false;
    }
    QFile in(path());
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("无法读取本机暂存文件“%1”").arg(path());
        return false;
    }
    const QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    QByteArray kept;
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("ledger")).toString() == ledger && apply(fromJson(o))) {
            ++*applied;
            continue;
        }
        kept += line + '\n';
    }
    if (*applied == 0) {
        return true;
    }
    // Replaced whole, never half-written; the new file is 0600 from its first byte.
    const QString scratch = path() + QStringLiteral(".new");
    const int fd = ::open(QFile::encodeName(scratch).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeAll(fd, kept) || ::fsync(fd) != 0 ||
        ::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(path()).constData()) !=
            0) {
        *why = QStringLiteral("无法改写本机暂存文件“%1”：%2").arg(path(), reason());
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace ledger::journal
