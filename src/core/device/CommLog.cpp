/*
 * Records the traffic with a unit as timed entries in a bounded queue and renders them as text.
 * LoggingLink forwards each call to its inner link and hands the bytes to the log, where sent,
 * received and dropped run them through masked before add stamps the time and group. beginCommand
 * and endCommand bracket one command: entries added between them share a group number, and sends
 * are counted from 1. Secrets learnt from an outgoing cloud command stay in secrets_, even after
 * clear, because later bytes are searched for them.
 */
#include "device/CommLog.h"

#include "text/GbkText.h"

#include <QDateTime>
#include <QStringList>

namespace {

const QByteArray CloudHead = QByteArrayLiteral("AT+DSCADDRV2@");
// The password is the fifth field of the cloud connection for MQTT and for the
// 组态云 protocol (where it is the device key); TCP carries none.
constexpr int PasswordField = 4;
// A secret this short would match ordinary answers ("OK") if looked for in what
// the unit sends back; only the command's own field is masked then.
constexpr int EchoMaskMinLength = 4;
// What PurgeRead reads out for the log before it drops the rest unseen.
constexpr int DrainLimit = 64 * 1024;

bool isControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for values
    // below 0x20 without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '\\';
}

} // namespace

CommLog::CommLog(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void CommLog::setMaxEntries(int n) {
    // A bound below 1 is raised to 1, in keeping with trim, which never removes the last entry.
    maxEntries_ = std::max(n, 1);
    trim();
}

void CommLog::setMaxBytes(qint64 n) {
    maxBytes_ = std::max<qint64>(n, 1);
    trim();
}

// Oldest first, until both bounds hold; the newest entry always stays.
void CommLog::trim() {
    // With a bound of 10 bytes and entries of 6, 3 and 4, the total of 13 is too high; dropping
    // the 6 leaves 7 and the loop ends. A single entry larger than the bound is kept, so
    // bytesHeld_ can exceed maxBytes_.
    while (entries_.size() > 1 && (int(entries_.size()) > maxEntries_ || bytesHeld_ > maxBytes_)) {
        bytesHeld_ -= entries_.front().bytes.size();
        entries_.pop_front();
        ++droppedEntries_;
    }
}

void CommLog::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void CommLog::add(CommLogEntry e) {
    e.ms = clock_();
    e.group = group_;
    bytesHeld_ += e.bytes.size();
    entries_.push_back(e);
    // Trimming comes before the signal, so a listener finds the queue already cut. The newest
    // entry survives trim, so back() is still the one just added.
    trim();
    emit appended(entries_.back());
}

void CommLog::beginCommand(const QString& label, int attempts) {
    // Numbers start at 1 and are not reused by clear, which leaves 0 to mean outside any command.
    group_ = nextGroup_++;
    attempt_ = 0;
    attempts_ = attempts;
    receivedInCommand_ = 0;
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::Begin;
    e.text = label;
    add(e);
}

void CommLog::endCommand(const QString& outcome) {
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::End;
    e.text = outcome;
    // The End entry is added before the group is reset, so it still belongs to the command it
    // closes.
    add(e);
    group_ = 0;
    attempt_ = 0;
    attempts_ = 0;
}

void CommLog::note(const QString& text) {
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::Note;
    e.text = text;
    add(e);
}

void CommLog::sent(const QByteArray& bytes) {
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::Sent;
    e.bytes = masked(bytes, true);
    e.attempt = ++attempt_;
    // A command begun with 0 attempts, as a query is, has no total to show, so its sends carry a
    // number but no text.
    if (attempts_ > 0) {
        e.text = QStringLiteral("第 %1/%2 次发送").arg(e.attempt).arg(attempts_);
    }
    add(e);
}

void CommLog::received(const QByteArray& bytes) {
    // Counts the raw bytes, since masking can change the length.
    receivedInCommand_ += bytes.size();
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::Received;
    e.bytes = masked(bytes, false);
    add(e);
}

void CommLog::dropped(const QByteArray& bytes) {
    CommLogEntry e;
    e.kind = CommLogEntry::Kind::Dropped;
    e.bytes = masked(bytes, false);
    e.text = QStringLiteral("发送前清除的迟到数据");
    add(e);
}

void CommLog::clear() {
    // The group and send counters are left alone, so a command in progress goes on under its own
    // number after a clear.
    entries_.clear();
    droppedEntries_ = 0;
    bytesHeld_ = 0;
    emit cleared();
}

QByteArray CommLog::masked(const QByteArray& bytes, bool outgoing) {
    QByteArray out = bytes;
    if (outgoing && out.startsWith(CloudHead)) {
        // Split off the terminator so it is not taken for part of a field.
        qsizetype end = out.size();
        while (end > CloudHead.size() && (out[end - 1] == '\r' || out[end - 1] == '\n')) {
            --end;
        }
        QList<QByteArray> fields = out.mid(CloudHead.size(), end - CloudHead.size()).split(',');
        // In "mqtt,a,b,c,pw12" the split puts pw12 at index 4, and the entry becomes
        // "mqtt,a,b,c,******" with its terminator put back. The index end still fits bytes,
        // because out is an unchanged copy up to here.
        if (fields.size() > PasswordField && fields[0] == "mqtt" &&
            !fields[PasswordField].isEmpty()) {
            const QByteArray secret = fields[PasswordField];
            if (!secrets_.contains(secret)) {
                secrets_.append(secret);
            }
            fields[PasswordField] = Mask;
            out = CloudHead + fields.join(',') + bytes.mid(end);
        }
    }
    // A unit that echoes what it receives would otherwise put the secret into
    // the log through its answer.
    for (const QByteArray& secret : std::as_const(secrets_)) {
        if (secret.size() >= EchoMaskMinLength) {
            out.replace(secret, Mask);
        }
    }
    return out;
}

QString CommLog::readable(const QByteArray& bytes) {
    QString text;
    qsizetype runStart = 0;
    // Decodes a whole run of ordinary bytes at once, because a GBK character may take two bytes
    // and cannot be decoded one byte at a time. For "OK" followed by CR and LF, the run "OK" is
    // flushed at the CR, and the LF finds an empty run.
    const auto flush = [&](qsizetype end) {
        if (end > runStart) {
            text += gbk::decode(bytes.mid(runStart, end - runStart));
        }
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!isControl(c)) {
            continue;
        }
        flush(i);
        runStart = i + 1;
        switch (c) {
        case '\r':
            text += QStringLiteral("\\r");
            break;
        case '\n':
            text += QStringLiteral("\\n");
            break;
        case '\0':
            text += QStringLiteral("\\0");
            break;
        case '\t':
            text += QStringLiteral("\\t");
            break;
        case '\\':
            text += QStringLiteral("\\\\");
            break;
        default:
            // Two digits, padded with zero: byte 0x07 reads \x07.
            text +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        }
    }
    // The last run has no control byte after it to flush it.
    flush(bytes.size());
    return text;
}

