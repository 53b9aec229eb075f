// station report: the shift's figures from the day records of one or more
// stations, as text, one JSON object, an HTML page with its charts, and a CSV
// of one line per unit.

#include "CliOutput.h"
#include "Commands.h"
#include "export/XlsxWriter.h"
#include "files/FileErrors.h"
#include "production/ShiftFigures.h"
#include "production/ShiftReportText.h"
#include "project/InputFile.h"
#include "project/TableCsv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <utility>

namespace cli {
namespace {

using namespace production;

// Adds up the day records of one or more stations and gives the figures in up to three places:
// standard output, an HTML page and a CSV. report works in a fixed order: it parses the time
// range, checks all input and output paths, feeds the files to a ShiftCounter, writes the
// requested files and prints last. The order matters, because a bad argument is then refused
// before any output file is touched. Each refusal ends the run with BadInput.
const Option From{
    {QStringLiteral("from")}, QStringLiteral("T"), QStringLiteral("只算这个时间以后的记录（含）")};
const Option To{
    {QStringLiteral("to")}, QStringLiteral("T"), QStringLiteral("只算这个时间以前的记录（含）")};
const Option Html{{QStringLiteral("html")},
                  QStringLiteral("OUT"),
                  QStringLiteral("写出 HTML 报告（图表在页内，可打印为一页 A4）")};
const Option Csv{
    {QStringLiteral("csv")}, QStringLiteral("OUT"), QStringLiteral("写出 CSV：每台设备一行")};
const Option Json{{QStringLiteral("json")}, QString(), QStringLiteral("输出一个 JSON 对象")};

// What a refusal to write calls each file ("无法写入报告“…”").
const QString PageWords = QStringLiteral("报告");
// The leading space is part of the wording: writeOutput puts this text straight after "无法写入", and
// the space parts the Latin letters from the Chinese.
const QString CsvWords = QStringLiteral(" CSV 文件");

struct StationReportRequest {
    QStringList dayFiles;
    QString from; // as given, empty for no bound
    QString to;
    QString html; // empty: no page
    QString csv;  // empty: no CSV
    bool json = false;
};

QString timeRefusal(const QString& option, const QString& text) {
    return QStringLiteral("%1 的时间“%2”无法识别：请写成 2026-12-17、2026-12-17T08:00 "
                          "或 2026-12-17T08:00:00+08:00。")
        .arg(option, text);
}

// The same file under two names counts as one.
QString canonical(const QString& path) {
    // canonicalFilePath resolves links and "..", but is empty for a file that does not exist. An
    // output is often not there yet, so the absolute path stands in for it, and two new outputs
    // can still be compared.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

bool writeOutput(const QString& path, const QByteArray& bytes, const QString& what) {
    if (const QString why = WriteFileWhole(path, bytes, false); !why.isEmpty()) {
        fail(QStringLiteral("无法写入%1“%2”：%3\n").arg(what, QDir::toNativeSeparators(path), why));
        return false;
    }
    return true;
}

int report(const StationReportRequest& r) {
    QDateTime from;
    QDateTime to;
    if (!r.from.isEmpty()) {
        // The flag tells ParseRangeTime which end of the range it reads: false here, true for
        // --to. It matters for a bare date, which as --to has to include that whole day.
        const auto t = ParseRangeTime(r.from, false);
        if (!t) {
            return badInput(timeRefusal(QStringLiteral("--from"), r.from));
        }
        from = *t;
    }
    if (!r.to.isEmpty()) {
        const auto t = ParseRangeTime(r.to, true);
        if (!t) {
            return badInput(timeRefusal(QStringLiteral("--to"), r.to));
        }
        to = *t;
    }
    // A bound that was not given stays an invalid QDateTime and takes no part in this test. Equal
    // bounds pass, since both ends are inclusive.
    if (from.isValid() && to.isValid() && from > to) {
        return badInput(
            QStringLiteral("--from“%1”晚于 --to“%2”：这段时间里没有记录。").arg(r.from, r.to));
    }
    // Every file checked before anything is read or written; a file named
    // twice (also under two names) is read once, or its units would count
    // twice over.
    QStringList inputs;
    // Two lists, kept in step: inputs holds canonical paths for comparing, dayFiles the paths as
    // the user gave them, for reading and for messages.
    QStringList dayFiles;
    for (const QString& file : r.dayFiles) {
        if (const QString refusal = inputfile::refusal(file); !refusal.isEmpty()) {
            return badInput(refusal);
        }
        // A repeat is a warning, not an error: given a.jsonl, b.jsonl and a link to a.jsonl, the
        // third is skipped and the run goes on with two files.
        if (inputs.contains(canonical(file))) {
            err(QStringLiteral("警告：“%1”已经给过，只读一次。\n")
                    .arg(QDir::toNativeSeparators(file)));
            continue;
        }
        inputs << canonical(file);
        dayFiles << file;
    }
    // Compared by canonical path, so an output that is a link to a day file is refused as well.
    // Without this the report would replace the records it was made from.
    for (const auto& [path, option] : {std::pair{r.html, Html}, std::pair{r.csv, Csv}}) {
        if (!path.isEmpty() && inputs.contains(canonical(path))) {
            return badInput(QStringLiteral("--%1 的文件“%2”是要读的记录文件：报告不会写在记录上。")
                                .arg(option.names.first(), QDir::toNativeSeparators(path)));
        }
    }
    // With one path for both, the CSV, written second, would replace the page.
    if (!r.html.isEmpty() && !r.csv.isEmpty() && canonical(r.html) == canonical(r.csv)) {
        return badInput(QStringLiteral("--html 和 --csv 是同一个文件“%1”。")
                            .arg(QDir::toNativeSeparators(r.html)));
    }
    // A pipe or a device is never replaced by a report; both checked before
    // either is written.
    for (const auto& [path, what] : {std::pair{r.html, PageWords}, std::pair{r.csv, CsvWords}}) {
        // The initializer runs before the condition, so notRegularFile is also called for an
        // output that was not asked for; the path test then discards its result.
        if (const QString why = fileerrors::notRegularFile(path);
            !path.isEmpty() && !why.isEmpty()) {
            return badInput(QStringLiteral("无法写入%1“%2”：%3。没有写入任何内容。")
                                .arg(what, QDir::toNativeSeparators(path), why));
        }
    }

    ShiftCounter counter(from, to);
    for (const QString& file : std::as_const(dayFiles)) {
        QList<int> skipped;
        QString error;
        if (!counter.addFile(file, &skipped, &error)) {
            return badInput(error);
        }
        if (!skipped.isEmpty()) {
            err(QStringLiteral("警告：“%1”中有 %2 行不是记录，未计入（第 %3 行起）。\n")
                    .arg(QDir::toNativeSeparators(file))
                    .arg(skipped.size())
                    .arg(skipped.first()));
        }
    }
    // Asks for the units only when there is a CSV to fill; shift.units is read below only under
    // that same condition, and new uses of it must keep to that or change this argument.
    const ShiftReport shift = counter.report(!r.csv.isEmpty());
    if (!r.html.isEmpty()) {
        QStringList names;
        for (const QString& file : std::as_const(dayFiles)) {
            names << QFileInfo(file).fileName();
        }
        if (!writeOutput(r.html, ShiftReportHtml(shift.figures, names), PageWords)) {
            return BadInput;
        }
    }
    // The page is already written by now, so if the CSV fails the page remains, and the command
    // returns BadInput without printing the figures.
    if (!r.csv.isEmpty() &&
        !writeOutput(r.csv, tablecsv::toCsv(ShiftUnitRows(shift.units)), CsvWords)) {
        return BadInput;
    }
    // Requested files have been written by this point also with --json. Returning here leaves out
    // the lines that name them, so standard output holds just the one JSON object.
    if (r.json) {
        out(QString::fromUtf8(
                QJsonDocument(ShiftFiguresJson(shift.figures)).toJson(QJsonDocument::Compact)) +
            QLatin1Char('\n'));
        return Success;
    }
    out(ShiftFiguresText(shift.figures));
    if (!r.html.isEmpty()) {
        out(QStringLiteral("已写入报告“%1”。\n").arg(QDir::toNativeSeparators(r.html)));
    }
    if (!r.csv.isEmpty()) {
        out(QStringLiteral("已写入 CSV“%1”：%2 台设备。\n")
                .arg(QDir::toNativeSeparators(r.csv))
                .arg(shift.units.size()));
    }
    return Success;
}

int runStationReport(const Args& a) {
    // report reads an empty string as "no bound" or "no such output", so these values are passed
    // on without isSet; only the --json flag, which has no value, needs it.
    return report({.dayFiles = a.positional,
                   .from = a.value(From),
                   .to = a.value(To),
                   .html = a.value(Html),
                   .csv = a.value(Csv),
                   .json = a.isSet(Json)});
}

} // namespace

Command stationReportCommand() {
    return {
        .name = QStringLiteral("station report"),
        .synopsis =
            QStringLiteral("DAYFILE... [--from T] [--to T] [--html OUT] [--csv OUT] [--json]"),
        .summary = QStringLiteral("工位记录的统计：一次通过率、失败原因，HTML 报告和 CSV"),
        .listed = QStringLiteral("DAYFILE... [--html OUT] [--csv OUT] [--json]"),
        .description = QStringLiteral(
            "从一个或多个工位的每日记录（production/YYYY-MM-DD.jsonl）按设备（IMEI）统计：\n"
            "设备数、一次通过、重试后通过、失败、一次通过率、每小时台数、每台用时中位数，\n"
            "以及按原因、按命令的失败次数。同一台设备再测仍是同一台：是否通过看最后一次，\n"
            "一次通过看第一次。T 写成 2026-12-17（--to 时含当天）、2026-12-17T08:00 或\n"
            "2026-12-17T08:00:00+08:00；不带时区的时间按本机时区。"),
        .positional = {QStringLiteral("DAYFILE...")},
        .options = {From, To, Html, Csv, Json},
        .run = runStationReport,
    };
}

} // namespace cli
