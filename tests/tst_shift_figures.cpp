// The shift's figures from day records given here line by line (a unit
// retested at another station, units retried by the station, lines written
// before the station kept a failure's cause, units without an IMEI, lines
// that are no record), over time ranges, against a table of figures written
// here; what the station writes today read back; and `station report` run in
// process: its JSON, its CSV byte for byte, its HTML's figures and charts,
// texts from the files that must stay text on the page, and its refusals.

#include "TestMode.h"

#include "CliInProcess.h"
#include "production/DayRecord.h"
#include "production/ShiftFigures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace production;

namespace {

// Station A's file: eight records, then what a crash or a hand may leave.
const QByteArray StationA =
    // A unit of the evening before.
    R"({"failedCommand":"","identity":"K-09","imei":"861000000000009","lastReply":"","outcome":"ok","port":"/dev/ttyUSB0","seconds":50,"slot":1,"station":"A","time":"2026-12-16T23:50:00+08:00"})"
    "\n"
    // Passes first time (keys in another order)...
    R"({"time":"2026-12-17T09:00:40+08:00","station":"A","slot":1,"port":"/dev/ttyUSB0","identity":"K-01","imei":"861000000000001","outcome":"ok","failedCommand":"","lastReply":"","seconds":40,"fingerprint":"64b9a70d","ledger":"recorded"})"
    "\n"
    // A loose contact; the unit passes at station B afterwards.
    R"({"cause":"loose-contact","failedCommand":"AT+DTUID@","fingerprint":"64b9a70d","identity":"K-02","imei":"861000000000002","lastReply":"","outcome":"download-failed","port":"/dev/ttyUSB1","seconds":12,"slot":2,"station":"A","time":"2026-12-17T09:10:00+08:00"})"
    "\n"
    // Passed after the station tried it again by itself.
    R"({"attempts":2,"failedCommand":"","fingerprint":"64b9a70d","identity":"K-03","imei":"861000000000003","lastReply":"","outcome":"ok","port":"/dev/ttyUSB0","seconds":80,"slot":1,"station":"A","time":"2026-12-17T09:30:00+08:00"})"
    "\n"
    // Old lines, without a cause: a refusal in words, a stop.
    R"({"failedCommand":"AT+MQTTADDR@","identity":"K-04","imei":"861000000000004","lastReply":"ERROR","outcome":"download-failed","port":"/dev/ttyUSB1","seconds":20,"slot":2,"station":"A","time":"2026-12-17T09:40:00+08:00"})"
    "\n"
    R"({"failedCommand":"AT+VAR@","identity":"K-05","imei":"861000000000005","lastReply":"","outcome":"stopped","port":"/dev/ttyUSB0","seconds":5,"slot":1,"station":"A","time":"2026-12-17T10:15:00+08:00"})"
    "\n"
    R"({"failedCommand":"","identity":"K-05","imei":"861000000000005","lastReply":"","outcome":"ok","port":"/dev/ttyUSB0","seconds":42,"slot":1,"station":"A","time":"2026-12-17T10:30:00+08:00"})"
    "\n"
    // ...and fails when tested again.
    R"({"cause":"unit-refused","failedCommand":"AT+VAR@","identity":"K-01","imei":"861000000000001","lastReply":"AT+VAR@ \"x\" ERROR","outcome":"download-failed","port":"/dev/ttyUSB1","seconds":10,"slot":2,"station":"A","time":"2026-12-17T10:40:00+08:00"})"
    "\n"
    "not a record\n"
    "\n"
    R"({"outcome":"ok"})"
    "\n"
    R"({"time":"2026-12-17T10:50:00+08:00","station":"A","outcome":"o)";

const QByteArray StationB =
    // The station's name written with an escape.
    R"({"failedCommand":"","identity":"K-02","imei":"861000000000002","lastReply":"","outcome":"ok","port":"/dev/ttyUSB0","seconds":45,"slot":1,"station":"\u0042","time":"2026-12-17T09:20:00+08:00"})"
    "\n"
    // Old lines without an IMEI: a unit each. A refusal of the station's own...
    R"({"failedCommand":"","identity":"","imei":"","lastReply":"","outcome":"refused","port":"/dev/ttyUSB0","seconds":1,"slot":1,"station":"B","time":"2026-12-17T10:05:00+08:00"})"
    "\n"
    R"({"failedCommand":"","identity":"K-07","imei":"","lastReply":"","outcome":"ok","port":"/dev/ttyUSB1","seconds":30,"slot":2,"station":"B","time":"2026-12-17T10:10:00+08:00"})"
    "\n";

// Keeps the list's own order, so a comparison with this text checks the sorting as well as the
// counts. An empty key is written as nothing before the sign: the refusal without a command
// becomes "=1".
QString pairsText(const QList<QPair<QString, int>>& pairs) {
    QStringList parts;
    for (const auto& [key, count] : pairs) {
        parts << QStringLiteral("%1=%2").arg(key).arg(count);
    }
    return parts.join(QLatin1Char(','));
}

