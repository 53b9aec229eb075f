// ledger report: one line per identity, in the order of import, as CSV on
// standard output, JSON Lines, or a .csv or .xlsx file; password columns
// masked unless asked for.

#include "CliOutput.h"
#include "Commands.h"
#include "LedgerAccess.h"
#include "export/XlsxWriter.h"
#include "model/SettingKeys.h"
#include "project/TableCsv.h"
#include "project/TableFile.h"
#include "project/TableSave.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace cli {
namespace {

using settingkeys::isSecretKey;

const Option Json{
    {QStringLiteral("json")}, QString(), QStringLiteral("每行输出一个 JSON 对象（JSON Lines）")};
const Option Output{{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("OUT"),
                    QStringLiteral("写入 .csv 或 .xlsx 文件")};
const Option WithSecrets{
    {QStringLiteral("with-secrets")}, QString(), QStringLiteral("密码列不遮盖")};

const QString Masked = QStringLiteral("******");

const QStringList ReportHeadings = {QStringLiteral("key"),      QStringLiteral("state"),
                                    QStringLiteral("station"),  QStringLiteral("port"),
                                    QStringLiteral("info"),     QStringLiteral("claimed"),
                                    QStringLiteral("finished"), QStringLiteral("message")};

struct LedgerReportRequest {
    QString ledger;
    bool json = false;
    QString output;                          // a file, or empty for standard output
    std::optional<tablefile::Format> format; // the file's, by its suffix
    bool withSecrets = false;
};

// The fixed cells of a record, in the order of ReportHeadings.
QStringList fixedCells(const ledger::Record& r) {
    return {
        r.identity.key, ledger::stateKey(r.state), r.station, r.port, r.info, r.claimed, r.finished,
        r.message};
}

QString jsonLines(const QList<ledger::Record>& records, const QStringList& fields,
                  bool withSecrets) {
    QString text;
    for (const ledger::Record& r : records) {
        QJsonObject o;
        const QStringList cells = fixedCells(r);
        for (int i = 0; i < ReportHeadings.size(); ++i) {
            o.insert(ReportHeadings.at(i), cells.at(i));
        }
        for (const auto& [column, value] : r.identity.values) {
            if (fields.contains(column)) {
                o.insert(column, withSecrets || !isSecretKey(column)
                                     ? QJsonValue(value)
                                     : QJsonValue(QJsonValue::Null));
            }
        }
        text +=
            QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    }
    return text;
}

QList<QStringList> rowsOf(const QList<ledger::Record>& records, const QStringList& fields,
                          bool withSecrets) {
    QList<QStringList> rows{ReportHeadings + fields};
    for (const ledger::Record& r : records) {
        QStringList row = fixedCells(r);
        for (const QString& column : fields) {
            QString value;
            for (const auto& [c, v] : r.identity.values) {
                if (c == column) {
                    value = v;
                }
            }
            row << (withSecrets || !isSecretKey(column) ? value : Masked);
        }
        rows << row;
    }
    return rows;
}

// The rows into the report file; false with the reason on standard error.
// With the keys inside, the file is the owner's alone (0600) from the moment
// it is created, never made so afterwards: someone who opened it while it
// was readable could read the keys later.
bool writeReportFile(const LedgerReportRequest& r, const QList<QStringList>& rows) {
    if (*r.format == tablefile::Format::Xlsx) {
        const XlsxWriteResult w = WriteXlsxSheet(r.output, rows, r.withSecrets);
        if (!w.ok) {
            fail(w.error + QLatin1Char('\n'));
            return false;
        }
        return true;
    }
    // A pipe or a device is never replaced by the report.
    if (const QString problem = tablesave::targetProblem(r.output); !problem.isEmpty()) {
        fail(problem + QLatin1Char('\n'));
        return false;
    }
    if (const QString why = WriteFileWhole(r.output, tablecsv::toCsv(rows), r.withSecrets);
        !why.isEmpty()) {
        fail(QStringLiteral("无法写入报告文件“%1”：%2\n").arg(r.output, why));
        return false;
    }
    return true;
}

int report(const LedgerReportRequest& r) {
    auto l = openLedger(r.ledger, ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    QList<ledger::Record> records;
    QString error;
    if (!l->records(records, &error)) {
        return badInput(error);
    }
    // The key is the first column; the others follow the fixed ones.
    const QStringList fields = l->columns().mid(1);
    if (r.json) {
        out(jsonLines(records, fields, r.withSecrets));
        return Success;
    }
    const QList<QStringList> rows = rowsOf(records, fields, r.withSecrets);
    if (!r.format) {
        QByteArray bytes = tablecsv::toCsv(rows);
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            bytes.remove(0, 3);
        }
        out(QString::fromUtf8(bytes));
        return Success;
    }
    if (!writeReportFile(r, rows)) {
        return BadInput;
    }
    out(QStringLiteral("已写入报告“%1”：%2 个身份。\n").arg(r.output).arg(records.size()));
    return Success;
}

int runLedgerReport(const Args& a) {
    LedgerReportRequest r{.ledger = a.positional.at(0),
                          .json = a.isSet(Json),
                          .output = QString(),
                          .format = std::nullopt,
                          .withSecrets = a.isSet(WithSecrets)};
    if (a.isSet(Output)) {
        if (r.json) {
            fail(QStringLiteral("--json 与 -o 只能选一个：-o 写 .csv 或 .xlsx 文件，--json "
                                "输出到标准输出。\n"));
            return BadInput;
        }
        r.output = a.value(Output);
        r.format = tablefile::formatOf(r.output);
        if (!r.format) {
            fail(QStringLiteral("“%1”：报告文件须以 .csv 或 .xlsx 结尾。\n").arg(r.output));
            return BadInput;
        }
    }
    return report(r);
}

} // namespace

Command ledgerReportCommand() {
    return {
        .name = QStringLiteral("ledger report"),
        .synopsis = QStringLiteral("LEDGER [--json] [-o OUT.csv|OUT.xlsx] [--with-secrets]"),
        .summary = QStringLiteral("台账的报告：每个身份一行"),
        .listed = QString(),
        .description =
            QStringLiteral(
                "每个身份一行，按导入的顺序：key、state、station、port、info、claimed、\n"
                "finished、message 和清单的各列；密码列遮盖，除非给出 --with-secrets。\n") +
            ledgerAddressHelp(),
        .positional = {QStringLiteral("LEDGER")},
        .options = {Json, Output, WithSecrets},
        .run = runLedgerReport,
    };
}

} // namespace cli
