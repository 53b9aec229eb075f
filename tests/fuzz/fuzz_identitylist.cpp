// Feeds arbitrary bytes as a production line's identity list to the sheet
// reader the ledger import reads it with: a file whose kind is told by its
// content (a workbook, an OpenDocument sheet, old Excel, text in UTF-8 or GBK).
// The first byte picks the file's name (.csv, .xlsx or none), the rest is the
// file. Refusals name the file and say why; an accepted list reads back the
// same once written as CSV; then it goes through the import's own check.

#include "SheetChecks.h"
#include "ledger/ImportCheck.h"
#include "model/SettingKeys.h"
#include "project/TableFile.h"

#include <QDir>
#include <QSet>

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

    // The import's own check of the list (no database): every fault worded, no
    // password shown in one; an accepted list holds one identity per row below
    // the headings, and the same list again is refused, every key being in the
    // ledger already.
    const ledger::ImportPlan plan = ledger::checkImport(read.sheet, {}, {});
    const auto checkWording = [&](const ledger::ImportPlan& p) {
        for (const tablesheet::Problem& problem : p.problems) {
            FUZZ_CHECK(!problem.reason.isEmpty());
            const QString text = problem.text();
            const QStringList heading = read.sheet.first().cells;
            for (int c = 0; c < heading.size(); ++c) {
                if (!settingkeys::isSecretKey(heading[c].trimmed())) {
                    continue;
                }
                for (int r = 1; r < read.sheet.size(); ++r) {
                    const QString secret = read.sheet[r].cells.value(c);
                    // Long enough not to occur in the wording by chance.
                    if (secret.size() >= 8) {
                        FUZZ_CHECK(!text.contains(secret));
                    }
                }
            }
        }
    };
    checkWording(plan);
    if (!plan.ok()) {
        return 0;
    }
    FUZZ_CHECK(!plan.columns.isEmpty());
    FUZZ_CHECK(plan.identities.size() == read.sheet.size() - 1);
    QSet<QString> keys;
    for (const ledger::Identity& identity : plan.identities) {
        FUZZ_CHECK(!identity.key.isEmpty());
        keys.insert(identity.key);
    }
    FUZZ_CHECK(keys.size() == plan.identities.size());
    if (!plan.identities.isEmpty()) {
        const ledger::ImportPlan again = ledger::checkImport(read.sheet, plan.columns, keys);
        FUZZ_CHECK(!again.ok());
        checkWording(again);
    }
    return 0;
}
