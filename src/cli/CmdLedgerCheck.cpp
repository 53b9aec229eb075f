// ledger check: every page of a ledger read and checked, on request (opening a
// ledger for a download does not: it would cost every unit the time of a
// whole read).

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"

namespace cli {
namespace {

int runLedgerCheck(const Args& a) {
    const QString where = a.positional.at(0);
    auto l = openLedger(where, ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    QString error;
    if (!l->check(&error)) {
        return badInput(error);
    }
    out(QStringLiteral("台账“%1”完好。\n").arg(l->address().display()));
    return Success;
}

} // namespace

Command ledgerCheckCommand() {
    return {
        .name = QStringLiteral("ledger check"),
        .synopsis = QStringLiteral("LEDGER"),
        .summary = QStringLiteral("检查台账文件是否完好"),
        .listed = QString(),
        .description =
            QStringLiteral("读遍台账的每一页并检查它是否完好（SQLite 的 integrity_check）。\n"
                           "导入身份清单前会自动检查；下载时不检查，以免每台设备都多等。\n"
                           "完好时退出码为 0，损坏时为 2。\n") +
            ledgerAddressHelp(),
        .positional = {QStringLiteral("LEDGER")},
        .options = {},
        .run = runLedgerCheck,
    };
}

} // namespace cli