// The hours with a verdict, "2026-12-17T09:00:00+08:00 2/1" (passed/failed).
QString hoursText(const QList<HourCount>& hours) {
    QStringList parts;
    // Hours without a verdict are dropped to keep the expected texts short. That the list holds
    // those hours too is checked apart, through its size in the hourCount column.
    for (const HourCount& h : hours) {
        if (h.passed + h.failed > 0) {
            parts << QStringLiteral("%1 %2/%3")
                         .arg(h.hour.toString(Qt::ISODate))
                         .arg(h.passed)
                         .arg(h.failed);
        }
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot named with _data
// first to fill the rows for its test. Each test builds its own counter or its own temporary
// folder, so no test depends on another having run.
class TestShiftFigures : public QObject {
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void skippedLines();
    void derivedCause_data();
    void derivedCause();
    void rangeTime_data();
    void rangeTime();
    void stationLinesReadBack();
    void reportJson();
    void reportCsvAndHtml();
    void reportKeepsFileTextsText();
    void reportRefusals_data();
    void reportRefusals();
};

void TestShiftFigures::figures_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("station"); // empty: every station
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("firstPass");
    QTest::addColumn<int>("afterRetry");
    QTest::addColumn<int>("failed");
    // The yield is firstPass divided by units, so a unit that passed at once and failed later
    // still counts for it: units 09, 01 and K-07 make 3 of 8, or 0.375.
    QTest::addColumn<double>("yield");
    // All units in range, failed ones too, divided by the span in hours. The span begins at the
    // first record's time less its seconds, since a record carries the time the run ended:
    // 23:50:00 less 50 s is 23:49:10. To 10:40:00 that is 39050 s, and 8 * 3600 / 39050 gives
    // 0.7375.
    QTest::addColumn<double>("perHour"); // -1: none
    // The median is taken over units, not records, with the seconds of a unit's records added up.
    // Unit 01 has 40 + 10 = 50 and unit 02 has 12 + 45 = 57. Sorted, the eight sums are 1, 20, 30,
    // 47, 50, 50, 57, 80, and the mean of the middle two is 48.5.
    QTest::addColumn<double>("median");  // -1: none
    QTest::addColumn<QString>("causes");
    QTest::addColumn<QString>("commands");
    // Counts the hours from the first to the last in range, empty ones included: 23:00 to 10:00 is
    // 12 entries, though only three of them hold a verdict.
    QTest::addColumn<int>("hourCount");
    // A unit is counted once, in the hour of its last record in range and with that record's
    // result. Unit 01 passes at 09:00:40 but fails at 10:40, so it stands under 10:00 as failed
    // and is missing from 09:00.
    QTest::addColumn<QString>("hours");

    // Causes are counted per failed record, so unit 02's loose contact stays although the unit
    // passed later. Unit 04's line and the stop of unit 05 carry no cause: the first is derived as
    // unit-refused from its ERROR reply, the second as operator. The list keeps a fixed order and
    // is not sorted by count.
    const QString allCauses = QStringLiteral("loose-contact=1,unit-refused=2,ledger=1,operator=1");
    // Highest count first. The three commands with one failure each follow in the order of their
    // text, which puts the empty command of station B's refusal ahead of AT+DTUID@.
    const QString allCommands = QStringLiteral("AT+VAR@=2,=1,AT+DTUID@=1,AT+MQTTADDR@=1");
    // Unit 01 passed first time and failed its retest: first pass and failed.
    // Span: 23:49:10 (the first unit's start) to 10:40:00.
    QTest::newRow("everything") << QString() << QString() << QString() << 11 << 8 << 3 << 3 << 3
                                << 0.375 << 0.7375160051216388 << 48.5 << allCauses << allCommands
                                << 12
                                << QStringLiteral("2026-12-16T23:00:00+08:00 1/0,"
                                                  "2026-12-17T09:00:00+08:00 2/1,"
                                                  "2026-12-17T10:00:00+08:00 2/2");
    // Without unit 09 the span starts at 09:00:00 (09:00:40 less 40 s) and lasts 6000 s: 7 * 3600
    // / 6000 is 4.2. Seven sums are left, so the median is the middle one, 47. The stop and the
    // pass of unit 05 are both in range, so it still counts as passed after a retry.
    QTest::newRow("from the 17th")
        << QStringLiteral("2026-12-17T00:00:00+08:00") << QString() << QString() << 10 << 7 << 2
        << 3 << 3 << 0.2857142857142857 << 4.2 << 47.0 << allCauses << allCommands << 2
        << QStringLiteral("2026-12-17T09:00:00+08:00 2/1,2026-12-17T10:00:00+08:00 2/2");
    // The bound itself is inside: unit 03's line at 09:30:00 counts.
    QTest::newRow("to 09:30, same time in UTC")
        << QString() << QStringLiteral("2026-12-17T01:30:00Z") << QString() << 5 << 4 << 2 << 2 << 0
        << 0.5 << 0.4131994261119082 << 53.5
        << QStringLiteral("loose-contact=1,unit-refused=0,ledger=0,operator=0")
        << QStringLiteral("AT+DTUID@=1") << 11
        << QStringLiteral("2026-12-16T23:00:00+08:00 1/0,2026-12-17T09:00:00+08:00 3/0");
    // With no records the four known causes are still listed, each with 0, while the commands and
    // the hours are empty. The yield is 0 because there are no units to divide by; the rate and
    // the median have no value at all, which the -1 stands for.
    QTest::newRow("nothing in range")
        << QStringLiteral("2026-12-18T00:00:00+08:00") << QString() << QString() << 0 << 0 << 0 << 0
        << 0 << 0.0 << -1.0 << -1.0
        << QStringLiteral("loose-contact=0,unit-refused=0,ledger=0,operator=0") << QString() << 0
        << QString();
    // Station B's own figures: unit 02, which failed at A first, passed here
    // first time. Span: 09:19:15 to 10:10:00.
    QTest::newRow("station B") << QString() << QString() << QStringLiteral("B") << 3 << 3 << 2 << 0
                               << 1 << 0.6666666666666666 << 3.5467980295566504 << 30.0
                               << QStringLiteral(
                                      "loose-contact=0,unit-refused=0,ledger=1,operator=0")
                               << QStringLiteral("=1") << 2
                               << QStringLiteral("2026-12-17T09:00:00+08:00 1/0,"
                                                 "2026-12-17T10:00:00+08:00 1/1");
}

void TestShiftFigures::figures() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, station);
    // An empty text gives an invalid QDateTime, which the counter takes as no bound on that side.
    // ParseRangeTime refuses an empty text, so the case has to be settled before the call. The
    // flag tells it whether a bare date means the start or the end of that day.
    const auto bound = [](const QString& text, bool end) {
        return text.isEmpty() ? QDateTime() : ParseRangeTime(text, end).value_or(QDateTime());
    };
    // One counter takes both files, because unit 02 fails in the first and passes in the second.
    // Counted apart, it would be a failed unit at A and a first pass at B instead of one unit that
    // passed after a retry.
    ShiftCounter counter(bound(from, false), bound(to, true), station);
    counter.addLines(StationA);
    counter.addLines(StationB);
    const ShiftFigures f = counter.report(false).figures;

    // QTEST compares a value with the column of that name in the current row. The optional figures
    // are fetched by hand instead, since they have to be turned into -1 before they can be
    // compared.
    QTEST(f.records, "records");
    QTEST(f.units, "units");
    QTEST(f.firstPass, "firstPass");
    QTEST(f.afterRetry, "afterRetry");
    QTEST(f.failed, "failed");
    QFETCH(double, yield);
    QCOMPARE(f.firstPassYield, yield);
    QFETCH(double, perHour);
    QCOMPARE(f.unitsPerHour.value_or(-1), perHour);
    QFETCH(double, median);
    QCOMPARE(f.medianSeconds.value_or(-1), median);
    QTEST(pairsText(f.failuresByCause), "causes");
    QTEST(pairsText(f.failuresByCommand), "commands");
    QTEST(int(f.perHour.size()), "hourCount");
    QTEST(hoursText(f.perHour), "hours");
    // Left out for the row with a station filter and for the row without units, where A and B
    // cannot both be expected. In the remaining rows each of the two stations has a record in
    // range.
    if (f.units > 0 && station.isEmpty()) {
        QCOMPARE(f.stations, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    }
}

