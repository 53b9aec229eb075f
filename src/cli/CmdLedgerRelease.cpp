// ledger release: failed or interrupted identities made free again, all or
// none; a claim only with --force.

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"

namespace cli {
namespace {

// Gives identities back to the ledger and says what became of each key. runLedgerRelease turns the
// arguments into a request, release passes all the keys to the ledger in one call, and
// releasedText words the result. Nothing is printed as released until that call has succeeded.
const Option Force{
    {QStringLiteral("force")},
    QString(),
    QStringLiteral("也释放 claimed（下载中）的身份：认领它的程序无法证明已不在时用")};

struct LedgerReleaseRequest {
    QString ledger;
    QStringList keys; // each once
    bool force = false;
};

// Forced claims get a line of their own each, while ordinary releases and keys that were free
// already are joined into one sentence per group. An empty group adds no text.
QString releasedText(const ledger::Released& r) {
    QString text;
    if (!r.released.isEmpty()) {
        text += QStringLiteral("已释放 %1 个身份：%2。\n")
                    .arg(r.released.size())
                    .arg(r.released.join(QStringLiteral("、")));
    }
    for (const QString& forced : std::as_const(r.forced)) {
        text += QStringLiteral("已强制释放 %1。\n").arg(forced);
    }
    if (!r.alreadyFree.isEmpty()) {
        text +=
            QStringLiteral("本来就是空闲的：%1。\n").arg(r.alreadyFree.join(QStringLiteral("、")));
    }
    return text;
}

int release(const LedgerReleaseRequest& request) {
    auto l = openLedger(request.ledger, ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    ledger::Released r;
    QString error;
    if (!l->release(request.keys, request.force, r, &error)) {
        // A failed call has two forms: refusals list the reasons the ledger would not free the
        // keys, and error is used when there are none.
        if (!r.refusals.isEmpty()) {
            fail(QStringLiteral("未释放任何身份：\n%1\n").arg(r.refusals.join(QLatin1Char('\n'))));
        } else {
            fail(error + QLatin1Char('\n'));
        }
        return BadInput;
    }
    out(releasedText(r));
    return Success;
}

int runLedgerRelease(const Args& a) {
    // The first positional is the ledger, the rest are keys. For "L A B A" the request holds A and
    // B, so a repeated key is not handed to the ledger twice.
    QStringList keys = a.positional.mid(1);
    keys.removeDuplicates();
    return release({.ledger = a.positional.at(0), .keys = keys, .force = a.isSet(Force)});
}

} // namespace

Command ledgerReleaseCommand() {
    return {
        .name = QStringLiteral("ledger release"),
        .synopsis = QStringLiteral("LEDGER KEY..."),
        .summary = QStringLiteral("让失败或中断的身份重新可用"),
        .listed = QString(),
        .description =
            QStringLiteral(
                "让 failed 或 interrupted 的身份重新可用（设备可能已带着它，确认后再释放）；\n"
                "done 的身份不能释放。全部可释放时才释放。\n"
                "claimed 的身份只有在确知认领它的程序已不在时，才用 --force 释放；输出写明它\n"
                "原来的持有者。\n") +
            ledgerAddressHelp(),
        .positional = {QStringLiteral("LEDGER"), QStringLiteral("KEY...")},
        .options = {Force},
        .run = runLedgerRelease,
    };
}

} // namespace cli
