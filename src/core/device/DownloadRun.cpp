#include "device/DownloadRun.h"

#include "device/Exchange.h"

DownloadRunResult RunDownload(CommLink& link, Waiter& waiter, const DownloadPlan& plan,
                              const DownloadCallbacks& callbacks, const DownloadOptions& options) {
    DownloadRunResult result;
    if (!plan.ok()) {
        return result;
    }
    // One step at a time, so that a skipped command's step shows as its own move.
    const auto advance = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            result.progressCount += plan.step;
            if (callbacks.progress) {
                callbacks.progress(DownloadPosition(result.progressCount));
            }
        }
    };

    for (int i = 0; i < plan.commands.size(); ++i) {
        const PlannedCommand& c = plan.commands.at(i);
        if (callbacks.cancelled && callbacks.cancelled()) {
            result.cancelled = true;
            return result;
        }
        advance(c.stepsBefore);
        if (callbacks.starting) {
            callbacks.starting(i, c.head);
        }
        const auto onFallback = [&](const FastExchangeResult& fast) {
            if (callbacks.fallback) {
                callbacks.fallback(i, c.head, fast.lastReply);
            }
        };
        const AcknowledgedResult x = AcknowledgedExchange(link, waiter, c.bytes, exchange::OkMarker,
                                                          /*watchError=*/true, options, onFallback);
        if (x.fellBack) {
            ++result.fallbacks;
        }
        if (callbacks.command) {
            callbacks.command(i, c.head, x.acknowledged, x.lastReply);
        }
        if (!x.acknowledged) {
            // What the unit already took stays on it; nothing later goes out.
            result.failedIndex = i;
            result.failedHead = c.head;
            result.lastReply = x.lastReply;
            result.sends = x.sends;
            result.linkLost = x.linkLost;
            return result;
        }
        ++result.acknowledged;
        advance(c.stepsAfter);
    }
    result.ok = true;
    return result;
}
