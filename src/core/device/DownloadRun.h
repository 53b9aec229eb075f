#pragma once
// Sends a download plan to the unit, one acknowledged exchange per command, and
// stops at the first command the unit does not acknowledge. The window and the
// command-line tool both drive it; it shows nothing itself.

#include "device/CommLink.h"
#include "device/DownloadPlan.h"
#include "device/FastExchange.h"
#include "device/Waiter.h"

#include <QByteArray>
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
};

// A refused plan sends nothing and fails with failedIndex -1.
DownloadRunResult RunDownload(CommLink& link, Waiter& waiter, const DownloadPlan& plan,
                              const DownloadCallbacks& callbacks = {},
                              const DownloadOptions& options = {});
