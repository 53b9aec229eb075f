// fingerprint: the work order's download fingerprint of a project, as the
// production station shows it ("下载指纹"): the bytes every unit receives but
// the fields it gets from its identity in the ledger.

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"
#include "Readers.h"
#include "production/StationText.h"

namespace cli {
namespace {

const Option Ledger{{QStringLiteral("ledger")},
                    QStringLiteral("LEDGER"),
                    QStringLiteral("身份台账：它的列（各台设备自己的身份字段）不计入指纹")};

int runFingerprint(const Args& a) {
    ProjectData project;
    if (!readProject(a.positional.at(0), project)) {
        return BadInput;
    }
    QStringList columns;
    if (a.isSet(Ledger)) {
        auto l = openLedger(a.value(Ledger), ledger::Ledger::Open::Existing);
        if (!l) {
            return BadInput;
        }
        columns = l->columns();
    }
    QString error;
    const QString fingerprint =
        production::WorkOrderFingerprint(project.settings, *project.table, columns, &error);
    if (fingerprint.isEmpty()) {
        return badInput(error);
    }
    out(QStringLiteral("下载指纹：%1\n").arg(fingerprint));
    return Success;
}

} // namespace

Command fingerprintCommand() {
    return {
        .name = QStringLiteral("fingerprint"),
        .synopsis = QStringLiteral("PROJECT.rorizo2 [--ledger LEDGER]"),
        .summary = QStringLiteral("工程的下载指纹（与生产工位显示的相同）"),
        .listed = QString(),
        .description = QStringLiteral(
            "打印工程的下载指纹：每台设备收到的全部字节的 SHA-256 的前 8 位十六进制数。\n"
            "给出 --ledger 时，台账的各列（每台设备自己的身份字段）以列名代替，不计入\n"
            "指纹，所以同一工单的每台设备指纹相同，与生产工位标题栏显示的一致。"),
        .positional = {QStringLiteral("PROJECT.rorizo2")},
        .options = {Ledger},
        .run = runFingerprint,
    };
}

} // namespace cli
