#pragma once
// The configuration download as data: every command the unit is to receive, built
// completely before the first one goes out, with what the progress count does
// around each. A configuration that the unit's comma-separated syntax cannot carry
// is refused here, so nothing at all reaches the unit.

#include "model/DeviceSettings.h"
#include "model/PlcSideValues.h"
#include "model/SettingKeys.h"
#include "model/VarTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct PlannedCommand {
    QByteArray head;  // "AT+" and the name with its "@" or "?"
    QByteArray bytes; // the whole command with its "\r\n"
    // Progress steps added before the command goes out, and after it has been
    // acknowledged (two after the cloud connection for TCP, whose identity
    // command is skipped but still counts).
    int stepsBefore = 0;
    int stepsAfter = 0;
};

struct DownloadPlan {
    QList<PlannedCommand> commands;
    int step = 0;  // increment of the progress count
    QString error; // set when the configuration is refused; commands then empty
    bool ok() const { return error.isEmpty(); }
};

namespace download {
inline constexpr int CountPerPosition = 10; // bar position = count / 10
inline const QByteArray ClearCommand = QByteArrayLiteral("AT+CLRVAR?\r\n");
} // namespace download

// 1000 / (varCount + 5) in whole numbers: the bar never quite reaches 100.
int DownloadStep(int varCount);
inline int DownloadPosition(int progressCount) {
    return progressCount / download::CountPerPosition;
}

// The whole command list of a download, or a refusal naming the field or the
// variable that cannot be sent.
DownloadPlan PlanDownload(const VarTable& table, const DeviceSettings& settings,
                          const PlcSideValues& plc);

// The whole command list of a unit whose settings and table are the project's
// with `overrides` applied (--set, --set-per-port, a ledger's identity):
// false with the reason when an override or the plan is refused.
bool PlanWithOverrides(const DeviceSettings& settings, const VarTable& table,
                       const QList<settingkeys::Override>& overrides, DownloadPlan& plan,
                       QString* error);

// The login fields of the chosen protocol that still hold the program's built-in
// placeholder (MQTT: user "user", password "psw"; 组态云: device ID "test", key
// "psw"), as "设备ID仍是默认值“test”", in field order. A unit downloaded so would
// log in to the cloud as the placeholder: the window asks first, the command
// line warns. Empty for TCP, and when both fields were changed.
QStringList PlaceholderIdentityNotes(const DeviceSettings& settings);
// The setting keys of those fields ("DeviceIDZTY", "PswZTY"), in the same order.
QStringList PlaceholderIdentityKeys(const DeviceSettings& settings);

// The PLC-side values that a settings block stands for: what the settings tab
// would show after opening it. Refuses a serial word whose codes name no list
// item, with the reason in *error.
std::optional<PlcSideValues> PlcSideFromSettings(const DeviceSettings& settings,
                                                 QString* error = nullptr);
