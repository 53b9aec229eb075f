// Feeds arbitrary bytes as a production line's identity list to the sheet
// reader the ledger import reads it with: a file whose kind is told by its
// content (a workbook, an OpenDocument sheet, old Excel, text in UTF-8 or GBK).
// The first byte picks the file's name (.csv, .xlsx or none), the rest is the
// file. Refusals name the file and say why; an accepted list reads back the
// same once written as CSV. Its columns and values then go through the checks
// the import asks of the program: every refusal is worded, and one of a
// password's value never shows the password.

#include "SheetChecks.h"
#include "model/SettingKeys.h"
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
    if (read.sheet.isEmpty()) {
        return 0;
    }

    // The first row names the columns; a value is checked under its column.
    // A secret long enough not to occur in the wording by chance must not
    // appear in a refusal.
    constexpr int CheckedRows = 16;
    const QStringList heading = read.sheet.first().cells;
    for (int c = 0; c < heading.size(); ++c) {
        const QString column = heading[c].trimmed();
        if (column.isEmpty() || !settingkeys::checkIdentityColumn(column).isEmpty()) {
            continue;
        }
        for (int r = 1; r < read.sheet.size() && r <= CheckedRows; ++r) {
            const QString value = read.sheet[r].cells.value(c);
            const QString why = settingkeys::checkIdentityValue(column, value);
            if (settingkeys::isSecretKey(column) && value.size() >= 8) {
                FUZZ_CHECK(!why.contains(value));
            }
        }
    }
    return 0;
}