void TestShiftFigures::skippedLines() {
    ShiftCounter counter;
    QCOMPARE(counter.addLines(StationA), (QList<int>{9, 11, 12}));
    // Numbering and result belong to one call: the lines skipped in station A's text do not show
    // up again here.
    QCOMPARE(counter.addLines(StationB), QList<int>());
    // What is no record: a nested value is passed over, a wrong time is none.
    QVERIFY(counter.addLine(
        R"({"outcome":"ok","time":"2026-12-17T11:00:00+08:00","extra":{"a":[1,"}"]},"imei":null})"));
    for (const char* line :
         {"[1,2]", "{}", R"({"outcome":"ok","time":"2026-12-17T25:00:00+08:00"})",
          R"({"outcome":"ok","time":"2026-02-30T10:00:00+08:00"})",
          R"({"outcome":"","time":"2026-12-17T10:00:00+08:00"})",
          R"({"outcome":"ok","time":"2026-12-17T10:00:00+08:00"} x)",
          R"({"outcome":"ok","time":"2026-12-17T10:00:00+08:00","imei":"86\u12"})"}) {
        QVERIFY2(!counter.addLine(line), line);
    }
    // Eight records from A, three from B and the one accepted above. A refused line must leave the
    // count as it was.
    QCOMPARE(counter.report(false).figures.records, 12);
}