QString CommLog::hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString CommLog::formatEntry(const CommLogEntry& e, bool withHex) {
    const QString time =
        QDateTime::fromMSecsSinceEpoch(e.ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    QString line;
    switch (e.kind) {
    case CommLogEntry::Kind::Begin:
        line = QStringLiteral("── %1").arg(e.text);
        break;
    case CommLogEntry::Kind::End:
        line = QStringLiteral("── 结果：%1").arg(e.text);
        break;
    case CommLogEntry::Kind::Note:
        line = QStringLiteral("·· %1").arg(e.text);
        break;
    case CommLogEntry::Kind::Sent:
    case CommLogEntry::Kind::Received:
    case CommLogEntry::Kind::Dropped: {
        const QString arrow = e.kind == CommLogEntry::Kind::Sent       ? QStringLiteral("发→")
                              : e.kind == CommLogEntry::Kind::Received ? QStringLiteral("收←")
                                                                       : QStringLiteral("弃←");
        line = QStringLiteral("%1 %2").arg(arrow, readable(e.bytes));
        if (!e.text.isEmpty()) {
            line += QStringLiteral("   （%1）").arg(e.text);
        }
        if (withHex) {
            line += QStringLiteral("\n             [%1]").arg(hex(e.bytes));
        }
        break;
    }
    }
    return time + QStringLiteral("  ") + line;
}

QString CommLog::toText(bool withHex) const {
    QStringList lines;
    if (droppedEntries_ > 0) {
        lines << QStringLiteral("（较早的 %1 条记录已丢弃）").arg(droppedEntries_);
    }
    for (const CommLogEntry& e : entries_) {
        lines << formatEntry(e, withHex);
    }
    // An empty log gives an empty text, not a lone line feed.
    return lines.join(QLatin1Char('\n')) + (lines.isEmpty() ? QString() : QStringLiteral("\n"));
}

bool LoggingLink::Active() const {
    return inner_ && inner_->Active();
}

void LoggingLink::PurgeRead() {
    if (!inner_) {
        return;
    }
    // What is about to be dropped is read out first so the log shows it (a late
    // answer to an earlier command is worth seeing); the purge then takes the rest.
    QByteArray drained;
    char buffer[1024];
    // The limit ends the loop even if the unit keeps sending without a pause. It is tested before
    // each read, so the last read may pass it by up to 1023 bytes.
    while (drained.size() < DrainLimit) {
        const int n = inner_->Read(buffer, int(sizeof buffer));
        if (n <= 0) {
            break;
        }
        // Keeps the copy within the buffer should the link report a larger count than it was given
        // room for.
        drained.append(buffer, std::min<qsizetype>(n, qsizetype(sizeof buffer)));
    }
    inner_->PurgeRead();
    if (!drained.isEmpty()) {
        log_.dropped(drained);
    }
}

int LoggingLink::Write(const QByteArray& bytes) {
    if (!inner_) {
        return 0;
    }
    // Logged before the write, so the Sent entry stands ahead of any answer read afterwards.
    log_.sent(bytes);
    return inner_->Write(bytes);
}

int LoggingLink::Read(char* buffer, int maxCount) {
    if (!inner_) {
        return 0;
    }
    const int n = inner_->Read(buffer, maxCount);
    // Reads that bring nothing are not logged; otherwise polling a quiet port would fill the log
    // with empty entries.
    if (n > 0) {
        log_.received(QByteArray(buffer, std::min(n, maxCount)));
    }
    return n;
}
