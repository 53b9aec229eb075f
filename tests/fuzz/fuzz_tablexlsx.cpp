// Feeds arbitrary workbooks to the reader of the variable table's sheet, through
// the entry point the window and the command line use (tablefile::read, which
// tells a workbook by its content). An input that starts as a zip archive does
// ("PK") is the .xlsx file itself, byte for byte. Any other input is the
// worksheet's XML, optionally followed by the shared strings, the workbook, the
// workbook's relationships and the package's relationships, each behind a line
// "%%"; a part not given is that of a sound workbook; the parts are packed into
// a zip archive as a spreadsheet program would. The reader's promises are
// checked (SheetChecks.h); an accepted sheet also comes back the same through
// the program's own .xlsx writer.

#include "SheetChecks.h"
#include "project/TableFile.h"
#include "project/TableXlsx.h"

#include <QFile>
#include <algorithm>
#include <zip.h>

namespace {

const char* const PartNames[] = {
    "xl/worksheets/sheet1.xml",   "xl/sharedStrings.xml", "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels", "_rels/.rels",          "[Content_Types].xml",
};

const char* const SoundParts[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)",
};

constexpr int PartCount = int(std::size(PartNames));
constexpr qsizetype MaxWrittenColumns = 64;

QList<QByteArray> partsOf(const QByteArray& input) {
    QList<QByteArray> parts = input.split('\n');
    QList<QByteArray> joined{QByteArray()};
    bool first = true;
    for (const QByteArray& line : parts) {
        if (line == "%%" && joined.size() < PartCount) {
            joined.append(QByteArray());
            first = true;
            continue;
        }
        if (!first) {
            joined.last() += '\n';
        }
        joined.last() += line;
        first = false;
    }
    for (int i = int(joined.size()); i < PartCount; ++i) {
        joined.append(QByteArray(SoundParts[i]));
    }
    return joined;
}

void writeWorkbook(const QString& path, const QList<QByteArray>& parts) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    FUZZ_CHECK(archive);
    for (int i = 0; i < PartCount; ++i) {
        zip_source_t* src =
            zip_source_buffer(archive, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        FUZZ_CHECK(src);
        const zip_int64_t index = zip_file_add(archive, PartNames[i], src, 0);
        FUZZ_CHECK(index >= 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    FUZZ_CHECK(zip_close(archive) == 0);
}

// The cells as the writer hands them on: an integer in a number column below
// the heading row becomes a number, and reads back as the number's text.
tablesheet::Sheet asWritten(tablesheet::Sheet sheet) {
    for (tablesheet::SheetRow& row : sheet) {
        if (row.number < 2) {
            continue;
        }
        for (int c = 0; c < row.cells.size(); ++c) {
            bool isInt = false;
            const qint64 v = row.cells[c].toLongLong(&isInt);
            if (tablesheet::isNumberColumn(c) && isInt) {
                row.cells[c] = tablexlsx::numberText(QString::number(double(v), 'g', 17));
            }
        }
    }
    return sheet;
}

bool writable(const QString& text) {
    return !text.contains(QChar(0)) && !fuzz::hasHalfPair(text);
}

tablecsv::ReadResult writeAndRead(const QList<QStringList>& rows, bool* written) {
    const QString path = fuzz::scratch().filePath(QStringLiteral("back.xlsx"));
    const tablexlsx::WriteResult w = tablexlsx::write(path, rows);
    *written = w.ok;
    if (!w.ok) {
        FUZZ_CHECK(!w.error.isEmpty());
        return {};
    }
    return tablexlsx::read(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const QString path = fuzz::scratch().filePath(QStringLiteral("in.xlsx"));
    if (input.startsWith("PK")) {
        fuzz::writeScratch(QStringLiteral("in.xlsx"), input);
    } else {
        writeWorkbook(path, partsOf(input));
    }
    const tablecsv::ReadResult read = tablefile::read(path);
    fuzz::checkRead(read);
    if (!read.ok) {
        return 0;
    }
    // The write-back is checked on sheets of a variable table's shape: a sheet
    // thousands of columns wide only slows the fuzzer down in the writer, and a
    // text with a zero or half a surrogate pair (an escape such as "_xD800_"
    // reads as one) cannot be written again; the import refuses such a cell.
    bool written = false;
    tablecsv::ReadResult back;
    const bool tableShaped = std::all_of(read.sheet.cbegin(), read.sheet.cend(), [](const auto& r) {
        return r.cells.size() <= MaxWrittenColumns &&
               std::all_of(r.cells.cbegin(), r.cells.cend(), writable);
    });
    if (tableShaped) {
        back = writeAndRead(fuzz::fileRows(read.sheet), &written);
    }
    if (written) {
        FUZZ_CHECK(back.ok);
        FUZZ_CHECK(fuzz::sameSheet(back.sheet, asWritten(read.sheet)));
    }
    fuzz::checkImport(read.sheet, [](const QList<QStringList>& rows) {
        bool ok = false;
        const tablecsv::ReadResult again = writeAndRead(rows, &ok);
        FUZZ_CHECK(ok && again.ok);
        return again.sheet;
    });
    return 0;
}
