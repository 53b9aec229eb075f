#pragma once
// Outcomes on their way into a ledger, kept on this computer: one JSON object a
// line, mode 0600, in the user's state folder. Every outcome is written here
// first and taken out once its ledger has it, so a process killed at any
// moment, or a database gone for longer than the bound, leaves it somewhere;
// the next command that opens the ledger writes what is left.

#include "ledger/LedgerTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ledger::journal {

struct Entry {
    QString ledgerId; // the ledger's own id (empty in entries of older versions)
    QString ledger;   // the ledger's address as shown (never a password)
    Claim claim;
    Outcome outcome;
    QString at;
};

// $XDG_STATE_HOME/dtuconfig/ledger-journal.jsonl (~/.local/state by default).
QString path();

// Writes the entry, marked as this process's while it is on its way into its
// ledger (in flight): no replay takes it meanwhile.
bool append(const Entry& entry, QString* why);

// Takes the entry of the claim `token` out of the journal (nothing when it
// is not there); it is no longer in flight.
bool remove(const QString& token, QString* why);

// The entry of `token` stays in the journal for a later replay: no longer
// in flight.
void settle(const QString& token);

// The entries of the ledger `ledgerId` that wait (those in flight here not counted).
int waiting(const QString& ledgerId);

// What replay's caller did with an entry.
enum class Applied { Written, Kept };

// Hands every entry of the ledger `ledgerId` (or, for entries without an id,
// of the address `display`) to `apply`, under the journal's lock, except
// those in flight here and those of another process that still runs (it
// writes them itself); the ones written leave the journal, the rest stay. `written` counts them. A
// line that cannot be read is skipped (it stays) with a warning in `warnings`.
bool replay(const QString& ledgerId, const QString& display,
            const std::function<Applied(const Entry&)>& apply, int* written, QStringList* warnings,
            QString* why);

} // namespace ledger::journal
