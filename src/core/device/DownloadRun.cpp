#include "device/DownloadRun.h"

#include "device/Exchange.h"

#include <QList>
#include <algorithm>

namespace {

bool isVariableCommand(const PlannedCommand& c) {
    return c.head.startsWith("AT+SET");
}

bool isClearCommand(const PlannedCommand& c) {
    return c.bytes == download::ClearCommand;
}

// Polls per send for a unit that answers lateMs late, with room for its jitter.
int pollsFor(int lateMs) {
    const int waitMs = std::min(lateMs + download::LateMarginMs, download::MaxSendWaitMs);
    const int polls = (waitMs + exchange::PollWaitMs - 1) / exchange::PollWaitMs;
    return std::max(polls, exchange::PollsPerAttempt);
}

// Whether the unit may now hold something twice, or lose something later,
// because this acknowledged command went out more than once. A setting sent
// twice is simply set twice; a variable is added twice; a clear whose repeat
// was not seen answered may still land after the variables that follow it.
bool leavesDoubt(const PlannedCommand& c, const AcknowledgedResult& x) {
    if (!x.unrefusedResend) {
        return false;
    }
    if (isVariableCommand(c)) {
        return true;
    }
    return isClearCommand(c) && (x.fellBack || x.collectedAnswers < x.owedAnswers);
}

} // namespace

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
    // The pace of the next send: the unit's own until it has shown that it
    // answers late, then with sends long enough for it, in the chosen mode.
    const auto pace = [&] {
        DownloadOptions paced = options;
        if (result.lateMs > 0) {
            paced.pollsPerAttempt = pollsFor(result.lateMs);
        }
        return paced;
    };
    // Sends command i; false when the run ends here (the unit did not take it).
    const auto send = [&](int i, AcknowledgedResult& x) {
        const PlannedCommand& c = plan.commands.at(i);
        if (callbacks.starting) {
            callbacks.starting(i, c.head);
        }
        const auto onFallback = [&](const FastExchangeResult& fast) {
            if (callbacks.fallback) {
                callbacks.fallback(i, c.head, fast.lastReply);
            }
        };
        x = AcknowledgedExchange(link, waiter, c.bytes, exchange::OkMarker,
                                 /*watchError=*/true, pace(), onFallback);
        if (x.fellBack) {
            ++result.fallbacks;
        }
        if (callbacks.command) {
            callbacks.command(i, c.head, x.acknowledged, x.lastReply);
        }
        if (x.acknowledged && x.unrefusedResend) {
            const quint32 late = std::clamp<quint32>(x.ackAfterMs, 1, download::MaxSendWaitMs);
            result.lateMs = std::max(result.lateMs, int(late));
        }
        if (x.acknowledged && isClearCommand(c)) {
            result.cleared = true;
        }
        if (!x.acknowledged) {
            // What the unit already took stays on it; nothing later goes out.
            result.failedIndex = i;
            result.failedHead = c.head;
            result.lastReply = x.lastReply;
            result.sends = x.sends;
            result.linkLost = x.linkLost;
            return false;
        }
        return true;
    };
    const auto stopRequested = [&] { return callbacks.cancelled && callbacks.cancelled(); };

    bool doubt = false;
    for (int i = 0; i < plan.commands.size(); ++i) {
        const PlannedCommand& c = plan.commands.at(i);
        if (stopRequested()) {
            result.cancelled = true;
            return result;
        }
        advance(c.stepsBefore);
        AcknowledgedResult x;
        if (!send(i, x)) {
            return result;
        }
        doubt = doubt || leavesDoubt(c, x);
        ++result.acknowledged;
        advance(c.stepsAfter);
    }
    if (!doubt) {
        result.ok = true;
        return result;
    }

    // The variables again, from the clearing command, at the unit's pace. The bar
    // stays where it is: the work it counts has been done once already.
    result.rerun = true;
    if (callbacks.rerun) {
        callbacks.rerun(result.lateMs);
    }
    QList<int> again;
    for (int i = 0; i < plan.commands.size(); ++i) {
        if (isClearCommand(plan.commands.at(i)) || isVariableCommand(plan.commands.at(i))) {
            again << i;
        }
    }
    for (const int i : std::as_const(again)) {
        const PlannedCommand& c = plan.commands.at(i);
        if (stopRequested()) {
            result.cancelled = true;
            result.acknowledged = i;
            return result;
        }
        AcknowledgedResult x;
        if (!send(i, x)) {
            result.acknowledged = i;
            return result;
        }
        if (leavesDoubt(c, x)) {
            result.tooLate = true;
            result.failedIndex = i;
            result.failedHead = c.head;
            result.lastReply = x.lastReply;
            result.sends = x.sends;
            result.acknowledged = i;
            return result;
        }
    }
    result.acknowledged = int(plan.commands.size());
    result.ok = true;
    return result;
}

QString LateUnitFailureText(const DownloadRunResult& r, int total) {
    return QStringLiteral(
               "下载失败！设备回复太慢：命令发出约 %1 毫秒后才有回复，超过了 2 秒的等待，"
               "命令因此被重复发送。\n已从 AT+CLRVAR? 起按设备的速度重新下载变量，"
               "但第 %2/%3 条命令 %4 仍被发送了 %5 次，设备上可能有重复的变量。\n"
               "提示：请重启设备（第三步“重启设备”），重新进入配置模式后再下载；"
               "若仍然如此，请检查设备是否正忙，以及串口连线和波特率。")
        .arg(r.lateMs)
        .arg(r.failedIndex + 1)
        .arg(total)
        .arg(QString::fromLatin1(r.failedHead))
        .arg(r.sends);
}
