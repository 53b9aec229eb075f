#include "device/FastExchange.h"

#include <QList>
#include <algorithm>

namespace {

const QByteArray ErrorText = QByteArrayLiteral("ERROR");

int clampSettle(int ms) {
    return std::clamp(ms, fastexchange::MinSettleMs, fastexchange::MaxSettleMs);
}

// Everything the unit sent since the last purge, taken in short polls. The
// chunk rule of the standard exchange holds for every read: leading zero bytes
// are skipped, and whatever stands behind a zero that follows other bytes of the
// same read is line noise.
class LineReader {
public:
    LineReader(CommLink& link, Waiter& waiter) : link_(link), waiter_(waiter) {
        lastByte_ = waiter_.tickCount();
    }

    void reset() {
        text_.clear();
        lastByte_ = waiter_.tickCount();
    }

    // Waits ms, then takes what has arrived. False when the port went away.
    bool poll(int ms) {
        waiter_.wait(ms, false);
        if (!link_.Active())
            return false;
        char chunk[exchange::ChunkBytes + 1];
        // A fast line can bring more than one chunk's worth between two polls;
        // take it all, but never loop for ever on a line that never stops.
        for (int i = 0; i < 64; ++i) {
            const int n = exchange::boundedRead(link_, chunk, exchange::ChunkBytes);
            if (n == 0)
                break;
            chunk[n] = '\0';
            lastByte_ = waiter_.tickCount();
            text_.append(exchange::chunkText(chunk, n));
            if (n < exchange::ChunkBytes)
                break;
        }
        return link_.Active();
    }

    const QByteArray& text() const { return text_; }
    // What a caller is shown as the unit's answer: as much as the standard
    // exchange would keep.
    QByteArray reply() const { return text_.left(exchange::ReplyCapacity); }
    quint32 now() const { return waiter_.tickCount(); }
    quint32 quietFor() const { return now() - lastByte_; }

private:
    CommLink& link_;
    Waiter& waiter_;
    QByteArray text_;
    quint32 lastByte_ = 0;
};

// Where the line that holds the first marker ends (just behind its line feed),
// or -1 while that line is not complete.
qsizetype ackLineEnd(const QByteArray& text, const QByteArray& marker) {
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return -1;
    const qsizetype lf = text.indexOf('\n', at + marker.size());
    return lf < 0 ? -1 : lf + 1;
}

struct AnswerLine {
    qsizetype end = -1; // just behind the line's line feed; -1 when none yet
    bool error = false;
};

// The next complete line from pos on that is an answer of the unit (it holds the
// marker or "ERROR"); blank lines and noise between answers are passed over.
AnswerLine nextAnswerLine(const QByteArray& text, qsizetype pos, const QByteArray& marker) {
    while (pos < text.size()) {
        const qsizetype lf = text.indexOf('\n', pos);
        if (lf < 0)
            break;
        const QByteArray line = text.mid(pos, lf - pos);
        if (line.contains(ErrorText))
            return {lf + 1, true};
        if (line.contains(marker))
            return {lf + 1, false};
        pos = lf + 1;
    }
    return {};
}

// Answer lines that were complete before the line holding the first marker.
int answerLinesBeforeMarker(const QByteArray& text, const QByteArray& marker) {
    const QByteArray before = text.left(std::max<qsizetype>(text.indexOf(marker), 0));
    int count = 0;
    qsizetype pos = 0;
    for (;;) {
        const AnswerLine a = nextAnswerLine(before, pos, marker);
        if (a.end < 0)
            return count;
        ++count;
        pos = a.end;
    }
}

enum class Settle { Quiet, Error, Lost };

// Reads until the line has been quiet for settleMs (or, on a line that never
// stops talking, until a send's time has passed). An "ERROR" at or behind
// errorFrom fails it when watched.
Settle waitQuiet(LineReader& in, int settleMs, bool watchError, qsizetype errorFrom) {
    const quint32 from = in.now();
    for (;;) {
        if (watchError && errorFrom >= 0 && in.text().indexOf(ErrorText, errorFrom) >= 0)
            return Settle::Error;
        const quint32 quiet = in.quietFor();
        if (quiet >= quint32(settleMs) || in.now() - from >= quint32(fastexchange::SendLimitMs))
            return Settle::Quiet;
        // Never past the end of the window: it ends when it is due, not at the
        // next poll after it.
        if (!in.poll(int(std::min<quint32>(fastexchange::PollMs, quint32(settleMs) - quiet))))
            return Settle::Lost;
    }
}

// A unit that answers late answers every send about equally late, so the
// answers still owed are due at their sends' times plus that lateness. Each is
// given a send's time, and never less than its due time and a margin for the
// unit's jitter.
constexpr quint32 LatenessMarginMs = 500;

// Waits for up to `owed` answer lines from pos on, stopping at the first that
// does not come. dueAt holds, where known, when each of them is due.
Settle waitOwed(LineReader& in, qsizetype& pos, int owed, const QByteArray& marker, bool watchError,
                int& dropped, const QList<quint32>& dueAt = {},
                int sendLimitMs = fastexchange::SendLimitMs) {
    for (int k = 0; k < owed; ++k) {
        const quint32 from = in.now();
        quint32 limit = quint32(sendLimitMs);
        if (k < dueAt.size()) {
            // Due times lie ahead of `from` or just behind it; the difference is
            // taken as a signed number so a due time already passed adds nothing.
            const qint32 ahead = qint32(dueAt.at(k) + LatenessMarginMs - from);
            limit = std::max(limit, quint32(std::max(ahead, 0)));
        }
        for (;;) {
            const AnswerLine a = nextAnswerLine(in.text(), pos, marker);
            if (a.end >= 0) {
                pos = a.end;
                if (a.error && watchError)
                    return Settle::Error;
                ++dropped;
                break;
            }
            if (in.now() - from >= limit)
                return Settle::Quiet; // nothing more is coming
            if (!in.poll(fastexchange::PollMs))
                return Settle::Lost;
        }
    }
    return Settle::Quiet;
}

} // namespace

