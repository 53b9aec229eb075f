// ledger import: an identity list (.xlsx or .csv) into the ledger, whole or
// not at all; the first import makes the ledger.

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"
#include "project/TableFile.h"

namespace cli {
namespace {

struct LedgerImportRequest {
    QString ledger;
    QString list;
};

int importList(const LedgerImportRequest& r) {
    // The list is read whole before the ledger is touched.
    tablecsv::ReadResult read = tablefile::read(r.list);
    if (!read.ok) {
        // The sheet reader speaks of the variable table it usually reads.
        QString why = read.error.replace(QStringLiteral("变量表"), QStringLiteral("身份清单"));
        if (!why.contains(QStringLiteral("身份清单"))) {
            why = QStringLiteral("无法读取身份清单：%1").arg(why);
        }
        return badInput(why);
    }
    auto l = openLedger(r.ledger, ledger::Ledger::Open::Create);
    if (!l) {
        return BadInput;
    }
    const ledger::ImportResult imported = l->importSheet(read.sheet);
    if (!imported.ok) {
        QString text = QStringLiteral("清单“%1”未导入，台账未改动：\n").arg(r.list);
        for (const tablesheet::Problem& problem : imported.problems) {
            text += problem.text() + QLatin1Char('\n');
        }
        if (!imported.error.isEmpty()) {
            text += imported.error + QLatin1Char('\n');
        }
        fail(text);
        return BadInput;
    }
    ledger::Counts counts;
    QString error;
    l->counts(counts, &error);
    out(QStringLiteral("已导入 %1 个身份到台账“%2”，现有空闲身份 %3 个。\n")
            .arg(QString::number(imported.added), l->address().display(),
                 QString::number(counts.free)));
    return Success;
}

int runLedgerImport(const Args& a) {
    return importList({.ledger = a.positional.at(0), .list = a.positional.at(1)});
}

} // namespace

Command ledgerImportCommand() {
    return {
        .name = QStringLiteral("ledger import"),
        .synopsis = QStringLiteral("LEDGER LIST.csv|LIST.xlsx"),
        .summary = QStringLiteral("把身份清单导入台账"),
        .listed = QString(),
        .description =
            QStringLiteral(
                "把身份清单（.xlsx，或 UTF-8/GBK 的 .csv，逗号或分号分隔）导入台账：第一行\n"
                "是列名，即 --set 的项目名称（DeviceIDZTY、PswZTY、ClientIDMQTT……），第一列\n"
                "是身份的键，不能重复。任何一行有错，整个清单都不导入，并列出每个出错的行\n"
                "和列。第一次导入时建立台账（文件权限 0600）。\n") +
            ledgerAddressHelp(),
        .positional = {QStringLiteral("LEDGER"), QStringLiteral("LIST")},
        .options = {},
        .run = runLedgerImport,
    };
}

} // namespace cli
