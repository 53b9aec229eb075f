// ledger status: how many identities the ledger holds in each state, and who
// holds each claim.

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <utility>

namespace cli {
namespace {

// Counts the identities of a ledger by state and prints them as text or as one JSON object. status
// opens the ledger and fetches the counts first; with --json it hands them to countsJson and ends
// there. The text form goes on to printClaims, which reads the records to list the holders, but
// only when the counts show a claim.
const Option Json{{QStringLiteral("json")}, QString(), QStringLiteral("输出一个 JSON 对象")};

struct LedgerStatusRequest {
    QString ledger;
    bool json = false;
};

// Zero counts are kept, so a reader finds the five regular states in the object even for an empty
// ledger. QJsonObject sorts its keys, so the order of the array does not show: 3 free and 1
// claimed gives {"claimed":1,"done":0,"failed":0,"free":3,"interrupted":0}.
QString countsJson(const ledger::Counts& c) {
    const std::pair<const char*, int> states[] = {
        {"free", c.free},     {"claimed", c.claimed},         {"done", c.done},
        {"failed", c.failed}, {"interrupted", c.interrupted}, {"again", c.again}};
    QJsonObject o;
    for (const auto& [state, count] : states) {
        // "again" only when a unit came back.
        if (count > 0 || QLatin1String(state) != QLatin1String("again")) {
            o.insert(QLatin1String(state), count);
        }
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

// Each claim with its holder and age: a claim nobody can prove dead stays
// claimed until someone who has checked frees it with --force.
bool printClaims(ledger::Ledger& l) {
    // The text is gathered first and printed once at the end, so a failed read prints no claims.
    QList<ledger::Record> records;
    QString error;
    if (!l.records(records, &error)) {
        fail(error + QLatin1Char('\n'));
        return false;
    }
    QString text;
    for (const ledger::Record& r : std::as_const(records)) {
        if (r.state == ledger::State::Claimed) {
            text += QStringLiteral("  %1：工位 %2，端口 %3，%4\n")
                        .arg(r.identity.key, r.station, r.port, r.message);
        }
    }
    out(text);
    return true;
}

int status(const LedgerStatusRequest& r) {
    auto l = openLedger(r.ledger, ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    ledger::Counts c;
    QString error;
    if (!l->counts(c, &error)) {
        return badInput(error);
    }
    if (r.json) {
        out(countsJson(c));
        return Success;
    }
    out(QStringLiteral("free（空闲）：%1\nclaimed（下载中）：%2\ndone（已完成）：%3\n"
                       "failed（失败）：%4\ninterrupted（中断）：%5\n")
            .arg(c.free)
            .arg(c.claimed)
            .arg(c.done)
            .arg(c.failed)
            .arg(c.interrupted));
    if (c.again > 0) {
        out(QStringLiteral("again（同一设备再次下载）：%1\n").arg(c.again));
    }
    // The && skips reading the records when nothing is claimed. The counts are already printed at
    // this point, so if the list of claims fails, the exit code and the message on standard error
    // are what tell the caller that the output is incomplete.
    if (c.claimed > 0 && !printClaims(*l)) {
        return BadInput;
    }
    return Success;
}

int runLedgerStatus(const Args& a) {
    return status({.ledger = a.positional.at(0), .json = a.isSet(Json)});
}

} // namespace

Command ledgerStatusCommand() {
    return {
        .name = QStringLiteral("ledger status"),
        .synopsis = QStringLiteral("LEDGER [--json]"),
        .summary = QStringLiteral("台账中各状态的身份个数"),
        .listed = QString(),
        .description =
            QStringLiteral(
                "各状态的身份个数：free 空闲、claimed 下载中、done 已完成、failed 失败、\n"
                "interrupted 中断（认领它的程序已不在）。\n") +
            ledgerAddressHelp(),
        .positional = {QStringLiteral("LEDGER")},
        .options = {Json},
        .run = runLedgerStatus,
    };
}

} // namespace cli
