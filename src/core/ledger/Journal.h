#pragma once
// Outcomes this computer could not record in a ledger (its database gone or
// unreachable for longer than the bound): kept in a local journal, one JSON
// object a line, mode 0600, in the user's state folder, and written into the
// ledger by the next command that opens it.

#include "ledger/LedgerTypes.h"

#include <QList>
#include <QString>
#include <functional>

namespace ledger::journal {

struct Entry {
    QString ledger; // the ledger's address as shown (never a password)
    Claim claim;
    Outcome outcome;
    QString at;
};

// $XDG_STATE_HOME/dtuconfig/ledger-journal.jsonl (~/.local/state by default).
QString path();

bool append(const Entry& entry, QString* why);

// Hands every entry of `ledger` to `apply`, under the journal's lock; the ones
// it took (true) leave the journal. `applied` counts them.
bool replay(const QString& ledger, const std::function<bool(const Entry&)>& apply, int* applied,
            QString* why);

} // namespace ledger::journal
