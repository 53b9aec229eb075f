#pragma once
// enter-config and query: one command over one port, opened with the PLC-side
// settings of --project when one is given, logged as --log and --verbose ask.

#include "Command.h"
#include "device/DeviceSession.h"

#include <QString>
#include <functional>
#include <optional>

namespace cli {

struct PortRequest {
    QString port;                   // trimmed
    std::optional<QString> project; // --project
    std::optional<QString> log;     // --log
    bool verbose = false;
};

// The options of portOptions() read back.
PortRequest portRequest(const Args& a);
// --port, --log, --verbose, --project.
QList<Option> portOptions();

// Opens the port and runs `command` over it; the command's exit status, or a
// refusal's. The port is closed again whatever happens.
int runOnPort(const PortRequest& r, const std::function<int(DeviceSession&)>& command);

} // namespace cli
