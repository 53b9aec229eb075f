#pragma once
// The fast acknowledgement: the same exchange as ExchangeCommand (purge before
// every send, three sends, 2 s per send, the marker anywhere in the answer,
// "ERROR" ending an attempt) that looks at the line every few milliseconds
// instead of every 200 ms. It decides once a complete line holds the marker,
// then keeps reading until the line has been quiet for a settle window, so that
// no tail of the answer can fall after the next command's purge.
//
// A command the fast exchange does not get acknowledged goes out again through
// the standard exchange (AcknowledgedExchange), so a unit that needs the slower
// rhythm still gets its configuration.

#include "device/CommLink.h"
#include "device/Exchange.h"
#include "device/Waiter.h"

#include <QByteArray>
#include <functional>

namespace fastexchange {
inline constexpr int PollMs = 2;
inline constexpr int DefaultSettleMs = 20;
inline constexpr int MinSettleMs = 5;
inline constexpr int MaxSettleMs = 200;
// The time a send is given, as long as the standard exchange gives it.
inline constexpr int SendLimitMs = exchange::PollsPerAttempt * exchange::PollWaitMs;
} // namespace fastexchange

enum class AckMode { Standard, Fast };

struct AckOptions {
    AckMode mode = AckMode::Standard;
    int settleMs = fastexchange::DefaultSettleMs; // clamped to 5..200 ms
    // Polls of the standard exchange per send (the fast one waits as long);
    // more only for a unit that has shown it answers later than a send's two
    // seconds.
    int pollsPerAttempt = exchange::PollsPerAttempt;
};

struct FastExchangeResult : ExchangeResult {
    // Sends of this exchange that no answer line came back for: their answers
    // may still be on the way.
    int unansweredSends = 0;
    // Answers owed to earlier sends that were waited for and dropped.
    int droppedAnswers = 0;
    // Some send was not refused: the unit may have taken it.
    bool anyUnrefused = false;
};

// Sends the command and acknowledges it on a complete marker line followed by a
// quiet line. An "OK" without its line end waits for the line to complete, or is
// taken as the standard exchange takes it when the send's time runs out.
// A unit known to answer late is given more time per send (sendLimitMs).
FastExchangeResult FastExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                                       const QByteArray& marker, bool watchError,
                                       int settleMs = fastexchange::DefaultSettleMs,
                                       int sendLimitMs = fastexchange::SendLimitMs);

struct AcknowledgedResult : ExchangeResult {
    bool fellBack = false;  // the standard exchange had to send it again
    QByteArray fastReply;   // what the fast exchange last collected, when it fell back
    int droppedAnswers = 0; // late answers to earlier sends, dropped
};

// The acknowledged exchange in the chosen mode. In fast mode a command that is
// not acknowledged (and whose port is still there) is handed to the standard
// exchange after the answers still owed to the fast sends have been waited for
// and dropped; onFallback is told before that happens.
AcknowledgedResult
AcknowledgedExchange(CommLink& link, Waiter& waiter, const QByteArray& command,
                     const QByteArray& marker, bool watchError, const AckOptions& options,
                     const std::function<void(const FastExchangeResult& fast)>& onFallback = {});

// Waits for up to `owed` late answer lines (each up to the per-send limit,
// stopping at the first that does not come) and drops them, then for the line
// to go quiet. Returns how many answers were dropped.
int DrainOwedAnswers(CommLink& link, Waiter& waiter, const QByteArray& marker, int owed,
                     int settleMs);