FastExchangeResult FastExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                                       const QByteArray& marker, bool watchError, int settleMs,
                                       int sendLimitMs) {
    FastExchangeResult result;
    const quint32 sendLimit = quint32(std::max(sendLimitMs, fastexchange::PollMs));
    const int settle = clampSettle(settleMs);
    LineReader in(link, waiter);
    int unanswered = 0;
    QList<quint32> unansweredAt; // when the sends without an answer line went out
    bool lastUnrefused = false;

    for (int attempt = 0; attempt < exchange::Attempts; ++attempt) {
        if (!link.Active()) {
            result.linkLost = true;
            break;
        }
        link.PurgeRead();
        in.reset();
        if (lastUnrefused)
            result.unrefusedResend = true;
        lastUnrefused = true; // until the unit refuses this send
        link.Write(command);
        ++result.sends;
        const quint32 sentAt = in.now();

        qsizetype ackEnd = -1;
        bool refused = false;
        bool lost = false;
        for (;;) {
            const quint32 elapsed = in.now() - sentAt;
            if (elapsed >= sendLimit)
                break;
            const int step = int(std::min<quint32>(fastexchange::PollMs, sendLimit - elapsed));
            if (!in.poll(step)) {
                lost = true;
                break;
            }
            ackEnd = ackLineEnd(in.text(), marker);
            if (ackEnd >= 0)
                break;
            // A marker whose line is still coming is waited for, as the standard
            // exchange lets a marker win over an "ERROR" in the same answer.
            if (watchError && !in.text().contains(marker) && in.text().contains(ErrorText)) {
                refused = true;
                break;
            }
        }
        result.lastReply = in.reply();
        if (lost) {
            result.linkLost = true;
            break;
        }
        // The send's time ran out on a marker without its line end: the standard
        // exchange would have taken it, and so do we.
        if (ackEnd < 0 && !refused && in.text().contains(marker))
            ackEnd = in.text().size();

        if (ackEnd >= 0) {
            // Answers still owed to earlier sends of this command would otherwise
            // arrive after the next command went out and be taken for its answer.
            const int owed = std::max(0, unanswered - answerLinesBeforeMarker(in.text(), marker));
            // The acknowledging line is taken as the answer to the earliest send
            // still unanswered; the answers owed are those of the sends after it,
            // this one included, each as late as that one was.
            QList<quint32> dueAt;
            const QList<quint32> sends = unansweredAt + QList<quint32>{sentAt};
            const quint32 lateness = in.now() - sends.first();
            result.ackAfterMs = lateness;
            if (owed > 0) {
                for (qsizetype k = sends.size() - owed; k < sends.size(); ++k)
                    dueAt << sends.at(k) + lateness;
            }
            qsizetype pos = ackEnd;
            const int droppedBefore = result.droppedAnswers;
            Settle s = waitOwed(in, pos, owed, marker, watchError, result.droppedAnswers, dueAt,
                                int(sendLimit));
            result.owedAnswers = owed;
            result.collectedAnswers = result.droppedAnswers - droppedBefore;
            if (s == Settle::Quiet)
                s = waitQuiet(in, settle, watchError, ackEnd);
            result.lastReply = in.reply();
            if (s == Settle::Lost) {
                result.linkLost = true;
                break;
            }
            if (s == Settle::Quiet) {
                result.acknowledged = true;
                break;
            }
            // "ERROR" behind the acknowledging line: this attempt failed. The
            // rest of the refusal is let in before the resend's purge.
            unanswered = 0;
            unansweredAt.clear();
            if (waitQuiet(in, settle, false, -1) == Settle::Lost) {
                result.linkLost = true;
                break;
            }
            result.lastReply = in.reply();
            continue;
        }
        if (refused) {
            lastUnrefused = false;
            // Let the rest of the refusal arrive before the resend's purge, so no
            // piece of it can be read as the resend's answer.
            const Settle s = waitQuiet(in, settle, false, -1);
            result.lastReply = in.reply();
            if (s == Settle::Lost) {
                result.linkLost = true;
                break;
            }
            continue;
        }
        if (nextAnswerLine(in.text(), 0, marker).end < 0) {
            ++unanswered;
            unansweredAt << sentAt;
        }
    }
    result.unansweredSends = result.acknowledged ? 0 : unanswered;
    result.anyUnrefused = result.unrefusedResend || (result.sends > 0 && lastUnrefused);
    return result;
}

