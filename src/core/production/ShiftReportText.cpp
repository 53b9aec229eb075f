/*
 * Turns the finished figures of a shift into a plain text, a JSON object and an HTML page with
 * inline SVG charts, and its units into rows of text cells. Nothing is counted here except sums
 * for drawing. The text and the page take their values from the same rows and range text, so they
 * show the same rounding, while the JSON carries the unrounded numbers. The page is built from top
 * to bottom as one string, with the charts put in as ready markup. The functions keep no state
 * between calls and can be called in any order.
 */
#include "production/ShiftReportText.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace production {

// Takes a fraction of 0..1, not a percentage: 0.956 gives "95.6%". Rounding to one decimal can
// make a yield just under 1 read "100.0%", as 0.99951 does.
QString PercentText(double fraction) {
    return QString::number(fraction * 100, 'f', 1) + QLatin1Char('%');
}

// A dash for no value keeps "no rate can be told" apart from a real rate of "0.0".
QString RateText(const std::optional<double>& perHour) {
    return perHour ? QString::number(*perHour, 'f', 1) : QStringLiteral("—");
}

QString SecondsText(const std::optional<double>& seconds) {
    return seconds ? QStringLiteral("%1 秒").arg(QString::number(*seconds, 'f', 1))
                   : QStringLiteral("—");
}

