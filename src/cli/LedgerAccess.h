#pragma once
// What the ledger commands (ledger import, status, report, release) share: the
// ledger opened from the address the user gave, and the paragraph of their
// help that says how to write that address. The ledger's part of
// `download --ledger` is ledger::LedgerDownload in the core.

#include "ledger/Ledger.h"

#include <QString>
#include <memory>

namespace cli {

// The ledger at `where`, or nullptr with the reason on standard error. What
// opening it did with outcomes kept on this computer is said on standard error.
std::unique_ptr<ledger::Ledger> openLedger(const QString& where, ledger::Ledger::Open how);

// How LEDGER is written, for the end of each ledger command's help.
QString ledgerAddressHelp();

} // namespace cli
