#include "ledger/ImportCheck.h"

#include "device/DownloadPlan.h"
#include "model/SettingKeys.h"

#include <QHash>
#include <QRegularExpression>
#include <memory>

namespace ledger {
namespace {

using tablesheet::Problem;

// How a secret column's value stands in a message, as --set shows one.
const QString MaskedValue = QStringLiteral("…");

bool hasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

// Why --set KEY=VALUE would refuse the value, checked on a project of the key's
// protocol as pack and the download plan check it; or an empty text.
QString identityValueProblem(const QString& key, const QString& value) {
    using namespace settingkeys;
    const QString block = blockOf(key);
    if (block.isEmpty()) {
        return checkIdentityColumn(key);
    }
    // The common case of a long list, without building a project for it:
    // printable ASCII without a comma, leaving room for the terminator, is
    // what every text field of a block takes. Anything else is checked the
    // whole way, for its exact message.
    const int size = textFieldSize(block, bareKey(key));
    const bool plain = std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char(',');
    });
    if (size > 0 && !value.isEmpty() && value.size() < size && plain) {
        return {};
    }
    DeviceSettings settings;
    settings.Protocol = block == QLatin1String("MqttBlock")  ? ProtocolMQTT
                        : block == QLatin1String("TcpBlock") ? ProtocolTCP
                                                             : ProtocolZTY;
    auto table = std::make_unique<VarTable>();
    Override o;
    o.key = key;
    o.value = value;
    o.option = isSecretKey(key) ? key : QStringLiteral("%1=%2").arg(key, shownValue(value));
    QString error;
    if (!applyOverrides({o}, settings, *table, &error)) {
        return error;
    }
    const auto plc = PlcSideFromSettings(settings, &error);
    if (!plc) {
        return error;
    }
    const DownloadPlan plan = PlanDownload(*table, settings, *plc);
    if (plan.ok()) {
        return {};
    }
    // Said of a list, not of a download: nothing was about to be sent.
    static const QRegularExpression cancelled(QStringLiteral("[，,]?已取消下载。请修改后再下载！"));
    QString why = plan.error;
    why.replace(cancelled, QStringLiteral("。"));
    return why;
}

using Problems = QList<tablesheet::Problem>;

const QString NoHeading = QStringLiteral("无列名");
const QString NoHeadingReason = QStringLiteral("此列没有列名，不知道填到哪一项。");

// The heading row as read: the columns' names (empty for a column without
// one), the columns whose values are not checked, and whether the headings
// as a whole can be imported.
struct Columns {
    QStringList names;
    QSet<int> bad;
    bool ok = true;
};

// Why a heading cannot be a column of the list, or an empty text.
QString headingProblem(const QString& name, int c, const QStringList& columns,
                       const QHash<QString, int>& fields) {
    QString why = settingkeys::checkIdentityColumn(name);
    if (why.isEmpty() && columns.contains(name)) {
        why = QStringLiteral("列名重复。");
    }
    const QString field = settingkeys::bareKey(name);
    if (why.isEmpty() && fields.contains(field)) {
        // One value of the two would be dropped without a word.
        why = QStringLiteral("“%1”与 %2 列“%3”是同一项：一项只能有一列。")
                  .arg(name, tablesheet::columnLetters(fields.value(field)),
                       columns.at(fields.value(field)));
    }
    if (why.isEmpty() && c == 0 && settingkeys::isSecretKey(name)) {
        // The key is shown in every line, log and report.
        why = QStringLiteral("密码列不能作为身份的键：第一列的值会出现在每一行输出、"
                             "通讯记录和报告中。请把 %1 移到后面，以设备 ID 等作第一列。")
                  .arg(name);
    }
    return why;
}

Columns readColumns(const tablesheet::SheetRow& head, Problems& problems) {
    Columns columns;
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
                problems << Problem{head.number, c, NoHeading, QStringLiteral("列名为空。")};
                columns.ok = false;
            }
            columns.names << QString();
            continue;
        }
        if (const QString why = headingProblem(name, c, columns.names, fields); !why.isEmpty()) {
            problems << Problem{head.number, c, name, why};
            columns.ok = false;
            columns.bad.insert(c);
        } else {
            fields.insert(settingkeys::bareKey(name), c);
        }
        columns.names << name;
    }
    while (!columns.names.isEmpty() && columns.names.last().isEmpty()) {
        columns.names.removeLast();
    }
    return columns;
}