namespace {

// To the minute and without the offset: the clock time shown is the one in the offset that `t`
// itself holds.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

// An invalid start is the sign that no record was counted, so the end and the hours are not looked
// at then.
QString rangeText(const ShiftFigures& f) {
    if (!f.from.isValid()) {
        return QStringLiteral("没有记录");
    }
    return QStringLiteral("%1 – %2（%3 小时）")
        .arg(timeText(f.from), timeText(f.to), QString::number(f.hours, 'f', 1));
}

// The figures' rows, as the text and the page show them.
QList<QPair<QString, QString>> figureRows(const ShiftFigures& f) {
    // The order here is the order shown. The last two values may be missing and then appear as a
    // dash, so the number of rows stays the same for any shift.
    return {{LabelUnits, QString::number(f.units)},
            {LabelFirstPass, QString::number(f.firstPass)},
            {LabelAfterRetry, QString::number(f.afterRetry)},
            {LabelFailed, QString::number(f.failed)},
            {LabelYield, PercentText(f.firstPassYield)},
            {LabelUnitsPerHour, RateText(f.unitsPerHour)},
            {LabelMedianSeconds, SecondsText(f.medianSeconds)}};
}

// An empty command is a unit that failed before one was sent; without a name its count would stand
// beside nothing.
QString commandLabel(const QString& command) {
    return command.isEmpty() ? QStringLiteral("（未发命令）") : command;
}

// Escapes the double quote as well as the angle brackets and the ampersand, so the result also
// fits inside the double-quoted attributes used below.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// A round top for an axis, at least `value` and not much more: an even
// number up to 10, above that 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a
// power of ten (its half a tick of whole units too).
int axisTop(int value) {
    if (value <= 10) {
        // The next even number, and at least 2: 0 gives 2, 7 gives 8. The chart divides by the
        // top, so it must not be 0 even when no unit was counted.
        return std::max(2, value + value % 2);
    }
    // Ends as the smallest power of ten, from 10 up, whose tenfold reaches the value: 10 for 11 to
    // 100, 100 for 101 to 1000.
    int power = 10;
    while (power * 10 < value) {
        power *= 10;
    }
    // Tenths keep the steps in whole numbers, as `power` is a multiple of ten: 37 gives 40 and 130
    // gives 150. The last step is the tenfold of `power`, which the loop above made large enough,
    // so one of the steps fits.
    for (const int tenths : {10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 100}) {
        if (power / 10 * tenths >= value) {
            return power / 10 * tenths;
        }
    }
    return power * 10;
}

// Shared by the legend and the bars, so that the two agree; the chart of causes uses the failed
// colour too.
constexpr const char* PassedColour = "#2e7d32";
constexpr const char* FailedColour = "#c62828";

// Units per clock hour, passed below failed, with the hours along the bottom.
QString hoursChart(const ShiftFigures& f) {
    // In units of the viewBox, which the page's style scales to the column. The margins hold the
    // tick numbers at the left, the legend above and the hour names below.
    constexpr double W = 700, H = 230, Left = 44, Right = 690, Top = 24, Bottom = 190;
    const qsizetype n = f.perHour.size();
    int most = 0;
    int passed = 0;
    int failed = 0;
    for (const HourCount& h : f.perHour) {
        // The two bars of an hour are stacked, so the axis has to hold their sum, not the larger
        // of them.
        most = std::max(most, h.passed + h.failed);
        passed += h.passed;
        failed += h.failed;
    }
    const int top = axisTop(most);
    QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" "
                       "role=\"img\" aria-label=\"%3：%4 个小时，通过 %5 台，失败 %6 台\">")
            .arg(W)
            .arg(H)
            .arg(LabelUnitsPerHour)
            .arg(n)
            .arg(passed)
            .arg(failed);
    // The legend.
    svg += QStringLiteral("<rect x=\"%1\" y=\"4\" width=\"10\" height=\"10\" fill=\"%2\"/>"
                          "<text x=\"%3\" y=\"13\">通过</text>"
                          "<rect x=\"%4\" y=\"4\" width=\"10\" height=\"10\" fill=\"%5\"/>"
                          "<text x=\"%6\" y=\"13\">失败</text>")
               .arg(Right - 110)
               .arg(QLatin1String(PassedColour))
               .arg(Right - 96)
               .arg(Right - 50)
               .arg(QLatin1String(FailedColour))
               .arg(Right - 36);
    // The axis: 0, half and the top.
    for (const int tick : {0, top / 2, top}) {
        // An odd top, such as 15, has no whole number at its middle: a tick at 7 would look like
        // the half without being it, so only 0 and the top are drawn.
        if (tick == top / 2 && (top % 2 != 0)) {
            continue;
        }
        // SVG counts y downwards, so a larger tick gets a smaller y: 0 lies at 190, half at 107
        // and the top at 24.
        const double y = Bottom - (Bottom - Top) * tick / top;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#ccc\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>")
                   .arg(Left)
                   .arg(y)
                   .arg(Right)
                   .arg(Left - 4)
                   .arg(y + 4)
                   .arg(tick);
    }
    // Without hours the legend and the axis remain. Leaving here also keeps the division by `n`
    // and the reading of the first and last hour from an empty list.
    if (n == 0) {
        return svg + QStringLiteral("</svg>");
    }
    const double slot = (Right - Left) / double(n);
    // A fifth of the slot is left as a gap: 24 hours give slots of about 26.9 and bars of 21.5.
    // The floor of 0.5 keeps bars visible once there are more than about 1033 hours.
    const double bar = std::max(slot * 0.8, 0.5);
    // Relies on the hours being in order of time, so that the first and the last one span all the
    // others.
    const bool oneDay = f.perHour.constFirst().hour.date() == f.perHour.constLast().hour.date();
    // As many hours named as fit under the bars: "09时", or "12-17 09时" over days.
    const qsizetype named = oneDay ? 24 : 9;
    // Rounded up, so that no more than `named` hours get a name: 30 hours over two days give (30 +
    // 8) / 9 = 4, and the hours 0, 4, 8 up to 28 are named, eight in all.
    const qsizetype every = std::max<qsizetype>(1, (n + named - 1) / named);
    for (qsizetype i = 0; i < n; ++i) {
        const HourCount& h = f.perHour.at(i);
        const double x = Left + slot * double(i) + (slot - bar) / 2;
        // Since the top is at least passed plus failed, the stack stays inside the chart. With a
        // top of 10, 6 passed and 2 failed are 99.6 and 33.2 high, and the failed bar starts at y
        // = 190 - 99.6 - 33.2 = 57.2.
        const double passedHeight = (Bottom - Top) * h.passed / top;
        const double failedHeight = (Bottom - Top) * h.failed / top;
        const QString hour = h.hour.toString(QStringLiteral("yyyy-MM-dd HH:00"));
        if (h.passed > 0) {
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
                                  "<title>%6 通过 %7</title></rect>")
                       .arg(x, 0, 'f', 2)
                       .arg(Bottom - passedHeight, 0, 'f', 2)
                       .arg(bar, 0, 'f', 2)
                       .arg(passedHeight, 0, 'f', 2)
                       .arg(QLatin1String(PassedColour), hour)
                       .arg(h.passed);
        }
        // Starts where the passed bar ends; with none passed that height is 0 and the bar stands
        // on the axis.
        if (h.failed > 0) {
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
                                  "<title>%6 失败 %7</title></rect>")
                       .arg(x, 0, 'f', 2)
                       .arg(Bottom - passedHeight - failedHeight, 0, 'f', 2)
                       .arg(bar, 0, 'f', 2)
                       .arg(failedHeight, 0, 'f', 2)
                       .arg(QLatin1String(FailedColour), hour)
                       .arg(h.failed);
        }
        // The name is centred on the slot, also for an hour without units, so the time scale stays
        // readable across gaps.
        if (i % every == 0) {
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                       .arg(Left + slot * (double(i) + 0.5), 0, 'f', 2)
                       .arg(Bottom + 16)
                       .arg(h.hour.toString(oneDay ? QStringLiteral("HH时")
                                                   : QStringLiteral("MM-dd HH时")));
        }
    }
    return svg + QStringLiteral("</svg>");
}

