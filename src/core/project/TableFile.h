#pragma once
// The variable table sheet as a file: .xlsx or .csv, chosen by the name when
// writing and by the content when reading. The window and the command line
// both come through here.

#include "model/VarTable.h"
#include "project/TableCsv.h"

#include <QString>

namespace tablefile {

enum class Format { Xlsx, Csv };

// By the file name's extension (either case); nullopt for any other.
std::optional<Format> formatOf(const QString& fileName);

struct WriteResult {
    bool ok = false;
    QString error; // when not ok: a message for the user naming the file and the cause
};

// Writes the sheet of the table's used slots. The old file, if any, is
// replaced only once the new one is complete.
WriteResult write(const QString& fileName, const VarTable& table);

// Largest file the reader takes: far more than 1000 rows of any sheet need.
inline constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Reads the rows of a sheet: a zip archive as a workbook, anything else as
// comma-separated text. On failure `error` names the file and the cause.
tablecsv::ReadResult read(const QString& fileName);

} // namespace tablefile