// The columns against each other and against the ledger's: one protocol's
// settings only, and the ledger's columns exactly once it has some.
void checkColumnsTogether(Columns& columns, int headRow, const QStringList& ledgerColumns,
                          Problems& problems) {
    if (columns.ok) {
        // A unit takes one protocol's settings: a mixed list could never be downloaded.
        QStringList owners;
        QStringList named;
        for (const QString& c : std::as_const(columns.names)) {
            const QString block = c.isEmpty() ? QString() : settingkeys::blockOf(c);
            if (!block.isEmpty() && !owners.contains(block)) {
                owners << block;
                named << QStringLiteral("%1 属于 %2").arg(c, block);
            }
        }
        if (owners.size() > 1) {
            problems << Problem{headRow,
                                -1,
                                {},
                                QStringLiteral("列属于不同的协议（%1）：一个清单只能有一种协议的"
                                               "参数。")
                                    .arg(named.join(QStringLiteral("，")))};
            columns.ok = false;
        }
    }
    if (columns.ok && !ledgerColumns.isEmpty() && columns.names != ledgerColumns) {
        problems << Problem{headRow,
                            -1,
                            {},
                            QStringLiteral("列与台账中已有的不同：台账的列是 %1，清单的列是 %2。")
                                .arg(ledgerColumns.join(QStringLiteral("、")),
                                     columns.names.join(QStringLiteral("、")))};
        columns.ok = false;
    }
}

// A row's key: present, without blanks around it or control characters in
// it, not given before (`seen`: key -> its row) and not in the ledger yet.
void checkKey(const tablesheet::SheetRow& row, const QString& keyName, QHash<QString, int>& seen,
              const QSet<QString>& ledgerKeys, Problems& problems) {
    const QString key = row.cells.value(0);
    // A password as the key column is refused at the heading; its values are
    // still never quoted.
    const QString shown =
        settingkeys::isSecretKey(keyName) ? MaskedValue : settingkeys::shownValue(key);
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
        problems << Problem{row.number, 0, keyName, QStringLiteral("“%1”已在台账中。").arg(shown)};
    }
    if (!key.trimmed().isEmpty() && !seen.contains(key)) {
        seen.insert(key, row.number);
    }
}

// A row's values under their columns, each checked as --set checks it.
Identity readIdentity(const tablesheet::SheetRow& row, const Columns& columns, Problems& problems) {
    const QStringList& names = columns.names;
    for (int c = int(names.size()); c < row.cells.size(); ++c) {
        if (!row.cells.at(c).isEmpty()) {
            problems << Problem{row.number, c, NoHeading, NoHeadingReason};
        }
    }
    Identity identity;
    identity.key = row.cells.value(0);
    for (int c = 0; c < names.size(); ++c) {
        const QString value = row.cells.value(c);
        if (names.at(c).isEmpty()) {
            if (!value.isEmpty()) {
                problems << Problem{row.number, c, NoHeading, NoHeadingReason};
            }
            continue;
        }
        if (!columns.bad.contains(c) && columns.ok) {
            if (const QString why = identityValueProblem(names.at(c), value); !why.isEmpty()) {
                problems << Problem{row.number, c, names.at(c), why};
            }
        }
        identity.values.append({names.at(c), value});
    }
    return identity;
}

ImportPlan checkSheet(const tablesheet::Sheet& sheet, const QStringList& ledgerColumns,
                      const QSet<QString>& ledgerKeys) {
    ImportPlan plan;
    Problems& problems = plan.problems;
    if (sheet.isEmpty()) {
        problems << Problem{0, -1, {}, QStringLiteral("清单是空的：第一行应是列名。")};
        return plan;
    }
    const tablesheet::SheetRow& head = sheet.first();
    Columns columns = readColumns(head, problems);
    if (columns.names.isEmpty()) {
        problems << Problem{
            head.number, -1, {}, QStringLiteral("第一行应是列名，如 DeviceIDZTY、PswZTY。")};
        return plan;
    }
    checkColumnsTogether(columns, head.number, ledgerColumns, problems);
    if (sheet.size() < 2) {
        problems << Problem{0, -1, {}, QStringLiteral("清单中没有身份：列名下面一行一个身份。")};
        return plan;
    }

    QHash<QString, int> seen;
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const tablesheet::SheetRow& row = sheet.at(r);
        checkKey(row, columns.names.first(), seen, ledgerKeys, problems);
        Identity identity = readIdentity(row, columns, problems);
        identity.seq = r;
        plan.identities << identity;
    }
    plan.columns = columns.names;
    if (!problems.isEmpty()) {
        plan.identities.clear();
    }
    return plan;
}

} // namespace

ImportPlan checkImport(const tablesheet::Sheet& sheet, const QStringList& ledgerColumns,
                       const QSet<QString>& ledgerKeys) {
    ImportPlan plan = checkSheet(sheet, ledgerColumns, ledgerKeys);
    // Headings and values from the list reach a terminal or a window in these
    // texts; a control character in them must not act there.
    for (Problem& p : plan.problems) {
        p.heading = escapeControls(p.heading);
        p.reason = escapeControls(p.reason);
    }
    return plan;
}

QString escapeControls(const QString& text) {
    if (!hasControl(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            // As the command line prints one that reaches it raw.
            const QString hex = QString::number(c.unicode(), 16).toUpper();
            out += c.unicode() < 0x20
                       ? QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'))
                       : QStringLiteral("\\u") + hex.rightJustified(4, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace ledger
