// query info|signal|reboot: the unit's answer to standard output as it came;
// no answer, a lost port or an "ERROR" from the unit is a failure all the
// same, said on standard error.

#include "CliOutput.h"
#include "Commands.h"
#include "OnePort.h"
#include "UnitPort.h"

namespace cli {
namespace {

// Sends one of three queries to a unit and prints its answer. runQuery maps the word to a query
// before the port is used, then query runs the exchange inside runOnPort, which supplies the
// session. The answer and the verdict are separate: the text is printed first, then judged for the
// exit code.
struct QueryRequest {
    PortRequest port;
    DeviceSession::Query which = DeviceSession::Query::Info;
};

int query(const QueryRequest& r) {
    const DeviceSession::Query which = r.which;
    return runOnPort(r.port, [which](DeviceSession& session) {
        const DeviceSession::QueryOutcome o = session.query(which);
        // An answer that reports an error is printed too, so the user sees the unit's own words;
        // only silence or a lost link leaves nothing to print.
        if (!o.linkLost && !o.silent) {
            printAnswer(o.answer);
        }
        // An empty text means the query succeeded. The int(...) on both returns fixes the lambda's
        // deduced return type as int.
        const QString why = QueryFailureText(o, which, session.portName());
        if (why.isEmpty()) {
            return int(Success);
        }
        fail(why + QLatin1Char('\n'));
        return int(UnitFailed);
    });
}

int runQuery(const Args& a) {
    const QString what = a.positional[0];
    // Reboot is the starting value, so the last branch below only has to refuse unknown words:
    // "reboot" matches no branch and keeps it. The refusal must stay, or a mistyped word would
    // restart the unit.
    QueryRequest r{.port = portRequest(a), .which = DeviceSession::Query::Reboot};
    if (what == QLatin1String("info")) {
        r.which = DeviceSession::Query::Info;
    } else if (what == QLatin1String("signal")) {
        r.which = DeviceSession::Query::Signal;
    } else if (what != QLatin1String("reboot")) {
        fail(QStringLiteral("不认识的查询“%1”：只能是 info、signal 或 reboot。\n").arg(what));
        return BadInput;
    }
    return query(r);
}

} // namespace

Command queryCommand() {
    return {
        .name = QStringLiteral("query"),
        .synopsis = QStringLiteral("info|signal|reboot --port PORT [--project PROJECT.rorizo2]"),
        .summary = QStringLiteral("查询设备信息、信号强度，或重启设备"),
        .listed = QStringLiteral("info|signal|reboot --port PORT [--project F]"),
        .description =
            QStringLiteral("查询设备信息（info）、信号强度（signal），或重启设备（reboot），"
                           "把设备的回答写到标准输出。"),
        .positional = {QStringLiteral("WHAT")},
        .options = portOptions(),
        .run = runQuery,
    };
}

} // namespace cli
