/*
 * Runs one command over one serial port. The parsed options become a PortRequest, from which the
 * port parameters, the log and the session are set up in turn before the command is called. Each
 * step that fails ends the run there, so the port is opened only once everything else is ready.
 */
#include "OnePort.h"

#include "CliOutput.h"
#include "CommLogSink.h"
#include "Readers.h"
#include "UnitPort.h"

#include <memory>

namespace cli {
namespace {

// Keeps an option that was not given apart from one given with an empty value.
std::optional<QString> given(const Args& a, const Option& o) {
    return a.isSet(o) ? std::optional<QString>(a.value(o)) : std::nullopt;
}

} // namespace

PortRequest portRequest(const Args& a) {
    return {.port = a.value(portOption()).trimmed(),
            .project = given(a, projectOption()),
            .log = given(a, logOption()),
            .verbose = a.isSet(verboseOption())};
}

QList<Option> portOptions() {
    return {portOption(), logOption(), verboseOption(), projectOption()};
}

int runOnPort(const PortRequest& r, const std::function<int(DeviceSession&)>& command) {
    if (r.port.isEmpty()) {
        fail(QStringLiteral("缺少 --port：请给出串口名称或设备路径。\n"));
        return BadInput;
    }
    std::unique_ptr<DeviceSettings> settings;
    if (r.project) {
        settings = std::make_unique<DeviceSettings>();
        auto table = std::make_unique<VarTable>();
        if (!readProject(*r.project, *settings, *table)) {
            return BadInput;
        }
    }
    // Without --project the settings pointer is null. An empty result means the port was refused.
    const QString params = portParams(r.port, settings.get());
    if (params.isEmpty()) {
        return BadInput;
    }
    CommLogSink log;
    if (!log.start(r.log, r.verbose)) {
        return BadInput;
    }
    DeviceSession session;
    // The lambda refers to `log`, which is declared before the session and so outlives it.
    QObject::connect(&session.log(), &CommLog::appended, &session,
                     [&log](const CommLogEntry& e) { log.write(QString(), e); });
    session.setCancelCheck([] { return interruptRequested(); });
    watchInterrupt();
    QString why;
    if (!session.open(params, &why)) {
        fail(why + QLatin1Char('\n'));
        return UnitFailed;
    }
    const int rc = command(session);
    session.close();
    // An interrupt takes precedence over the command's own status, even if that was success.
    return interruptRequested() ? interrupted() : rc;
}

} // namespace cli
