#pragma once
// The variable table sheet as comma-separated text.
//
// Written as UTF-8 with a byte-order mark (so spreadsheet programs take the
// Chinese texts as such), commas between cells, CRLF between rows, and a cell
// quoted when it holds a comma, a quote or a line break (RFC 4180). A cell that
// a spreadsheet would run as a formula (starting with = + - @, a tab or a
// carriage return) is written behind an apostrophe, which reading takes off.
//
// Read as UTF-8 (with or without the mark) or, when the bytes are not valid
// UTF-8, as GBK (what a Chinese Windows saves as "CSV"); cells separated by
// commas or semicolons, whichever the heading row uses (a first line
// "sep=;" names it outright); quoted cells may hold separators, quotes and
// line breaks.

#include "project/TableSheet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tablecsv {

// The file's bytes for rows of texts.
QByteArray toCsv(const QList<QStringList>& rows);

struct ReadResult {
    bool ok = false;
    tablesheet::Sheet sheet;
    QString error; // when not ok: the cause, in Chinese
};

// Parses a whole file's bytes. Rows that hold nothing are left out of the
// sheet; the others keep their number in the file.
ReadResult parse(const QByteArray& bytes);

} // namespace tablecsv
