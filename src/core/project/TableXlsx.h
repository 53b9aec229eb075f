#pragma once
// The variable table sheet as an .xlsx workbook.
//
// Written with libxlsxwriter: one worksheet, the headings in bold, station,
// address and decimals as numbers, everything else as text. The file is
// replaced only once the new one is complete (QSaveFile).
//
// Read from the first worksheet of any workbook (the one workbook.xml names
// first), as spreadsheet programs write them: shared strings, inline strings,
// numbers, formula results, empty and left-out cells, and the _xHHHH_ escapes
// of characters XML cannot carry.

#include "project/TableCsv.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tablexlsx {

struct WriteResult {
    bool ok = false;
    QString error; // when not ok: the cause, in Chinese
};

// rows[r][c] goes to row r + 1, column c + 1. Cells of the number columns
// (tablesheet::isNumberColumn) below the first row are written as numbers when
// they hold an integer.
WriteResult write(const QString& fileName, const QList<QStringList>& rows);

// Reads the first worksheet. Rows that hold nothing are left out; the others
// keep their row number.
tablecsv::ReadResult read(const QString& fileName);

// "_x000D_" -> carriage return; "_x005F_" escapes an underscore.
QString unescape(const QString& text);

// A number cell's value as a person reads it: "5" for 5 and 5.0, "0.5", "1E+20".
QString numberText(const QString& value);

} // namespace tablexlsx
