#pragma once
// The variable table as a sheet a person can read and fill by hand: one column
// per field of the variable dialog, in the dialog's order and with its words,
// one row per variable. Export writes the texts that the list and the dialogs
// show; import reads them back (numbers as numbers or as text) and checks every
// row as the dialog's OK checks it, so nothing enters the table that the dialog
// would have refused. Plain texts only: the .xlsx and .csv files are written
// and read elsewhere (TableXlsx, TableCsv).

#include "model/VarRecord.h"
#include "model/VarTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tablesheet {

enum Column {
    ColPlcAddr,
    ColRegType,
    ColAddr,
    ColDataType,
    ColDecimal,
    ColAli32Bit,
    ColVarName,
    ColAccess,
    ColSafe,
    ColStore,
    ColUnit,
    ColPeriod,
    ColumnCount
};

// The headings of the first row, in column order.
const QStringList& headings();

// Station, address and decimals: a spreadsheet gets them as numbers.
bool isNumberColumn(int column);

// The twelve cell texts of one variable. Decimals are left empty for a bit
// variable and the word order for anything but the 32-bit types, where the
// dialog hides them.
QStringList rowTexts(const VarRecord& record);

// The whole sheet: the headings, then one row per used slot in slot order.
QList<QStringList> sheetRows(const VarTable& table);

// A sheet as read from a file: its rows that hold anything, each with its
// number in the file (1 = the first row) and its cells from column A on.
struct SheetRow {
    int number = 0;
    QStringList cells;
};
using Sheet = QList<SheetRow>;

// One thing wrong with the sheet, for the user.
struct Problem {
    int row = 0;     // row number in the file; 0 for the file as a whole
    int column = -1; // column in the file (0 = A); -1 when the row as a whole is at fault
    QString heading; // the column's heading, where one is concerned
    QString reason;

    // "第 5 行 C 列（变量地址）：变量地址超过范围，请修改！"
    QString text() const;
};

// "A", "B", … "Z", "AA", …
QString columnLetters(int column);

struct ImportResult {
    // Everything the sheet holds, in row order; only meaningful when ok().
    QList<VarRecord> records;
    QList<Problem> problems;

    bool ok() const { return problems.isEmpty(); }
    // The problems one per line; past maxLines a last line says how many more
    // there are (maxLines < 0: all of them).
    QString report(int maxLines = -1) const;
};

// Reads the rows below the heading row into records, checking each as the
// variable dialog's OK does. With `appendTo`, the records go behind that
// table's used slots: their names must not repeat those, and the limit counts
// them too. `limit` is the most variables the table may hold afterwards.
// Every failing row and column is reported; records come back only when none
// failed.
ImportResult importSheet(const Sheet& sheet, const VarTable* appendTo, int limit);

// Puts imported records into the table: in place of its variables, or behind
// them. Slots past the new count stay as they were, as after a deletion.
// Records that would not fit the table's slots are left out (importSheet's
// limit never lets that happen).
void applyRecords(VarTable& table, const QList<VarRecord>& records, bool append);

} // namespace tablesheet