void TestShiftFigures::derivedCause_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("cause");
    QTest::newRow("ok") << "ok"
                        << ""
                        << ""
                        << "";
    // The outcome decides before the reply is looked at. With the same command and the same empty
    // reply, download-failed would be taken for silence on the line and give loose-contact.
    QTest::newRow("stopped") << "stopped"
                             << "AT+VAR@"
                             << ""
                             << "operator";
    // What separates this row from the next is the command: a refusal without one came from the
    // ledger, while a refusal that names a command with no reply means that the unit did not
    // answer.
    QTest::newRow("refused by the ledger") << "refused"
                                           << ""
                                           << ""
                                           << "ledger";
    QTest::newRow("refused, no answer to the query") << "refused"
                                                     << "AT+MINFO"
                                                     << ""
                                                     << "loose-contact";
    QTest::newRow("port failed") << "port-failed"
                                 << ""
                                 << ""
                                 << "loose-contact";
    // A reply of blanks only counts as no answer, the same as an empty one.
    QTest::newRow("silence") << "download-failed"
                             << "AT+DTUID@"
                             << "  "
                             << "loose-contact";
    // Control characters mark the reply as noise, even with a readable character beside them.
    QTest::newRow("noise") << "enter-config-failed"
                           << "+++++"
                           << "\x01\x02+"
                           << "loose-contact";
    // U+FFFD is what decoding leaves in place of bytes that are not valid text. One of them is
    // enough for loose-contact, although the reply begins with a readable OK.
    QTest::newRow("bytes that were no text")
        << "download-failed"
        << "AT+VAR@" << QStringLiteral("OK\uFFFD") << "loose-contact";
    QTest::newRow("ERROR") << "download-failed"
                           << "AT+VAR@"
                           << "ERROR"
                           << "unit-refused";
    // The reply need not say ERROR. A readable answer to a command that failed means that the
    // contact was good and the unit itself refused.
    QTest::newRow("words") << "reboot-failed"
                           << "AT+REBOOT"
                           << "BUSY"
                           << "unit-refused";
}

void TestShiftFigures::derivedCause() {
    QFETCH(QString, outcome);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QTEST(DerivedCause(outcome, command, reply), "cause");
}

void TestShiftFigures::rangeTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("endOfDay");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused
    // Built without a time zone, so it is local time on the machine that runs the test. The rows
    // whose text has no offset expect local time too, and therefore hold in any zone.
    const QDateTime local(QDate(2026, 12, 17), QTime(0, 0));
    QTest::newRow("a day's start") << "2026-12-17" << false << local;
    // The end of a day is its last millisecond, so that a record written at 23:59:59 still falls
    // inside a range that ends on that date.
    QTest::newRow("a day's end") << "2026-12-17" << true
                                 << QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 999));
    // endOfDay is set here and must change nothing: it applies to a bare date only, and a text
    // with a time of day means exactly that moment.
    QTest::newRow("minutes, local")
        << "2026-12-17T08:30" << true << QDateTime(QDate(2026, 12, 17), QTime(8, 30));
    QTest::newRow("a space, seconds")
        << "2026-12-17 08:30:15" << false << QDateTime(QDate(2026, 12, 17), QTime(8, 30, 15));
    // 08:00 at +08:00 is midnight in UTC. The expected value is given in UTC so that the row does
    // not depend on the local zone.
    QTest::newRow("offset") << "2026-12-17T08:00:00+08:00" << false
                            << QDateTime(QDate(2026, 12, 17), QTime(0, 0), Qt::UTC);
    QTest::newRow("Z") << "2026-12-17T08:00Z" << false
                       << QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
    QTest::newRow("no such day") << "2026-02-30" << false << QDateTime();
    QTest::newRow("no such hour") << "2026-12-17T25:00" << false << QDateTime();
    QTest::newRow("another order") << "17.12.2026" << false << QDateTime();
    QTest::newRow("words") << "yesterday" << false << QDateTime();
    QTest::newRow("empty") << "" << false << QDateTime();
}

