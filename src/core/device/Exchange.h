#pragma once
// The two ways of talking to the unit: the acknowledged exchange (send, poll,
// look for a marker, up to three sends) and the one-shot query.

#include "device/CommLink.h"
#include "device/Waiter.h"

#include <QByteArray>

namespace exchange {
inline constexpr int Attempts = 3;
inline constexpr int PollsPerAttempt = 10;
inline constexpr int PollWaitMs = 200;
inline constexpr int ChunkBytes = 100;
inline constexpr int ReplyCapacity = 1000;
inline constexpr int QueryBytes = 1000;
inline constexpr int QueryWaitMs = 1000;
inline constexpr int RebootWaitMs = 500;

inline const QByteArray EnterConfigCommand = QByteArrayLiteral("+++++\n");
inline const QByteArray EnterConfigMarker = QByteArrayLiteral("4G DTU Enter Config Mode OK");
inline const QByteArray InfoCommand = QByteArrayLiteral("AT+MINFO\r\n");
inline const QByteArray SignalCommand = QByteArrayLiteral("AT+CSQ?\r\n");
inline const QByteArray RebootCommand = QByteArrayLiteral("AT+REBOOT\r\n");
inline const QByteArray OkMarker = QByteArrayLiteral("OK");

// The text of one read of `n` bytes: its leading zero bytes are skipped; what
// follows them counts up to the read's next zero byte. The unit pads some
// answers with zeros, and anything behind a zero inside one read is line noise.
QByteArray chunkText(const char* chunk, int n);

// link.Read, with its count kept within 0..maxCount: a link is an interface, and
// a negative or oversized count must not walk off the buffer.
int boundedRead(CommLink& link, char* buffer, int maxCount);
} // namespace exchange

struct ExchangeResult {
    bool acknowledged = false;
    int sends = 0;         // how many times the command went out
    QByteArray lastReply;  // the reply text collected by the last attempt
    bool linkLost = false; // the port closed under the exchange
    // When the command took more than one send, the answers still owed to its
    // earlier sends are collected before the exchange returns, so that none of
    // them can be taken for the answer to the next command.
    int owedAnswers = 0;      // answers still owed when the command was acknowledged
    int collectedAnswers = 0; // of those, how many came in time
    bool owedError = false;   // one of them said "ERROR": the command failed after all
    // The command went out again after a send that the unit did not refuse. A
    // unit that answers late may have taken every one of those sends, so a
    // command that adds something (a variable) may now be there more than once.
    bool unrefusedResend = false;
    // For an acknowledged command: the time from the earliest send that was
    // still unanswered to the poll that found the acknowledgement. An upper
    // bound of how late the unit answers.
    quint32 ackAfterMs = 0;
};

// The answers in a reply text: each occurrence of the marker, and of "ERROR" when
// it is watched. The unit answers every send it takes once, so counting them
// tells how many sends have had their answer.
struct AnswerCount {
    int answers = 0;
    bool error = false; // "ERROR" is among them
    qsizetype end = 0;  // where the text behind the last answer begins
};
AnswerCount CountAnswers(const QByteArray& reply, const QByteArray& marker, bool watchError);

struct OwedResult {
    int collected = 0;
    bool error = false;
    bool linkLost = false;
    QByteArray answers; // what was read while collecting, as it came (within the reply's room)
};

// Waits for `owed` answers to sends of a command that is already acknowledged,
// without purging in between: each answer may take up to `pollsPerAnswer` polls
// of `pollMs`, after which the unit is taken to have dropped the rest. `tail` is
// what was read behind the acknowledging answer (the start of the next one,
// perhaps). Stops at the first "ERROR" and when the link goes away.
OwedResult CollectOwedAnswers(CommLink& link, Waiter& waiter, int owed, const QByteArray& marker,
                              bool watchError, const QByteArray& tail = {},
                              int pollMs = exchange::PollWaitMs,
                              int pollsPerAnswer = exchange::PollsPerAttempt);

// Sends the command and waits for the marker, as the unit's protocol asks. A
// unit known to answer late is given more polls per send (pollsPerAttempt).
ExchangeResult ExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                               const QByteArray& marker, bool watchError,
                               int pollsPerAttempt = exchange::PollsPerAttempt);

// Sends the command, waits, reads once; returns the answer from its first byte
// up to its first zero byte (at most 1000 bytes).
QByteArray QueryDevice(CommLink& link, Waiter& waiter, const QByteArray& command, int waitMs,
                       bool serviceWindow);