int DrainOwedAnswers(CommLink& link, Waiter& waiter, const QByteArray& marker, int owed,
                     int settleMs) {
    if (owed <= 0 || !link.Active())
        return 0;
    LineReader in(link, waiter);
    qsizetype pos = 0;
    int dropped = 0;
    // An "ERROR" among them only says an earlier send was refused; the command
    // goes out again anyway, so it is dropped like any other answer.
    if (waitOwed(in, pos, owed, marker, false, dropped) == Settle::Quiet)
        waitQuiet(in, clampSettle(settleMs), false, -1);
    return dropped;
}

AcknowledgedResult
AcknowledgedExchange(CommLink& link, Waiter& waiter, const QByteArray& command,
                     const QByteArray& marker, bool watchError, const AckOptions& options,
                     const std::function<void(const FastExchangeResult& fast)>& onFallback) {
    AcknowledgedResult result;
    if (options.mode == AckMode::Standard) {
        static_cast<ExchangeResult&>(result) =
            ExchangeCommand(link, waiter, command, marker, watchError, options.pollsPerAttempt);
        return result;
    }
    const FastExchangeResult fast =
        FastExchangeCommand(link, waiter, command, marker, watchError, options.settleMs,
                            options.pollsPerAttempt * exchange::PollWaitMs);
    static_cast<ExchangeResult&>(result) = fast;
    result.droppedAnswers = fast.droppedAnswers;
    if (fast.acknowledged || fast.linkLost)
        return result;

    if (onFallback)
        onFallback(fast);
    result.fellBack = true;
    result.fastReply = fast.lastReply;
    result.droppedAnswers +=
        DrainOwedAnswers(link, waiter, marker, fast.unansweredSends, options.settleMs);
    const ExchangeResult standard =
        ExchangeCommand(link, waiter, command, marker, watchError, options.pollsPerAttempt);
    const int fastSends = result.sends;
    static_cast<ExchangeResult&>(result) = standard;
    result.sends += fastSends;
    // The standard exchange's sends repeat the fast ones: a fast send the unit
    // did not refuse may have been taken as well.
    result.unrefusedResend = standard.unrefusedResend || (standard.sends > 0 && fast.anyUnrefused);
    return result;
}