void TestShiftFigures::rangeTime() {
    QFETCH(QString, text);
    QFETCH(bool, endOfDay);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> t = ParseRangeTime(text, endOfDay);
    // An invalid expected time stands for a refusal, so this line alone settles the rows with bad
    // texts. The block below runs only for the accepted ones.
    QCOMPARE(t.has_value(), expected.isValid());
    if (t) {
        // Compares moments, not how they are written: the parsed time may carry another offset
        // than the expected one.
        QCOMPARE(t->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }
}

// What the station writes today (DayRecordLine) is what the figures read: a
// refusal whose answer holds quotes, Chinese and a masked password, then the
// same unit passing after the station tried it twice.
void TestShiftFigures::stationLinesReadBack() {
    DayEntry failed;
    failed.time = QDateTime(QDate(2026, 12, 17), QTime(9, 0), QTimeZone(8 * 3600));
    failed.station = QStringLiteral("工位 1");
    failed.slot = 1;
    failed.port = QStringLiteral("/dev/serial/by-path/pci-0:1");
    failed.identity = QStringLiteral("B-000123");
    failed.imei = QStringLiteral("866000000000123");
    failed.outcome = QStringLiteral("download-failed");
    failed.failedCommand = QStringLiteral("AT+PSWZTY@");
    failed.lastReply = QStringLiteral("AT+PSWZTY@\"secret\" 错误\tERROR");
    // Two decimals on purpose. The figures below are built on 12.3, so the line keeps the seconds
    // to one decimal.
    failed.seconds = 12.34;
    failed.cause = QStringLiteral("unit-refused");
    failed.fingerprint = QStringLiteral("64b9a70d");
    failed.ledger = QStringLiteral("recorded");
    // Copied so that the IMEI, identity and station stay equal, which lets the counter see one
    // unit. What belongs to the failure alone is cleared, as a passing run has no command, reply
    // or cause.
    DayEntry passed = failed;
    passed.time = failed.time.addSecs(120);
    passed.outcome = QStringLiteral("ok");
    passed.failedCommand.clear();
    passed.lastReply.clear();
    passed.cause.clear();
    passed.attempts = 3;
    passed.seconds = 50;

    ShiftCounter counter;
    // The second argument lists the texts to mask in the reply. The line must still be one
    // readable record with the quotes, the tab and the Chinese words in it.
    QVERIFY(counter.addLine(DayRecordLine(failed, {QStringLiteral("secret")})));
    // A line end behind the record must not spoil it, so a caller may pass a line with or without
    // one.
    QVERIFY(counter.addLine(DayRecordLine(passed) + '\n'));
    // Passed as true because the list of units is read below. The tests that need only the figures
    // pass false.
    const ShiftReport r = counter.report(true);
    QCOMPARE(r.figures.units, 1);
    QCOMPARE(r.figures.firstPass, 0);
    QCOMPARE(r.figures.afterRetry, 1);
    QCOMPARE(r.figures.failed, 0);
    // 12.3 s of the failed run and 50 s of the passing one, added up for the only unit.
    QCOMPARE(r.figures.medianSeconds.value_or(-1), 62.3);
    // The span runs from 12.3 s before the first record to the second record 120 s after it, 132.3
    // s in all, for one unit.
    QCOMPARE(r.figures.unitsPerHour.value_or(-1), 1 / ((120 + 12.3) / 3600.0));
    QCOMPARE(r.units.size(), 1);
    const ShiftUnit& u = r.units.first();
    QCOMPARE(u.imei, QStringLiteral("866000000000123"));
    QCOMPARE(u.station, QStringLiteral("工位 1"));
    // The failed entry leaves attempts at its default and counts as one run; the passing entry
    // adds its three.
    QCOMPARE(u.runs, 4);
    QVERIFY(u.passed);
    QVERIFY(!u.firstPass);
    // The cause and the command of the failure stay with the unit after it has passed, so the list
    // still tells why it had to be tried again.
    QCOMPARE(u.cause, QStringLiteral("unit-refused"));
    QCOMPARE(u.failedCommand, QStringLiteral("AT+PSWZTY@"));
    QCOMPARE(u.first.toString(Qt::ISODate), QStringLiteral("2026-12-17T09:00:00+08:00"));
}

void TestShiftFigures::reportJson() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("2026-12-17.jsonl"));
    const QString b = dir.filePath(QStringLiteral("b.jsonl"));
    QVERIFY(writeFile(a, StationA) && writeFile(b, StationB));
    const Run r = inProcess(
        {QStringLiteral("station"), QStringLiteral("report"), a, b, QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    // Lines that are no record are a warning on the error stream and leave the exit code at 0. The
    // JSON on the output stream stays one clean line for a program to read. The warning gives the
    // number of such lines and the first of them, 9.
    QCOMPARE(r.err, QStringLiteral("警告：“%1”中有 3 行不是记录，未计入（第 9 行起）。\n")
                        .arg(QDir::toNativeSeparators(a)));
    QVERIFY(r.out.endsWith(QLatin1Char('\n')));
    QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("units")).toInt(), 8);
    QCOMPARE(o.value(QStringLiteral("first_pass")).toInt(), 3);
    QCOMPARE(o.value(QStringLiteral("after_retry")).toInt(), 3);
    QCOMPARE(o.value(QStringLiteral("failed")).toInt(), 3);
    QCOMPARE(o.value(QStringLiteral("first_pass_yield")).toDouble(), 0.375);
    QCOMPARE(o.value(QStringLiteral("records")).toInt(), 11);
    QCOMPARE(o.value(QStringLiteral("median_seconds")).toDouble(), 48.5);
    QCOMPARE(o.value(QStringLiteral("from")).toString(),
             QStringLiteral("2026-12-16T23:49:10+08:00"));
    QCOMPARE(o.value(QStringLiteral("to")).toString(), QStringLiteral("2026-12-17T10:40:00+08:00"));
    QCOMPARE(o.value(QStringLiteral("stations")).toArray(),
             (QJsonArray{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(
        o.value(QStringLiteral("failures_by_cause")).toObject(),
        QJsonDocument::fromJson(R"({"loose-contact":1,"unit-refused":2,"ledger":1,"operator":1})")
            .object());
    QCOMPARE(
        o.value(QStringLiteral("failures_by_command")).toObject(),
        QJsonDocument::fromJson(R"({"AT+VAR@":2,"":1,"AT+DTUID@":1,"AT+MQTTADDR@":1})").object());
    const QJsonArray hours = o.value(QStringLiteral("per_hour")).toArray();
    // The empty hours of the night are in the array too, so a reader can draw the hours without
    // filling gaps.
    QCOMPARE(hours.size(), 12);
    QCOMPARE(
        hours.last().toObject(),
        QJsonDocument::fromJson(R"({"hour":"2026-12-17T10:00:00+08:00","passed":2,"failed":2})")
            .object());

    // A file named twice, also under another name, counts once.
    const Run twice =
        inProcess({QStringLiteral("station"), QStringLiteral("report"), a, b,
                   dir.path() + QStringLiteral("/./b.jsonl"), QStringLiteral("--json")});
    QCOMPARE(twice.code, 0);
    QCOMPARE(twice.out, r.out);
    // Only the start is compared, as the warning about the first file's skipped lines follows. The
    // path is shown as it was given, with the "/./" in it, although the file was recognised as one
    // already read.
    QVERIFY(twice.err.startsWith(QStringLiteral("警告：“%1/./b.jsonl”已经给过，只读一次。\n")
                                     .arg(QDir::toNativeSeparators(dir.path()))));

    // With nothing in range: the figures of nothing, not an error.
    const Run none =
        inProcess({QStringLiteral("station"), QStringLiteral("report"), b, QStringLiteral("--from"),
                   QStringLiteral("2027-01-01"), QStringLiteral("--json")});
    QCOMPARE(none.code, 0);
    const QJsonObject n = QJsonDocument::fromJson(none.out.toUtf8()).object();
    QCOMPARE(n.value(QStringLiteral("units")).toInt(), 0);
    QCOMPARE(n.value(QStringLiteral("first_pass_yield")).toDouble(), 0.0);
    // isNull is true only for a JSON null and not for a key that is absent, so the two keys must
    // be there even when they have no value.
    QVERIFY(n.value(QStringLiteral("units_per_hour")).isNull());
    QVERIFY(n.value(QStringLiteral("median_seconds")).isNull());
}

void TestShiftFigures::reportCsvAndHtml() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.jsonl"));
    const QString b = dir.filePath(QStringLiteral("b.jsonl"));
    // The CSV expected below shows some rules of the unit list. Its order goes by first time
    // across the files: unit 05 of station A (10:15) comes after station B's units of 10:05 and
    // 10:10. The station is that of the last record, so unit 02 shows B. Unit 03 has two runs from
    // a single record, with equal times. The file starts with a UTF-8 byte order mark and its
    // lines end in CR LF.
    const QString csv = dir.filePath(QStringLiteral("units.csv"));
    const QString html = dir.filePath(QStringLiteral("report.html"));
    QVERIFY(writeFile(a, StationA) && writeFile(b, StationB));
    const Run r = inProcess({QStringLiteral("station"), QStringLiteral("report"), a, b,
                             QStringLiteral("--csv"), csv, QStringLiteral("--html"), html});
    QCOMPARE(r.code, 0);
    QVERIFY2(
        r.out.startsWith(QStringLiteral("时间：2026-12-16 23:49 – 2026-12-17 10:40（10.8 小时）\n"
                                        "工位：A、B\n设备数：8\n一次通过：3\n重试后通过：3\n"
                                        "失败：3\n一次通过率：37.5%\n每小时台数：0.7\n"
                                        "每台用时中位数：48.5 秒\n"
                                        "失败原因（次）：接触不良 1，设备拒绝 2，台账拒绝 1，"
                                        "操作员停止 1\n")),
        qPrintable(r.out));
    // Only the start and the end of the output are fixed, which leaves room for further lines
    // between them.
    QVERIFY(r.out.endsWith(
        QStringLiteral("已写入 CSV“%1”：8 台设备。\n").arg(QDir::toNativeSeparators(csv))));

    // A unit a line, in the order of their first lines.
    QCOMPARE(readAll(csv),
             QByteArray("\xEF\xBB\xBFimei,identity,station,first_time,last_time,runs,verdict,"
                        "first_pass,cause,failed_command\r\n"
                        "861000000000009,K-09,A,2026-12-16T23:50:00+08:00,"
                        "2026-12-16T23:50:00+08:00,1,pass,yes,,\r\n"
                        "861000000000001,K-01,A,2026-12-17T09:00:40+08:00,"
                        "2026-12-17T10:40:00+08:00,2,fail,yes,unit-refused,AT+VAR@\r\n"
                        "861000000000002,K-02,B,2026-12-17T09:10:00+08:00,"
                        "2026-12-17T09:20:00+08:00,2,pass,no,loose-contact,AT+DTUID@\r\n"
                        "861000000000003,K-03,A,2026-12-17T09:30:00+08:00,"
                        "2026-12-17T09:30:00+08:00,2,pass,no,,\r\n"
                        "861000000000004,K-04,A,2026-12-17T09:40:00+08:00,"
                        "2026-12-17T09:40:00+08:00,1,fail,no,unit-refused,AT+MQTTADDR@\r\n"
                        ",,B,2026-12-17T10:05:00+08:00,2026-12-17T10:05:00+08:00,1,fail,no,"
                        "ledger,\r\n"
                        ",K-07,B,2026-12-17T10:10:00+08:00,2026-12-17T10:10:00+08:00,1,pass,yes,,"
                        "\r\n"
                        "861000000000005,K-05,A,2026-12-17T10:15:00+08:00,"
                        "2026-12-17T10:30:00+08:00,2,pass,no,operator,AT+VAR@\r\n"));

    const QString page = QString::fromUtf8(readAll(html));
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // The label and its number are checked as one piece of markup. Three of the figures are 3, so
    // a search for the number alone could not tell them apart.
    for (const char* row : {"<th scope=\"row\">设备数</th><td class=\"n\">8</td>",
                            "<th scope=\"row\">一次通过</th><td class=\"n\">3</td>",
                            "<th scope=\"row\">重试后通过</th><td class=\"n\">3</td>",
                            "<th scope=\"row\">失败</th><td class=\"n\">3</td>",
                            "<th scope=\"row\">一次通过率</th><td class=\"n\">37.5%</td>",
                            "<th scope=\"row\">每小时台数</th><td class=\"n\">0.7</td>",
                            "<th scope=\"row\">每台用时中位数</th><td class=\"n\">48.5 秒</td>",
                            "<td>AT+VAR@</td><td class=\"n\">2</td>", "@page { size: A4;"}) {
        QVERIFY2(page.contains(QString::fromUtf8(row)), row);
    }
    // Two charts, drawn in the page: units per hour (12 hours, the 10 o'clock
    // bar 2 passed and 2 failed) and the failures by cause.
    QCOMPARE(page.count(QStringLiteral("<svg ")), 2);
    // 5 passed and 3 failed add up to the 8 units: the chart shows last verdicts, not records.
    QVERIFY(page.contains(
        QStringLiteral("aria-label=\"每小时台数：12 个小时，通过 5 台，失败 3 台\"")));
    QVERIFY(page.contains(QStringLiteral("<title>2026-12-17 10:00 通过 2</title>")));
    QVERIFY(page.contains(QStringLiteral("<title>2026-12-17 10:00 失败 2</title>")));
    QVERIFY(page.contains(QStringLiteral(
        "aria-label=\"失败原因：接触不良 1，设备拒绝 2，台账拒绝 1，操作员停止 1\"")));
}

// A station, a command and a cause in a day file are the file's texts: on the
// page they are text, never markup.
void TestShiftFigures::reportKeepsFileTextsText() {
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("x.jsonl"));
    const QString html = dir.filePath(QStringLiteral("x.html"));
    // Each text aims at another place on the page. The cause starts with a quote and a bracket,
    // which would end an attribute such as a chart's aria-label and open a tag of its own; the
    // command goes into a table cell, and the station into the line of stations.
    QVERIFY(writeFile(
        day, "{\"cause\":\"\\\"><svg onload=alert(1)>\",\"failedCommand\":\"<img src=x "
             "onerror=alert(2)>\",\"imei\":\"1\",\"outcome\":\"download-failed\",\"seconds\":1,"
             "\"station\":\"<script>alert(3)</script>&\",\"time\":\"2026-12-17T09:00:00+08:00\"}"
             "\n"));
    const Run r = inProcess(
        {QStringLiteral("station"), QStringLiteral("report"), day, QStringLiteral("--html"), html});
    QCOMPARE(r.code, 0);
    const QString page = QString::fromUtf8(readAll(html));
    // Counted without the blank after the name, so that an svg element in any form beyond the
    // page's own two charts would raise the number.
    QCOMPARE(page.count(QStringLiteral("<svg")), 2);
    // This holds for the whole page, so the report itself must do without script and img elements
    // too, or these checks fail.
    QVERIFY(!page.contains(QStringLiteral("<script")));
    QVERIFY(!page.contains(QStringLiteral("<img")));
    QVERIFY(!page.contains(QStringLiteral("<svg onload")));
    QVERIFY(page.contains(QStringLiteral("工位：&lt;script&gt;alert(3)&lt;/script&gt;&amp;")));
    QVERIFY(page.contains(QStringLiteral("<td>&lt;img src=x onerror=alert(2)&gt;</td>")));
    // The quote has to be escaped as well as the brackets, since the cause also stands inside an
    // attribute.
    QVERIFY(page.contains(QStringLiteral("&quot;&gt;&lt;svg onload=alert(1)&gt;")));
}

