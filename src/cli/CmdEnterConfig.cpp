// enter-config: "+++++" to the unit, as the window's "进入配置" button sends it.

#include "CliOutput.h"
#include "Commands.h"
#include "OnePort.h"
#include "device/DeviceSession.h"

namespace cli {
namespace {

// Puts one unit into configuration mode and turns its answer into an exit code: Success when the
// unit acknowledged, UnitFailed with a report naming the port otherwise. The Command built at the
// end carries runEnterConfig, which takes the port settings from the arguments and passes this
// function to runOnPort as the work to do on the session.
int enterConfig(DeviceSession& session) {
    const ExchangeResult r = session.enterConfig();
    if (r.acknowledged) {
        out(QStringLiteral("成功进入配置模式！\n"));
        return Success;
    }
    fail(EnterConfigFailureReport(r, session.portName()) + QLatin1Char('\n'));
    return UnitFailed;
}

int runEnterConfig(const Args& a) {
    return runOnPort(portRequest(a), enterConfig);
}

} // namespace

Command enterConfigCommand() {
    return {
        .name = QStringLiteral("enter-config"),
        .synopsis = QStringLiteral("--port PORT [--project PROJECT.rorizo2]"),
        .summary = QStringLiteral("让设备进入配置模式"),
        .listed = QStringLiteral("--port PORT [--project F]"),
        .description = QStringLiteral("发送 +++++ 让设备进入配置模式（同“进入配置”按钮）。"),
        .positional = {},
        .options = portOptions(),
        .run = runEnterConfig,
    };
}

} // namespace cli
