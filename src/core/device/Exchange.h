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
} // namespace exchange

struct ExchangeResult {
    bool acknowledged = false;
    int sends = 0;         // how many times the command went out
    QByteArray lastReply;  // the reply text collected by the last attempt
    bool linkLost = false; // the port closed under the exchange
};

// Sends the command and waits for the marker, as the unit's protocol asks.
ExchangeResult ExchangeCommand(CommLink& link, Waiter& waiter, const QByteArray& command,
                               const QByteArray& marker, bool watchError);

// Sends the command, waits, reads once; returns the answer from its first byte
// up to its first zero byte (at most 1000 bytes).
QByteArray QueryDevice(CommLink& link, Waiter& waiter, const QByteArray& command, int waitMs,
                       bool serviceWindow);
