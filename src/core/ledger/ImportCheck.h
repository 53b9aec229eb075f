#pragma once
// The identity list as import reads it: a pure function from the sheet (the
// heading row first) to the identities, or to every failing row and column.
// No database is involved: the ledger's columns and keys are given.

#include "ledger/LedgerTypes.h"
#include "project/TableSheet.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ledger {

struct ImportPlan {
    QStringList columns; // the list's headings, the key's first
    QList<Identity> identities;
    QList<tablesheet::Problem> problems;
    bool ok() const { return problems.isEmpty(); }
};

// The sheet against the ledger's columns (empty before the first import) and
// the keys it holds. Refused: a heading that is not a protocol parameter's key,
// the same field twice (under one spelling or two), fields of two protocols, a
// password as the key column; a key empty, repeated, already in the ledger, or
// with blanks around it or control characters in it; a value that --set would
// refuse. The problems never quote a password column's value (it shows as
// "…", as --set shows one), and show every control character of the list as
// escapeControls does.
ImportPlan checkImport(const tablesheet::Sheet& sheet, const QStringList& ledgerColumns,
                       const QSet<QString>& ledgerKeys);

// The text with every control character written out, so that a value from
// outside shown in a message cannot act on a terminal: a C0 control as
// "\xHH" ("\x1B" for ESC), DEL and the C1 controls as "\u007F".
QString escapeControls(const QString& text);

} // namespace ledger
