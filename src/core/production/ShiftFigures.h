#pragma once
// The shift in figures: the day records of one or more stations (DayRecord's
// JSON lines) read back and counted per unit, a unit being its IMEI (a line
// without one is a unit of its own). A unit tested again is the same unit:
// its first run decides whether it passed first time, its last whether it
// passed. Also the causes a failure is counted under, and their names.
//
// The lines are read by a parser of their own, not QJsonDocument: a report
// over a month of eight stations reads about half a million lines, and the
// records are flat objects of texts and numbers. A file is mapped into
// memory and its texts stay views into it. A line that is not a record
// (not an object, no outcome, no time, broken JSON) is counted as skipped.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace production {

// The causes a failure is counted under, in the day record's words.
inline const QString CauseLooseContact = QStringLiteral("loose-contact");
inline const QString CauseUnitRefused = QStringLiteral("unit-refused");
inline const QString CauseLedger = QStringLiteral("ledger");
inline const QString CauseOperator = QStringLiteral("operator");

// A failure's cause for a line written before the station kept one: from the
// outcome, the failing command and the unit's last answer, as the station
// classes a failure today. "stopped" is the operator's; "refused" the
// ledger's, unless the unit did not answer its information query (AT+MINFO);
// "port-failed", no answer or a garbled one a loose contact; an answer in
// words (such as "ERROR") the unit's refusal. Empty for "ok".
QString DerivedCause(const QString& outcome, const QString& failedCommand,
                     const QString& lastReply);

// "接触不良", "设备拒绝", "台账拒绝", "操作员停止"; an unknown key as it is.
QString CauseLabel(const QString& cause);

// A time given for a report's range: "2026-12-17" (the day's start, or with
// `endOfDay` its last millisecond), "2026-12-17T08:00", "2026-12-17 08:00:30"
// (the computer's local time), any of them with "Z" or an offset such as
// "+08:00". Empty when the text is none of these.
std::optional<QDateTime> ParseRangeTime(const QString& text, bool endOfDay);

// One unit of the shift.
struct ShiftUnit {
    QString imei;     // empty for a line that named none
    QString identity; // the last one the unit's lines name
    QString station;  // of its last line
    QDateTime first;  // its first line's time, with the line's offset
    QDateTime last;
    int runs = 0;           // every attempt of every line
    bool passed = false;    // its last line passed
    bool firstPass = false; // its first line passed at the first attempt
    QString cause;          // of its last failure (also when it passed since), else empty
    QString failedCommand;  // the command of that failure
    double seconds = 0;     // all its lines' seconds together
};

struct HourCount {
    QDateTime hour; // the clock hour's start, with the offset of the lines in it
    int passed = 0; // units whose verdict (last line) fell in this hour
    int failed = 0;
};

struct ShiftFigures {
    int records = 0; // lines counted (in the range)
    int units = 0;
    int firstPass = 0;  // the first run passed at its first attempt
    int afterRetry = 0; // passed in the end, not first time
    // The last verdict failed, also of a unit that passed first time and then
    // failed a later test (counted in firstPass too).
    int failed = 0;
    double firstPassYield = 0; // firstPass / units, 0..1; 0 without units
    // From the first unit's start (its line's time less its seconds) to the
    // last line's time; invalid without records.
    QDateTime from;
    QDateTime to;
    double hours = 0;                    // from .. to, in hours
    std::optional<double> unitsPerHour;  // none for a span of nothing
    std::optional<double> medianSeconds; // of each unit's seconds; none without units
    // Failed lines (a unit's retest that failed counts again), by cause in the
    // order loose contact, unit refused, ledger, operator, then any other; by
    // failing command, most first (an empty command: the unit failed before one).
    QList<QPair<QString, int>> failuresByCause;
    QList<QPair<QString, int>> failuresByCommand;
    // Every clock hour from the first verdict's to the last's, empty ones too.
    QList<HourCount> perHour;
    QStringList stations; // sorted
};

// What a reading of day files found.
struct ShiftReport {
    ShiftFigures figures;
    QList<ShiftUnit> units; // in the order of their first line; only when asked for
};

class ShiftCounter {
public:
    // Only lines whose time is within [from, to] count (an invalid bound is
    // open), and with a `station`, only that station's lines (a station's own
    // 今日统计: a unit it passed first time is its first pass, whatever another
    // station did with it).
    explicit ShiftCounter(const QDateTime& from = {}, const QDateTime& to = {},
                          const QString& station = {});
    ~ShiftCounter();
    ShiftCounter(const ShiftCounter&) = delete;
    ShiftCounter& operator=(const ShiftCounter&) = delete;

    // One line (its line feed may be left on); false when it is no record.
    // A record outside the range is a record.
    bool addLine(QByteArrayView line);
    // Every line of a file's bytes (kept, not copied: the texts of the
    // records stay views into them); the 1-based numbers of the lines that
    // were no record (empty lines are not counted).
    QList<int> addLines(const QByteArray& bytes);
    // Every line of the day file at `path`, mapped into memory where the
    // system can (its bytes are then read in place, not copied); false with
    // the reason in Chinese when it cannot be read. `skipped` as addLines.
    bool addFile(const QString& path, QList<int>* skipped, QString* error);

    ShiftReport report(bool withUnits) const;

private:
    struct Run;
    bool addRecord(QByteArrayView line);
    int intern(QByteArrayView text);
    QByteArrayView keep(QByteArrayView text);
    qint64 from_;
    qint64 to_;
    QByteArray station_; // UTF-8; empty for every station
    std::vector<Run> runs_;
    // The bytes the records' texts are views into, and the one being read.
    std::vector<QByteArray> kept_;
    std::vector<std::unique_ptr<QFile>> mapped_; // open while their bytes are read
    QByteArrayView reading_;
    QHash<QByteArray, int> ids_;
    std::vector<QByteArray> texts_;
    int anonymous_ = 0;
};

} // namespace production
