// Feeds arbitrary bytes as a production line's identity list to the sheet
// reader the ledger import reads it with: a file whose kind is told by its
// content (a workbook, an OpenDocument sheet, old Excel, text in UTF-8 or GBK).
// The first byte picks the file's name (.csv, .xlsx or none), the rest is the
// file. Refusals name the file and say why; an accepted list reads back the
// same once written as CSV.

#include "SheetChecks.h"
#include "project/TableFile.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const QString names[] = {QStringLiteral("list.csv"), QStringLiteral("list.xlsx"),
                                    QStringLiteral("list")};
    const QString name = names[data[0] % 3];
    const QString path = fuzz::writeScratch(name, fuzz::bytesOf(data + 1, size - 1));
    const tablecsv::ReadResult read = tablefile::read(path);
    fuzz::checkRead(read);
    if (!read.ok) {
        FUZZ_CHECK(read.error.contains(QDir::toNativeSeparators(path)));
        return 0;
    }
    fuzz::checkCsvRoundTrip(read.sheet);
    return 0;
}
