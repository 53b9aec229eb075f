/*
 * Opens a ledger from its address text, printing the reason and returning nullptr when parsing or
 * opening fails, and supplies the help paragraph on writing that address.
 */
#include "LedgerAccess.h"

#include "CliOutput.h"
#include "ledger/LedgerAddress.h"

namespace cli {

std::unique_ptr<ledger::Ledger> openLedger(const QString& where, ledger::Ledger::Open how) {
    ledger::Address address;
    QString error;
    if (!ledger::parseAddress(where, address, &error)) {
        fail(error + QLatin1Char('\n'));
        return nullptr;
    }
    auto l = ledger::Ledger::open(address, how, &error);
    if (!l) {
        fail(error + QLatin1Char('\n'));
        return l;
    }
    // Outcomes kept on this computer that went in now, or could not.
    for (const QString& note : l->notes()) {
        // Printed with err, not fail: the ledger is open and the caller goes on with it.
        err(note + QLatin1Char('\n'));
    }
    return l;
}

QString ledgerAddressHelp() {
    return QStringLiteral(
        "LEDGER 是台账文件的路径（SQLite，只供本机），或 postgresql://用户@主机[:端口]/数据库\n"
        "（多个工位共用）；密码只从环境变量 PGPASSWORD 或 ~/.pgpass 读取，不能写在地址里。");
}

} // namespace cli
