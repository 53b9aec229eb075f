#pragma once
// Sends a download plan to the unit, one acknowledged exchange per command, and
// stops at the first command the unit does not acknowledge. The window and the
// command-line tool both drive it; it shows nothing itself.

#include "device/CommLink.h"
#include "device/DownloadPlan.h"
#include "device/FastExchange.h"
#include "device/Waiter.h"

#include <QByteArray>
#include <QString>
#include <functional>

struct DownloadCallbacks {
    // Before each command goes out: its index in the plan and its head.
    std::function<void(int index, const QByteArray& head)> starting;
    // Asked before each command; true stops the run there, so the command in
    // flight always ends and nothing further is sent.
    std::function<bool()> cancelled;
    // The bar position (progress count / 10) after every change of the count.
    std::function<void(int position)> progress;
    // After every exchange: the command's index in the plan, its head, whether
    // the unit acknowledged it and the reply text of its last attempt.
    std::function<void(int index, const QByteArray& head, bool acknowledged,
                       const QByteArray& lastReply)>
        command;
    // Fast mode only: the fast exchange did not get the command acknowledged and
    // it goes out again through the standard exchange. Told before the resend,
    // with what the fast exchange last collected.
    std::function<void(int index, const QByteArray& head, const QByteArray& fastReply)> fallback;
    // A variable command went out more than once to a unit that answers late,
    // so the unit may hold that variable twice: the variables go again from the
    // clearing command, each send given lateMs and a margin. Told before that.
    std::function<void(int lateMs)> rerun;
};

// How each command is acknowledged: the standard exchange (the default), or the
// fast one with the standard one behind it.
using DownloadOptions = AckOptions;

struct DownloadRunResult {
    bool ok = false;
    int acknowledged = 0;   // commands the unit took, in plan order
    int failedIndex = -1;   // the command that ended the run; -1 when none was sent
    QByteArray failedHead;  // its head, e.g. "AT+SET4X@"
    QByteArray lastReply;   // what the unit last answered to it
    int sends = 0;          // how often that command went out
    bool linkLost = false;  // the port closed under the exchange
    int progressCount = 0;  // the count reached
    bool cancelled = false; // stopped on request before command `acknowledged`
    int fallbacks = 0;      // commands that the standard exchange had to send again
    // The unit answers later than a send's two seconds: how late at most, as
    // measured (0 when it never had to be waited for beyond them).
    int lateMs = 0;
    bool rerun = false; // the variables went again from the clearing command
    // The run failed because even with the longer waits a variable command went
    // out more than once: the unit may hold a variable twice.
    bool tooLate = false;
    // The unit acknowledged the clearing command: whatever variables it held are
    // gone, so a run that ends early leaves it with an incomplete configuration.
    bool cleared = false;
};

namespace download {
// Room given beyond a late unit's measured lateness for its jitter, and the
// longest a send is ever given.
inline constexpr int LateMarginMs = 1000;
inline constexpr int MaxSendWaitMs = 10000;
} // namespace download

// A refused plan sends nothing and fails with failedIndex -1.
//
// A unit that answers later than a send's two seconds gets every command twice
// (the resend crosses the late answer). That is harmless for a setting, but a
// variable command adds a variable each time. So once a command needed a resend
// that the unit had not refused, every later send is given the measured
// lateness and a margin; and when a variable command, or a clearing command
// whose late repeat could still land, went out more than once, the variables go
// again from the clearing command at that pace. The run succeeds only when that
// second pass sent each of them once; otherwise it fails with tooLate set.
DownloadRunResult RunDownload(CommLink& link, Waiter& waiter, const DownloadPlan& plan,
                              const DownloadCallbacks& callbacks = {},
                              const DownloadOptions& options = {});

// What the user is told when a run failed with tooLate: the unit answers too
// late, what that may have left on it and what to do.
QString LateUnitFailureText(const DownloadRunResult& r, int total);
