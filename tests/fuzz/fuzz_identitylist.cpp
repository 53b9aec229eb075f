// Feeds arbitrary bytes as a production line's identity list to the sheet
// reader the ledger import reads it with: a file whose kind is told by its
// content (a workbook, an OpenDocument sheet, old Excel, text in UTF-8 or GBK).
// The first byte picks the file's name (.csv, .xlsx or none), the rest is the
// file. Refusals name the file and say why; an accepted list reads back the
// same once written as CSV; then it goes through the import's own check, whose
// messages never quote a password and never hold a control character, and
// whose every accepted identity goes into a unit's plan and reads back from it
// as the list gave it.

#include "SheetChecks.h"
#include "device/DownloadPlan.h"
#include "ledger/ImportCheck.h"
#include "model/SettingKeys.h"
#include "project/TableFile.h"
#include "text/GbkText.h"

#include <QDir>
#include <QSet>
#include <memory>

namespace {

bool isSecretColumn(const tablesheet::Sheet& sheet, int column) {
    return settingkeys::isSecretKey(sheet.first().cells.value(column).trimmed());
}

// The same list with every password changed: ASCII letters change case,
// digits move on by one. Nothing the check refuses a value or a key for
// (length, blanks, control characters, encoding, a comma, a repeat) changes
// with them, so the problems must read exactly the same: a password that
// shows in a message makes them differ. The message's own words (a heading
// named in it, an example) are the same in both and never count.
tablesheet::Sheet otherPasswords(tablesheet::Sheet sheet, bool* changed) {
    *changed = false;
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        QStringList& cells = sheet[r].cells;
        for (int c = 0; c < cells.size(); ++c) {
            if (!isSecretColumn(sheet, c)) {
                continue;
            }
            for (QChar& ch : cells[c]) {
                const char16_t u = ch.unicode();
                if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
                    ch = QChar(char16_t(u ^ 0x20));
                    *changed = true;
                } else if (u >= '0' && u <= '9') {
                    ch = QChar(char16_t(u == '9' ? '0' : u + 1));
                    *changed = true;
                }
            }
        }
    }
    return sheet;
}

void checkWording(const ledger::ImportPlan& plan, const ledger::ImportPlan& withOthers) {
    FUZZ_CHECK(plan.problems.size() == withOthers.problems.size());
    for (qsizetype i = 0; i < plan.problems.size(); ++i) {
        const tablesheet::Problem& p = plan.problems.at(i);
        FUZZ_CHECK(!p.reason.isEmpty());
        // No password in it.
        FUZZ_CHECK(p.text() == withOthers.problems.at(i).text());
        // No control character of the list acts on a terminal.
        for (const QChar c : p.text()) {
            FUZZ_CHECK(c.category() != QChar::Other_Control);
        }
    }
}

// Each identity as a unit gets it: its values put into a project of the list's
// protocol as a download puts them, a plan built, and every text read back
// from the unit's settings and found in the commands as the list gave it.
void checkIdentitiesInPlans(const ledger::ImportPlan& plan) {
    QString block;
    for (const QString& column : plan.columns) {
        if (!column.isEmpty() && !settingkeys::blockOf(column).isEmpty()) {
            block = settingkeys::blockOf(column);
        }
    }
    DeviceSettings project;
    project.Protocol = block == QLatin1String("MqttBlock")  ? ProtocolMQTT
                       : block == QLatin1String("TcpBlock") ? ProtocolTCP
                                                            : ProtocolZTY;
    static VarTable* const table = new VarTable;
    for (const ledger::Identity& identity : plan.identities) {
        QList<settingkeys::Override> overrides;
        for (const auto& [column, value] : identity.values) {
            overrides.append({column, column, value});
        }
        DeviceSettings unit = project;
        *table = VarTable();
        QString error;
        FUZZ_CHECK(settingkeys::applyOverrides(overrides, unit, *table, &error));
        const auto plc = PlcSideFromSettings(unit, &error);
        FUZZ_CHECK(plc);
        const DownloadPlan download = PlanDownload(*table, unit, *plc);
        FUZZ_CHECK(download.ok());
        QByteArray sent;
        for (const PlannedCommand& command : download.commands) {
            sent += command.bytes;
        }
        for (const auto& [column, value] : identity.values) {
            const QString key = settingkeys::bareKey(column);
            for (const settingkeys::BlockText& t : settingkeys::blockTexts(unit.Protocol)) {
                if (key == QLatin1String(t.key)) {
                    FUZZ_CHECK(fieldText(*unit.blockFor(unit.Protocol), t.field) == value);
                    FUZZ_CHECK(sent.contains(gbk::encode(value)));
                }
            }
        }
    }
}

} // namespace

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
    // password and no control character shown in one; an accepted list holds
    // one identity per row below the headings, each of which a unit can take,
    // and the same list again is refused, every key being in the ledger already.
    bool changed = false;
    const tablesheet::Sheet others = otherPasswords(read.sheet, &changed);
    const ledger::ImportPlan plan = ledger::checkImport(read.sheet, {}, {});
    checkWording(plan, ledger::checkImport(others, {}, {}));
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
    checkIdentitiesInPlans(plan);
    if (!plan.identities.isEmpty()) {
        const ledger::ImportPlan again = ledger::checkImport(read.sheet, plan.columns, keys);
        FUZZ_CHECK(!again.ok());
        // The key column is never a password, so the keys stay as they are.
        checkWording(again, ledger::checkImport(others, plan.columns, keys));
    }
    return 0;
}
