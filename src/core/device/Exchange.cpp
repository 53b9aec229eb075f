#include "device/Exchange.h"

#include <algorithm>

namespace {

const QByteArray ErrorText = QByteArrayLiteral("ERROR");

// A chunk's leading zero bytes are skipped; what follows them counts up to the
// chunk's next zero byte. The unit pads some answers with zeros, and anything
// behind a zero inside one read is line noise we never want in the reply.
QByteArray chunkText(const char* chunk, int n) {
    int begin = 0;
    while (begin < n && chunk[begin] == '\0')
        ++begin;
    int end = begin;
    while (end < n && chunk[end] != '\0')
        ++end;
    return QByteArray(chunk + begin, end - begin);
}

// Read never returns more than it was asked for, but a link is an interface and
// a negative or oversized count must not walk off the buffer.
int boundedRead(CommLink& link, char* buffer, int maxCount) {
    const int n = link.Read(buffer, maxCount);
    return std::clamp(n, 0, maxCount);
}

} // namespace

ExchangeResult ExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                               const QByteArray& marker, bool watchError) {
    ExchangeResult result;
    char chunk[exchange::ChunkBytes + 1];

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
        link.Write(command);
        ++result.sends;

        for (int poll = 0; poll < exchange::PollsPerAttempt; ++poll) {
            waiter.wait(exchange::PollWaitMs, false);
            if (!link.Active()) {
                // The device went away under us: no point in resending.
                result.lastReply = reply;
                result.linkLost = true;
                return result;
            }
            const int n = boundedRead(link, chunk, exchange::ChunkBytes);
            chunk[n] = '\0';
            const QByteArray text = chunkText(chunk, n);
            const int room = exchange::ReplyCapacity - static_cast<int>(reply.size());
            reply.append(text.left(std::max(room, 0)));
            result.lastReply = reply;

            if (n > 0 && reply.contains(marker)) {
                result.acknowledged = true;
                return result;
            }
            if (watchError && n > 0 && reply.contains(ErrorText))
                break;
        }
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
