#include "device/Exchange.h"

#include <QList>
#include <algorithm>

namespace exchange {

QByteArray chunkText(const char* chunk, int n) {
    int begin = 0;
    while (begin < n && chunk[begin] == '\0')
        ++begin;
    int end = begin;
    while (end < n && chunk[end] != '\0')
        ++end;
    return QByteArray(chunk + begin, end - begin);
}

int boundedRead(CommLink& link, char* buffer, int maxCount) {
    const int n = link.Read(buffer, maxCount);
    return std::clamp(n, 0, maxCount);
}

} // namespace exchange

namespace {

using exchange::boundedRead;
using exchange::chunkText;

const QByteArray ErrorText = QByteArrayLiteral("ERROR");

// Appends one poll's text to a reply, within the reply's room.
void appendBounded(QByteArray& reply, const QByteArray& text) {
    const int room = exchange::ReplyCapacity - static_cast<int>(reply.size());
    reply.append(text.left(std::max(room, 0)));
}

} // namespace

AnswerCount CountAnswers(const QByteArray& reply, const QByteArray& marker, bool watchError) {
    AnswerCount count;
    const auto scan = [&](const QByteArray& what) {
        if (what.isEmpty())
            return 0;
        int found = 0;
        for (qsizetype at = reply.indexOf(what); at >= 0; at = reply.indexOf(what, at)) {
            ++found;
            at += what.size();
            count.end = std::max(count.end, at);
        }
        return found;
    };
    count.answers = scan(marker);
    if (watchError) {
        const int errors = scan(ErrorText);
        count.answers += errors;
        count.error = errors > 0;
    }
    return count;
}

OwedResult CollectOwedAnswers(CommLink& link, Waiter& waiter, int owed, const QByteArray& marker,
                              bool watchError, const QByteArray& tail, int pollMs,
                              int pollsPerAnswer) {
    OwedResult result;
    char chunk[exchange::ChunkBytes + 1];
    QByteArray text = tail;
    int quietPolls = 0;
    while (result.collected < owed && quietPolls < pollsPerAnswer) {
        waiter.wait(pollMs, false);
        if (!link.Active()) {
            result.linkLost = true;
            return result;
        }
        const int n = boundedRead(link, chunk, exchange::ChunkBytes);
        chunk[n] = '\0';
        const QByteArray read = chunkText(chunk, n);
        appendBounded(result.answers, read);
        appendBounded(text, read);
        ++quietPolls;
        const AnswerCount c = CountAnswers(text, marker, watchError);
        if (c.answers == 0) {
            // Keep only what could still be the start of an answer, so that noise
            // cannot fill the text and hide the rest.
            const qsizetype keep = std::max(marker.size(), ErrorText.size());
            if (text.size() > keep)
                text = text.right(keep);
            continue;
        }
        result.collected = std::min(owed, result.collected + c.answers);
        text = text.mid(c.end);
        quietPolls = 0;
        if (c.error) {
            result.error = true;
            return result;
        }
    }
    return result;
}

ExchangeResult ExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                               const QByteArray& marker, bool watchError, int pollsPerAttempt) {
    ExchangeResult result;
    const int polls = std::max(pollsPerAttempt, 1);
    char chunk[exchange::ChunkBytes + 1];
    QList<quint32> sentAt;
    bool lastUnrefused = false;
    // Answers seen to the sends of this command so far. A unit that answers late
    // answers an earlier send during a later attempt; what it still owes must be
    // waited for here, or it would be taken for the answer to the next command.
    int answeredSends = 0;

    for (int attempt = 0; attempt < exchange::Attempts; ++attempt) {
        if (!link.Active()) {
            result.linkLost = true;
            return result;
        }
        // Whatever arrived before this send (a late answer to an earlier command)
        // must not acknowledge it.
        link.PurgeRead();
        QByteArray reply;
        reply.reserve(exchange::ReplyCapacity);
        if (lastUnrefused)
            result.unrefusedResend = true;
        link.Write(command);
        sentAt << waiter.tickCount();
        ++result.sends;

        for (int poll = 0; poll < polls; ++poll) {
            waiter.wait(exchange::PollWaitMs, false);
            if (!link.Active()) {
                // The device went away under us: no point in resending.
                result.lastReply = reply;
                result.linkLost = true;
                return result;
            }
            const int n = boundedRead(link, chunk, exchange::ChunkBytes);
            chunk[n] = '\0';
            appendBounded(reply, chunkText(chunk, n));
            result.lastReply = reply;

            if (n > 0 && reply.contains(marker)) {
                result.acknowledged = true;
                result.ackAfterMs =
                    waiter.tickCount() -
                    sentAt.at(std::min<qsizetype>(std::max(answeredSends, 0), sentAt.size() - 1));
                const int unansweredBefore = result.sends - 1 - answeredSends;
                if (unansweredBefore <= 0)
                    return result;
                // An earlier send is still unanswered, so this reply may well be
                // its late answer. Then an "ERROR" beside the marker is one of the
                // answers to this command, and the unit refused it at least once.
                const AnswerCount c = CountAnswers(reply, marker, watchError);
                result.owedAnswers = std::max(0, result.sends - answeredSends - c.answers);
                if (c.error) {
                    result.acknowledged = false;
                    result.owedError = true;
                    return result;
                }
                if (result.owedAnswers > 0) {
                    const OwedResult owed =
                        CollectOwedAnswers(link, waiter, result.owedAnswers, marker, watchError,
                                           reply.mid(c.end), exchange::PollWaitMs, polls);
                    result.collectedAnswers = owed.collected;
                    result.linkLost = owed.linkLost;
                    appendBounded(result.lastReply, owed.answers);
                    if (owed.error) {
                        result.acknowledged = false;
                        result.owedError = true;
                    }
                }
                return result;
            }
            if (watchError && n > 0 && reply.contains(ErrorText))
                break;
        }
        answeredSends += CountAnswers(reply, marker, watchError).answers;
        // Only a refusal says the unit did not take this send.
        lastUnrefused = !reply.contains(ErrorText);
    }
    return result;
}

QByteArray QueryDevice(CommLink& link, Waiter& waiter, const QByteArray& command, int waitMs,
                       bool serviceWindow) {
    if (!link.Active())
        return {};
    link.PurgeRead();
    link.Write(command);
    waiter.wait(waitMs, serviceWindow);
    if (!link.Active())
        return {};

    char buffer[exchange::QueryBytes + 1];
    const int n = boundedRead(link, buffer, exchange::QueryBytes);
    buffer[n] = '\0';
    // Shown as it came, from the first byte to the first zero byte: an answer
    // that begins with a zero shows as nothing.
    return QByteArray(buffer, static_cast<int>(qstrnlen(buffer, static_cast<uint>(n))));
}