// The failed lines by cause, one bar each.
QString causeChart(const ShiftFigures& f) {
    constexpr double W = 340, Row = 26, Left = 86, Right = 300;
    // The height grows with the number of causes, 26 for each and 8 for the margins: four causes
    // make 112.
    const double h = Row * double(f.failuresByCause.size()) + 8;
    int most = 0;
    QStringList said;
    for (const auto& [cause, count] : f.failuresByCause) {
        most = std::max(most, count);
        said << QStringLiteral("%1 %2").arg(CauseLabel(cause)).arg(count);
    }
    // The spoken text is escaped because a cause without a label of its own is passed on as it was
    // recorded.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" "
                                 "role=\"img\" aria-label=\"%3：%4\">")
                      .arg(W)
                      .arg(h)
                      .arg(LabelByCause, esc(said.join(QStringLiteral("，"))));
    for (qsizetype i = 0; i < f.failuresByCause.size(); ++i) {
        const auto& [cause, count] = f.failuresByCause.at(i);
        const double y = 4 + Row * double(i);
        // Scaled to the most frequent cause, which gets the full 214: with a most of 6, a count of
        // 3 is 107 wide. When every count is 0 there is nothing to scale by, and the width is 0.
        const double width = most > 0 ? (Right - Left) * count / most : 0;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(Left - 6)
                   .arg(y + 15)
                   .arg(esc(CauseLabel(cause)));
        // A cause counted 0 times keeps its name and its number but gets no bar; one that occurred
        // gets at least a width of 1, however small its share.
        if (count > 0) {
            svg +=
                QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"18\" fill=\"%4\"/>")
                    .arg(Left)
                    .arg(y + 2)
                    .arg(std::max(width, 1.0), 0, 'f', 2)
                    .arg(QLatin1String(FailedColour));
        }
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                   .arg(Left + width + 6, 0, 'f', 2)
                   .arg(y + 15)
                   .arg(count);
    }
    return svg + QStringLiteral("</svg>");
}

// "2026-12-17T09:15:02+08:00", as QDateTime writes it with Qt::ISODate, made
// by hand: a CSV of a month's units has a million of them.
QString isoTime(const QDateTime& t) {
    // An empty cell, where the JSON has null and the text a dash.
    if (!t.isValid()) {
        return QString();
    }
    const int offset = t.offsetFromUtc();
    // With the offset added, the seconds count on the local clock, and the rest is plain
    // arithmetic without time zones. Fractions of a second are dropped.
    const qint64 local = t.toMSecsSinceEpoch() / 1000 + offset;
    qint64 days = local / 86400;
    qint64 second = local % 86400;
    // C++ division rounds towards zero, so a time before 1970 leaves a negative rest: -1 becomes
    // second 86399 of day -1.
    if (second < 0) {
        second += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // An era is 400 years or 146097 days, counted from 1 March of year 0; the subtraction makes
    // the division round down for earlier days. For 2026-12-17 `days` is 740272, which gives era 5
    // and day 9787 of it.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    // Takes the leap days out before dividing by 365: (9787 - 6) / 365 is year 26 of the era, and
    // the next line leaves day 291 of that year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years run from March here, so the leap day comes last and the months follow a pattern of 153
    // days in five months. Day 291 gives month 9 after March, which is December, and then day 17.
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March year, so they belong to the next calendar year.
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The layout below has room for exactly four digits of year; other years are left to Qt.
    if (year < 0 || year > 9999) {
        return t.toString(Qt::ISODate);
    }
    char text[32];
    // Writes exactly `width` digits from the right, padded with zeros. The value must not be
    // negative, as its remainders would not be digits.
    const auto put = [&text](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, second / 3600, 2);
    text[13] = ':';
    put(14, second / 60 % 60, 2);
    text[16] = ':';
    put(17, second % 60, 2);
    int size = 19;
    if (offset == 0) {
        text[size++] = 'Z';
    } else {
        // The sign is written apart and the digits come from the absolute value: -34200 seconds
        // give "-09:30".
        const int a = offset < 0 ? -offset : offset;
        text[size++] = offset < 0 ? '-' : '+';
        put(size, a / 3600, 2);
        text[size + 2] = ':';
        put(size + 3, a / 60 % 60, 2);
        size += 5;
    }
    // The length is passed because the buffer has no terminating zero.
    return QString::fromLatin1(text, size);
}

} // namespace

