#pragma once
// The communication log: every byte that went to the unit and came back, with
// its time, grouped per command with the command's outcome. Secrets (the MQTT
// password and the 组态云 device key) are masked before they are stored, so the
// log can be shown, saved and sent to a colleague; the wire still carries them.
//
// LoggingLink records into it without touching the exchange: it sits between
// the exchange and the real link and passes every call on unchanged.

#include "device/CommLink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

struct CommLogEntry {
    enum class Kind {
        Begin,    // a command starts; text is its label, e.g. "[3/10] AT+DTUID@"
        Sent,     // bytes written; attempt is the send's number within its command
        Received, // bytes read
        Dropped,  // bytes that had arrived unasked and were purged before a send
        End,      // the command's outcome; text says it
        Note,     // anything else worth a line (port opened, closed, lost)
    };
    qint64 ms = 0; // from the log's clock (milliseconds since the epoch by default)
    Kind kind = Kind::Note;
    QByteArray bytes; // Sent/Received/Dropped, secrets already masked
    QString text;     // Begin/End/Note
    int attempt = 0;  // Sent: 1..attempts
    int group = 0;    // the command this belongs to; 0 outside any command
};

class CommLog : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxEntries = 20000;
    static constexpr qint64 DefaultMaxBytes = 8 * 1024 * 1024;
    inline static const QByteArray Mask = QByteArrayLiteral("******");

    explicit CommLog(QObject* parent = nullptr);

    // Oldest entries are dropped past this many.
    void setMaxEntries(int n);
    int maxEntries() const { return maxEntries_; }
    // And past this many bytes held in entries.
    void setMaxBytes(qint64 n);
    qint64 bytesHeld() const { return bytesHeld_; }
    // The time source; tests put a fake clock here.
    void setClock(std::function<qint64()> clock);

    void beginCommand(const QString& label, int attempts);
    void endCommand(const QString& outcome);
    void note(const QString& text);
    void sent(const QByteArray& bytes);
    void received(const QByteArray& bytes);
    void dropped(const QByteArray& bytes);
    void clear();

    const std::deque<CommLogEntry>& entries() const { return entries_; }
    qint64 droppedEntries() const { return droppedEntries_; }
    // Bytes received since the current command began (0 outside a command).
    qint64 receivedInCommand() const { return receivedInCommand_; }

    // The log as text, one line per entry: time, direction, the bytes shown
    // readably (CR, LF, zero and other control bytes as escapes, GBK decoded),
    // with the hex beside them when withHex is set.
    QString toText(bool withHex) const;
    static QString formatEntry(const CommLogEntry& e, bool withHex);
    // The readable form of some bytes: "\r", "\n", "\0", "\xHH" for control
    // bytes, GBK text for the rest.
    static QString readable(const QByteArray& bytes);
    static QString hex(const QByteArray& bytes);
    // The bytes with the secrets they carry masked: the password field of the
    // cloud-connection command, and the secrets seen so far wherever they recur.
    QByteArray masked(const QByteArray& bytes, bool outgoing);

signals:
    void appended(const CommLogEntry& entry);
    void cleared();

private:
    void add(CommLogEntry e);
    void trim();

    std::deque<CommLogEntry> entries_;
    int maxEntries_ = DefaultMaxEntries;
    qint64 maxBytes_ = DefaultMaxBytes;
    qint64 bytesHeld_ = 0;
    qint64 droppedEntries_ = 0;
    std::function<qint64()> clock_;
    int group_ = 0;
    int nextGroup_ = 1;
    int attempt_ = 0;
    int attempts_ = 0;
    qint64 receivedInCommand_ = 0;
    QList<QByteArray> secrets_;
};

// Passes every call on to the link it wraps and records the bytes in the log.
class LoggingLink : public CommLink {
public:
    explicit LoggingLink(CommLog& log) : log_(log) {}
    void setInner(CommLink* inner) { inner_ = inner; }
    CommLink* inner() const { return inner_; }

    bool Active() const override;
    void PurgeRead() override;
    int Write(const QByteArray& bytes) override;
    int Read(char* buffer, int maxCount) override;

private:
    CommLog& log_;
    CommLink* inner_ = nullptr;
};
