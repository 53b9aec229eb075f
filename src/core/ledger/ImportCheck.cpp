#include "ledger/ImportCheck.h"

#include "model/SettingKeys.h"

#include <QHash>

namespace ledger {
namespace {

using tablesheet::Problem;

QString columnLetter(int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    }
    return letters;
}

bool hasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

} // namespace

ImportPlan checkImport(const tablesheet::Sheet& sheet, const QStringList& ledgerColumns,
                       const QSet<QString>& ledgerKeys) {
    ImportPlan plan;
    auto& problems = plan.problems;
    if (sheet.isEmpty()) {
        problems << Problem{0, -1, {}, QStringLiteral("清单是空的：第一行应是列名。")};
        return plan;
    }
    const tablesheet::SheetRow& head = sheet.first();
    QStringList columns;
    bool columnsOk = true;
    QSet<int> badColumns;       // their values are not checked
    QHash<QString, int> fields; // the field without its block -> its column
    for (int c = 0; c < head.cells.size(); ++c) {
        const QString name = head.cells.at(c).trimmed();
        if (name.isEmpty()) {
            // Empty headings past the last one are nothing; one inside the row is a fault.
            bool later = false;
            for (int d = c + 1; d < head.cells.size(); ++d) {
                later = later || !head.cells.at(d).trimmed().isEmpty();
            }
            if (later) {
                problems << Problem{head.number, c, QStringLiteral("无列名"),
                                    QStringLiteral("列名为空。")};
                columnsOk = false;
            }
            columns << QString();
            continue;
        }
        QString why = settingkeys::checkIdentityColumn(name);
        if (why.isEmpty() && columns.contains(name)) {
            why = QStringLiteral("列名重复。");
        }
        const QString field = settingkeys::bareKey(name);
        if (why.isEmpty() && fields.contains(field)) {
            // One value of the two would be dropped without a word.
            why =
                QStringLiteral("“%1”与 %2 列“%3”是同一项：一项只能有一列。")
                    .arg(name, columnLetter(fields.value(field)), columns.at(fields.value(field)));
        }
        if (why.isEmpty() && c == 0 && settingkeys::isSecretKey(name)) {
            // The key is shown in every line, log and report.
            why = QStringLiteral("密码列不能作为身份的键：第一列的值会出现在每一行输出、"
                                 "通讯记录和报告中。请把 %1 移到后面，以设备 ID 等作第一列。")
                      .arg(name);
        }
        if (!why.isEmpty()) {
            problems << Problem{head.number, c, name, why};
            columnsOk = false;
            badColumns.insert(c);
        } else {
            fields.insert(field, c);
        }
        columns << name;
    }
    while (!columns.isEmpty() && columns.last().isEmpty()) {
        columns.removeLast();
    }
    if (columns.isEmpty()) {
        problems << Problem{
            head.number, -1, {}, QStringLiteral("第一行应是列名，如 DeviceIDZTY、PswZTY。")};
        return plan;
    }
    if (columnsOk) {
        // A unit takes one protocol's settings: a mixed list could never be downloaded.
        QStringList owners;
        QStringList named;
        for (const QString& c : std::as_const(columns)) {
            const QString block = c.isEmpty() ? QString() : settingkeys::blockOf(c);
            if (!block.isEmpty() && !owners.contains(block)) {
                owners << block;
                named << QStringLiteral("%1 属于 %2").arg(c, block);
            }
        }
        if (owners.size() > 1) {
            problems << Problem{head.number,
                                -1,
                                {},
                                QStringLiteral("列属于不同的协议（%1）：一个清单只能有一种协议的"
                                               "参数。")
                                    .arg(named.join(QStringLiteral("，")))};
            columnsOk = false;
        }
    }
    if (columnsOk && !ledgerColumns.isEmpty() && columns != ledgerColumns) {
        problems << Problem{
            head.number,
            -1,
            {},
            QStringLiteral("列与台账中已有的不同：台账的列是 %1，清单的列是 %2。")
                .arg(ledgerColumns.join(QStringLiteral("、")), columns.join(QStringLiteral("、")))};
        columnsOk = false;
    }
    if (sheet.size() < 2) {
        problems << Problem{0, -1, {}, QStringLiteral("清单中没有身份：列名下面一行一个身份。")};
        return plan;
    }

    QHash<QString, int> seen; // key -> its row
    const QString keyName = columns.first();
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const tablesheet::SheetRow& row = sheet.at(r);
        const QString key = row.cells.value(0);
        const QString shown = settingkeys::shownValue(key);
        if (key.trimmed().isEmpty()) {
            problems << Problem{row.number, 0, keyName, QStringLiteral("身份的键（第一列）为空。")};
        } else if (key.trimmed() != key) {
            // "TS-1" and "TS-1 " would be two identities, and the unit would get the blank.
            problems << Problem{row.number, 0, keyName,
                                QStringLiteral("身份的键“%1”前后有空格：请去掉。").arg(shown)};
        } else if (hasControl(key)) {
            problems << Problem{
                row.number, 0, keyName,
                QStringLiteral("身份的键“%1”中有控制字符（如换行、制表符）。").arg(shown)};
        } else if (seen.contains(key)) {
            problems << Problem{row.number, 0, keyName,
                                QStringLiteral("“%1”与第 %2 行重复：每个身份只能有一行。")
                                    .arg(shown)
                                    .arg(seen.value(key))};
        } else if (ledgerKeys.contains(key)) {
            problems << Problem{row.number, 0, keyName,
                                QStringLiteral("“%1”已在台账中。").arg(shown)};
        }
        if (!key.trimmed().isEmpty() && !seen.contains(key)) {
            seen.insert(key, row.number);
        }
        for (int c = int(columns.size()); c < row.cells.size(); ++c) {
            if (!row.cells.at(c).isEmpty()) {
                problems << Problem{row.number, c, QStringLiteral("无列名"),
                                    QStringLiteral("此列没有列名，不知道填到哪一项。")};
            }
        }
        Identity identity;
        identity.key = key;
        for (int c = 0; c < columns.size(); ++c) {
            const QString value = row.cells.value(c);
            if (columns.at(c).isEmpty()) {
                if (!value.isEmpty()) {
                    problems << Problem{row.number, c, QStringLiteral("无列名"),
                                        QStringLiteral("此列没有列名，不知道填到哪一项。")};
                }
                continue;
            }
            if (!badColumns.contains(c) && columnsOk) {
                if (const QString why = settingkeys::checkIdentityValue(columns.at(c), value);
                    !why.isEmpty()) {
                    problems << Problem{row.number, c, columns.at(c), why};
                }
            }
            identity.values.append({columns.at(c), value});
        }
        identity.seq = r;
        plan.identities << identity;
    }
    plan.columns = columns;
    if (!problems.isEmpty()) {
        plan.identities.clear();
    }
    return plan;
}

} // namespace ledger