QString ShiftFiguresText(const ShiftFigures& f) {
    QString text = QStringLiteral("时间：%1\n").arg(rangeText(f));
    if (!f.stations.isEmpty()) {
        text += QStringLiteral("工位：%1\n").arg(f.stations.join(QStringLiteral("、")));
    }
    for (const auto& [label, value] : figureRows(f)) {
        text += QStringLiteral("%1：%2\n").arg(label, value);
    }
    QStringList causes;
    for (const auto& [cause, count] : f.failuresByCause) {
        causes << QStringLiteral("%1 %2").arg(CauseLabel(cause)).arg(count);
    }
    // This line is written even without causes and then ends after the colon; the one for the
    // commands is left out when there are none.
    text += QStringLiteral("%1（次）：%2\n").arg(LabelByCause, causes.join(QStringLiteral("，")));
    QStringList commands;
    for (const auto& [command, count] : f.failuresByCommand) {
        commands << QStringLiteral("%1 %2").arg(commandLabel(command)).arg(count);
    }
    if (!commands.isEmpty()) {
        text += QStringLiteral("%1（次）：%2\n")
                    .arg(LabelByCommand, commands.join(QStringLiteral("，")));
    }
    return text;
}

// A value that is missing is written as null rather than left out, so the same top-level keys are
// there for any shift.
QJsonObject ShiftFiguresJson(const ShiftFigures& f) {
    const auto optional = [](const std::optional<double>& v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
    };
    // Keyed by the recorded cause, not by its label. A JSON object of Qt sorts its keys, so the
    // order of the list is lost here; the hours below are an array and keep theirs.
    QJsonObject causes;
    for (const auto& [cause, count] : f.failuresByCause) {
        causes.insert(cause, count);
    }
    QJsonObject commands;
    for (const auto& [command, count] : f.failuresByCommand) {
        commands.insert(command, count);
    }
    QJsonArray hours;
    for (const HourCount& h : f.perHour) {
        hours.append(QJsonObject{{QStringLiteral("hour"), h.hour.toString(Qt::ISODate)},
                                 {QStringLiteral("passed"), h.passed},
                                 {QStringLiteral("failed"), h.failed}});
    }
    return {{QStringLiteral("units"), f.units},
            {QStringLiteral("first_pass"), f.firstPass},
            {QStringLiteral("after_retry"), f.afterRetry},
            {QStringLiteral("failed"), f.failed},
            {QStringLiteral("first_pass_yield"), f.firstPassYield},
            {QStringLiteral("records"), f.records},
            {QStringLiteral("from"), time(f.from)},
            {QStringLiteral("to"), time(f.to)},
            {QStringLiteral("hours"), f.hours},
            {QStringLiteral("units_per_hour"), optional(f.unitsPerHour)},
            {QStringLiteral("median_seconds"), optional(f.medianSeconds)},
            {QStringLiteral("stations"), QJsonArray::fromStringList(f.stations)},
            {QStringLiteral("failures_by_cause"), causes},
            {QStringLiteral("failures_by_command"), commands},
            {QStringLiteral("per_hour"), hours}};
}