void TestShiftFigures::reportRefusals_data() {
    QTest::addColumn<QStringList>("words"); // DAY is the day file, OUT a new file
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << QStringList{QStringLiteral("DAY"),
                                                 QStringLiteral("DIR/missing.jsonl")}
                                  << QStringLiteral("文件“DIR/missing.jsonl”不存在。");
    QTest::newRow("a folder") << QStringList{QStringLiteral("DIR")}
                              << QStringLiteral("“DIR”是文件夹，不是文件，无法读取。");
    // An output file is named here so that the test can see that the times are checked before
    // anything is written.
    QTest::newRow("bad time") << QStringList{QStringLiteral("DAY"), QStringLiteral("--from"),
                                             QStringLiteral("2026-13-01"), QStringLiteral("--html"),
                                             QStringLiteral("OUT")}
                              << QStringLiteral(
                                     "--from 的时间“2026-13-01”无法识别：请写成 2026-12-17、"
                                     "2026-12-17T08:00 或 2026-12-17T08:00:00+08:00。");
    // The end date reaches to the last millisecond of the 17th and is still before the start of
    // the 18th, so the range can hold no record.
    QTest::newRow("from after to")
        << QStringList{QStringLiteral("DAY"),        QStringLiteral("--from"),
                       QStringLiteral("2026-12-18"), QStringLiteral("--to"),
                       QStringLiteral("2026-12-17"), QStringLiteral("--csv"),
                       QStringLiteral("OUT")}
        << QStringLiteral("--from“2026-12-18”晚于 --to“2026-12-17”：这段时间里没有记录。");
    QTest::newRow("the page onto the day file")
        << QStringList{QStringLiteral("DAY"), QStringLiteral("--html"), QStringLiteral("DAY")}
        << QStringLiteral("--html 的文件“DAY”是要读的记录文件：报告不会写在记录上。");
    QTest::newRow("page and CSV one file")
        << QStringList{QStringLiteral("DAY"), QStringLiteral("--html"), QStringLiteral("OUT"),
                       QStringLiteral("--csv"), QStringLiteral("OUT")}
        << QStringLiteral("--html 和 --csv 是同一个文件“OUT”。");
    // The page's own path is fine here and only the CSV's is refused. Since the page must not
    // exist afterwards either, both targets have to be checked before the first of them is
    // written.
    QTest::newRow("a device for the CSV")
        << QStringList{QStringLiteral("DAY"), QStringLiteral("--html"), QStringLiteral("OUT"),
                       QStringLiteral("--csv"), QStringLiteral("/dev/null")}
        << QStringLiteral(
               "无法写入 CSV 文件“/dev/null”：这是一个设备，不是普通文件，不能用作输出文件。"
               "没有写入任何内容。");
}

