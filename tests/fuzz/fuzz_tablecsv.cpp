// Feeds arbitrary bytes to the .csv reader of the variable table, then imports
// what it reads. Besides the sanitizers' reports it checks the reader's
// promises (SheetChecks.h): refusals say why, an accepted sheet reads back the
// same once written, and imported records survive an export and import.

#include "SheetChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tablecsv::ReadResult read = tablecsv::parse(fuzz::bytesOf(data, size));
    fuzz::checkRead(read);
    if (!read.ok) {
        return 0;
    }
    fuzz::checkCsvRoundTrip(read.sheet);
    fuzz::checkImport(read.sheet, [](const QList<QStringList>& rows) {
        const tablecsv::ReadResult back = tablecsv::parse(tablecsv::toCsv(rows));
        FUZZ_CHECK(back.ok);
        return back.sheet;
    });
    return 0;
}
