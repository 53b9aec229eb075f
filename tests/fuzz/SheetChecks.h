#pragma once
// The promises every sheet reader keeps, checked the same way for the .csv and
// .xlsx targets and for the identity list: a refusal says why and hands back no
// rows; an accepted sheet has rows that each hold something, numbered upwards
// from 1; the variable import either names every fault or gives records that
// come back unchanged through the program's own sheet, and never takes a cell
// that holds half a surrogate pair (an escape such as "_xD800_" in a workbook
// reads as one), which no file of the program could hold.

#include "FuzzSupport.h"
#include "project/TableCsv.h"
#include "project/TableSheet.h"

namespace fuzz {

// True when the text holds half a surrogate pair: a character of no encoding.
inline bool hasHalfPair(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

// True when a data row holds half a surrogate pair under a heading the
// variable import reads.
inline bool halfPairImported(const tablesheet::Sheet& sheet) {
    if (sheet.isEmpty()) {
        return false;
    }
    const QStringList& heads = tablesheet::headings();
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const QStringList& cells = sheet[r].cells;
        for (int c = 0; c < cells.size(); ++c) {
            if (heads.contains(sheet.first().cells.value(c).trimmed()) && hasHalfPair(cells[c])) {
                return true;
            }
        }
    }
    return false;
}

inline void checkRead(const tablecsv::ReadResult& read) {
    if (!read.ok) {
        FUZZ_CHECK(!read.error.isEmpty());
        FUZZ_CHECK(read.sheet.isEmpty());
        return;
    }
    FUZZ_CHECK(read.error.isEmpty());
    int last = 0;
    for (const tablesheet::SheetRow& row : read.sheet) {
        FUZZ_CHECK(row.number > last);
        last = row.number;
        bool something = false;
        for (const QString& cell : row.cells) {
            something = something || !cell.trimmed().isEmpty();
        }
        FUZZ_CHECK(something);
    }
}

// The sheet as rows of a file again: the left-out empty rows put back, so each
// row lands on its number.
inline QList<QStringList> fileRows(const tablesheet::Sheet& sheet) {
    QList<QStringList> rows;
    for (const tablesheet::SheetRow& row : sheet) {
        while (rows.size() < row.number - 1) {
            rows.append(QStringList());
        }
        rows.append(row.cells);
    }
    return rows;
}

inline bool sameSheet(const tablesheet::Sheet& a, const tablesheet::Sheet& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].cells != b[i].cells) {
            return false;
        }
    }
    return true;
}

// The sheet written as the program writes CSV and read again. The first line
// names the separator, so a first row that happens to hold more semicolons than
// commas reads back as written.
inline void checkCsvRoundTrip(const tablesheet::Sheet& sheet) {
    QByteArray csv = tablecsv::toCsv(fileRows(sheet));
    csv.insert(3, "sep=,\r\n"); // behind the byte-order mark
    const tablecsv::ReadResult back = tablecsv::parse(csv);
    FUZZ_CHECK(back.ok);
    FUZZ_CHECK(sameSheet(back.sheet, sheet));
}

// Imports the sheet as a variable table, alone and behind a table that holds a
// few variables already. Every problem is worded; accepted records come back
// the same through the sheet the program exports.
template <typename WriteAndRead>
void checkImport(const tablesheet::Sheet& sheet, WriteAndRead writeAndRead) {
    static const VarTable* const existing = [] {
        auto* t = new VarTable;
        for (int i = 0; i < 3; ++i) {
            (*t)[i].setVarName(QByteArray("Old") + char('A' + i));
            (*t)[i].setRegType(3);
            (*t)[i].setDataType(1);
        }
        t->VarCount = 3;
        return t;
    }();
    for (const VarTable* appendTo : {static_cast<const VarTable*>(nullptr), existing}) {
        const tablesheet::ImportResult imported =
            tablesheet::importSheet(sheet, appendTo, VarTable::MaxEditable);
        for (const tablesheet::Problem& p : imported.problems) {
            FUZZ_CHECK(!p.reason.isEmpty());
            FUZZ_CHECK(!p.text().isEmpty());
        }
        FUZZ_CHECK(!halfPairImported(sheet) || !imported.ok());
        if (!imported.ok()) {
            FUZZ_CHECK(!imported.report().isEmpty());
            continue;
        }
        const int before = appendTo ? appendTo->VarCount : 0;
        FUZZ_CHECK(before + imported.records.size() <= VarTable::MaxEditable);
        if (appendTo) {
            continue;
        }
        VarTable table;
        tablesheet::applyRecords(table, imported.records, false);
        const tablesheet::Sheet written = writeAndRead(tablesheet::sheetRows(table));
        const tablesheet::ImportResult again =
            tablesheet::importSheet(written, nullptr, VarTable::MaxEditable);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again.records == imported.records);
    }
}

} // namespace fuzz