void TestShiftFigures::reportRefusals() {
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("day.jsonl"));
    const QString out = dir.filePath(QStringLiteral("out.html"));
    // Station B's lines are all records, so no warning about skipped lines mixes with the error
    // text, which is compared in full.
    QVERIFY(writeFile(day, StationB));
    for (QString& w : words) {
        w.replace(QStringLiteral("DAY"), day)
            .replace(QStringLiteral("OUT"), out)
            .replace(QStringLiteral("DIR"), dir.path());
    }
    const Run r =
        inProcess(QStringList{QStringLiteral("station"), QStringLiteral("report")} + words);
    // Each refusal ends with code 2, an empty output stream and a single line of error, so a
    // script can tell it from a report on an empty range, which ends with 0.
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, QStringLiteral("dtuconfig-cli: ") +
                        error.replace(QStringLiteral("DAY"), QDir::toNativeSeparators(day))
                            .replace(QStringLiteral("OUT"), QDir::toNativeSeparators(out))
                            .replace(QStringLiteral("DIR"), dir.path()) +
                        QLatin1Char('\n'));
    // Nothing written, nothing lost.
    QCOMPARE(readAll(day), StationB);
    // In the rows that name no output file this holds anyway; in the others it shows that the
    // refusal came before the file was created.
    QVERIFY(!QFile::exists(out));
}

// Starts a QCoreApplication without a GUI, so the report with its charts has to work where there
// is no display. The moc file is included below because the class with Q_OBJECT is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestShiftFigures)
#include "tst_shift_figures.moc"
