// ports: the machine's serial ports, one a line.

#include "CliOutput.h"
#include "Commands.h"
#include "device/PortList.h"

namespace cli {
namespace {

// Prints what EnumeratePorts finds, system name and friendly name parted by a tab; a machine
// without ports gives no output and still Success, so a script must look at the lines and not at
// the exit code.
int runPorts(const Args&) {
    for (const PortEntry& e : EnumeratePorts()) {
        out(e.systemName + QLatin1Char('\t') + e.friendlyName + QLatin1Char('\n'));
    }
    return Success;
}

} // namespace

Command portsCommand() {
    return {
        .name = QStringLiteral("ports"),
        .synopsis = QString(),
        .summary = QStringLiteral("列出本机串口"),
        .listed = QString(),
        .description =
            QStringLiteral("列出本机的串口：系统名称和显示名称，以制表符分隔，每行一个。"),
        .positional = {},
        .options = {},
        .run = runPorts,
    };
}

} // namespace cli