QByteArray ShiftReportHtml(const ShiftFigures& f, const QStringList& sources) {
    // The whole head is one template for arg(), so a percent sign directly before a digit in the
    // style would be taken for a place marker; "100%;" is not one.
    QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            // Nothing of the page is fetched or run: it is all here.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'\">\n"
            "<title>生产统计 %1</title>\n"
            "<style>\n"
            "@page { size: A4; margin: 12mm; }\n"
            "body { font-family: \"Noto Sans CJK SC\", \"Microsoft YaHei\", \"PingFang SC\", "
            "sans-serif; font-size: 10pt; color: #222; max-width: 186mm; margin: 0 auto; }\n"
            "h1 { font-size: 15pt; margin: 0 0 1mm; }\n"
            "h2 { font-size: 11pt; margin: 4mm 0 1mm; }\n"
            "p.meta { color: #555; margin: 0 0 3mm; word-break: break-all; }\n"
            "table { border-collapse: collapse; }\n"
            "th, td { padding: 0.8mm 3mm; border-bottom: 1px solid #ccc; text-align: left; }\n"
            "td.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
            ".row { display: flex; gap: 8mm; align-items: flex-start; }\n"
            ".row > div { flex: 1; }\n"
            "svg { width: 100%; height: auto; font-size: 11px; }\n"
            "@media print { body { max-width: none; } .row, table, svg { break-inside: avoid; } }\n"
            "</style>\n</head>\n<body>\n<h1>生产统计</h1>\n")
            .arg(esc(rangeText(f)));
    page += QStringLiteral("<p class=\"meta\">时间：%1").arg(esc(rangeText(f)));
    if (!f.stations.isEmpty()) {
        page += QStringLiteral("<br>工位：%1").arg(esc(f.stations.join(QStringLiteral("、"))));
    }
    // Lines, not units: a unit tested three times counts three here and one in the table.
    page += QStringLiteral("<br>记录：%1 行").arg(f.records);
    if (!sources.isEmpty()) {
        page += QStringLiteral("<br>文件：%1").arg(esc(sources.join(QStringLiteral("、"))));
    }
    page += QStringLiteral("</p>\n<div class=\"row\">\n<div>\n<h2>概况</h2>\n"
                           "<table class=\"figures\">\n");
    for (const auto& [label, value] : figureRows(f)) {
        page += QStringLiteral("<tr><th scope=\"row\">%1</th><td class=\"n\">%2</td></tr>\n")
                    .arg(esc(label), esc(value));
    }
    // The chart is markup already and goes in unescaped. Passing both texts in one call fills the
    // markers in a single pass, so percent signs inside the chart are left alone.
    page += QStringLiteral("</table>\n</div>\n<div>\n<h2>%1（次）</h2>\n%2\n</div>\n</div>\n")
                .arg(LabelByCause, causeChart(f));
    page += QStringLiteral("<h2>%1</h2>\n%2\n").arg(LabelUnitsPerHour, hoursChart(f));
    if (!f.failuresByCommand.isEmpty()) {
        // The commands that failed most; the rest are in the CSV and the JSON.
        constexpr qsizetype Shown = 8;
        page +=
            QStringLiteral("<h2>%1（次）</h2>\n<table class=\"commands\">\n").arg(LabelByCommand);
        // The list comes with the most frequent first, so its head holds the commands worth
        // showing.
        for (qsizetype i = 0; i < std::min(Shown, f.failuresByCommand.size()); ++i) {
            const auto& [command, count] = f.failuresByCommand.at(i);
            page += QStringLiteral("<tr><td>%1</td><td class=\"n\">%2</td></tr>\n")
                        .arg(esc(commandLabel(command)))
                        .arg(count);
        }
        // Tells how many commands are left out, not how often they failed: 11 commands give 8 rows
        // and "其他 3 个命令".
        if (f.failuresByCommand.size() > Shown) {
            page += QStringLiteral("<tr><td>其他 %1 个命令</td><td></td></tr>\n")
                        .arg(f.failuresByCommand.size() - Shown);
        }
        page += QStringLiteral("</table>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    // UTF-8 to match the charset named in the head.
    return page.toUtf8();
}

// The first row holds the column names, so no units still give one row. A new column needs its
// cell at the same place in both lists. The cells are plain text, with no quoting for a CSV.
QList<QStringList> ShiftUnitRows(const QList<ShiftUnit>& units) {
    QList<QStringList> rows{{QStringLiteral("imei"), QStringLiteral("identity"),
                             QStringLiteral("station"), QStringLiteral("first_time"),
                             QStringLiteral("last_time"), QStringLiteral("runs"),
                             QStringLiteral("verdict"), QStringLiteral("first_pass"),
                             QStringLiteral("cause"), QStringLiteral("failed_command")}};
    rows.reserve(units.size() + 1);
    // The columns are independent: a unit can have "yes" for first_pass and "fail" as its verdict
    // after a later test, and one that passed in the end keeps the cause of its last failure.
    for (const ShiftUnit& u : units) {
        rows << QStringList{u.imei,
                            u.identity,
                            u.station,
                            isoTime(u.first),
                            isoTime(u.last),
                            QString::number(u.runs),
                            u.passed ? QStringLiteral("pass") : QStringLiteral("fail"),
                            u.firstPass ? QStringLiteral("yes") : QStringLiteral("no"),
                            u.cause,
                            u.failedCommand};
    }
    return rows;
}

} // namespace production
