#pragma once
// The shift's figures as a supervisor and a plant take them: the names of the
// figures as the station shows them (今日统计), the figures as plain text, as
// one JSON object, as a self-contained HTML page with its charts drawn inline
// in SVG (it opens in any browser and prints on one A4 page), and the units
// as the rows of a CSV file. Every text that came from a day file (a station,
// a command, a cause) is escaped on the page: none of it can become markup.

#include "production/ShiftFigures.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace production {

// The figures' names, as the station's 今日统计 and the report show them.
inline const QString LabelUnits = QStringLiteral("设备数");
inline const QString LabelFirstPass = QStringLiteral("一次通过");
inline const QString LabelAfterRetry = QStringLiteral("重试后通过");
inline const QString LabelFailed = QStringLiteral("失败");
inline const QString LabelYield = QStringLiteral("一次通过率");
inline const QString LabelUnitsPerHour = QStringLiteral("每小时台数");
inline const QString LabelMedianSeconds = QStringLiteral("每台用时中位数");
inline const QString LabelByCause = QStringLiteral("失败原因");
inline const QString LabelByCommand = QStringLiteral("失败的命令");

// "87.5%", "12.3", "41.5 秒", "—" for a figure there is none of.
QString PercentText(double fraction);
QString RateText(const std::optional<double>& perHour);
QString SecondsText(const std::optional<double>& seconds);

// One figure a line, "设备数：10", the failures by cause on the last lines.
QString ShiftFiguresText(const ShiftFigures& figures);

// units, first_pass, after_retry, failed, first_pass_yield (0..1), records,
// from, to, hours, units_per_hour and median_seconds (null when there are
// none), stations, failures_by_cause, failures_by_command, per_hour.
QJsonObject ShiftFiguresJson(const ShiftFigures& figures);

// The page; `sources` are named under the title (the day files read).
QByteArray ShiftReportHtml(const ShiftFigures& figures, const QStringList& sources);

// A heading row (imei, identity, station, first_time, last_time, runs,
// verdict, first_pass, cause, failed_command) and one row per unit:
// verdict "pass" or "fail", first_pass "yes" or "no".
QList<QStringList> ShiftUnitRows(const QList<ShiftUnit>& units);

} // namespace production
