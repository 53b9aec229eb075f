// The shift report over a month of a line: 30 day files of 8 stations ×
// 2,000 units each (480,000 lines, as the station writes them), read and
// counted per unit. Timed three ways: the figures alone (the core), the
// command's JSON (`station report … --json`, in process), and the command with
// the HTML page. Target: each ≤ 3 s. The CSV of every unit (some 470,000
// lines) is timed too, without a target. Last, what a station's 今日统计 costs
// its window after each unit: one station of a day file. Target: ≤ 50 ms.
//
// One line in twenty fails (a loose contact, a refusal, the ledger or a stop,
// a third of them in the old form without a cause), and every other failed
// unit comes back two lines later; every tenth line names no IMEI.
//
// Usage: bench_shift_report [--dir FOLDER] (the files are kept there)

#include "Cli.h"
#include "production/DayRecord.h"
#include "production/ShiftFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Days = 30;
constexpr int Stations = 8;
constexpr int UnitsPerStation = 2000;
constexpr double TargetSeconds = 3.0;
constexpr double StallTargetMs = 50.0;

struct Failure {
    const char* outcome;
    const char* cause;
    const char* command;
    const char* reply;
};

const Failure Failures[] = {
    {"download-failed", "loose-contact", "AT+DTUID@", ""},
    {"download-failed", "unit-refused", "AT+MQTTADDR@", "ERROR"},
    {"refused", "ledger", "", ""},
    {"stopped", "operator", "AT+VAR@", ""},
};

QStringList writeFiles(const QString& folder) {
    QStringList files;
    const QDateTime start(QDate(2026, 11, 1), QTime(8, 0), QTimeZone(8 * 3600));
    qint64 serial = 0;
    for (int day = 0; day < Days; ++day) {
        const QString path =
            QDir(folder).filePath(production::DayFileName(start.date().addDays(day)));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {};
        }
        QByteArray bytes;
        for (int i = 0; i < UnitsPerStation; ++i) {
            for (int s = 0; s < Stations; ++s) {
                production::DayEntry e;
                // Eight stations, a unit every 14 seconds each, over a shift of eight hours.
                e.time = start.addDays(day).addSecs(qint64(i) * 14 + s);
                e.station = QStringLiteral("工位%1").arg(s + 1);
                e.slot = s % 8 + 1;
                e.port = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:%1:1.0-port0")
                             .arg(s + 1);
                e.fingerprint = QStringLiteral("64b9a70d");
                e.seconds = 38.0 + (i % 17);
                const qint64 n = serial++;
                // Two lines after every other failure, its unit comes back.
                const bool retest = n % 40 == 2;
                const qint64 unit = retest ? n - 2 : n;
                e.imei = n % 10 == 5 ? QString()
                                     : QStringLiteral("86%1").arg(unit, 13, 10, QLatin1Char('0'));
                e.identity = QStringLiteral("B-%1").arg(unit, 7, 10, QLatin1Char('0'));
                e.outcome = QStringLiteral("ok");
                e.ledger = QStringLiteral("recorded");
                if (n % 20 == 0) {
                    const Failure& x = Failures[(n / 20) % 4];
                    e.outcome = QString::fromLatin1(x.outcome);
                    e.failedCommand = QString::fromLatin1(x.command);
                    e.lastReply = QString::fromLatin1(x.reply);
                    // The old lines have no cause.
                    if ((n / 20) % 3 != 0) {
                        e.cause = QString::fromLatin1(x.cause);
                    }
                } else if (n % 50 == 7) {
                    e.attempts = 2;
                }
                bytes += production::DayRecordLine(e) + '\n';
            }
        }
        if (f.write(bytes) != bytes.size()) {
            return {};
        }
        files << path;
    }
    return files;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    QString folder = temporary.path();
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--dir"));
        at > 0 && at + 1 < args.size()) {
        folder = args.at(at + 1);
        QDir().mkpath(folder);
    }
    QElapsedTimer t;
    t.start();
    const QStringList files = writeFiles(folder);
    if (files.isEmpty()) {
        std::fprintf(stderr, "cannot write the day files in %s\n", qPrintable(folder));
        return 1;
    }
    qint64 bytes = 0;
    for (const QString& f : files) {
        bytes += QFile(f).size();
    }
    std::printf("%lld lines in %lld files, %.1f MB, written in %.1f s\n",
                static_cast<long long>(Days) * Stations * UnitsPerStation,
                static_cast<long long>(files.size()), double(bytes) / 1e6, seconds(t));

    t.restart();
    production::ShiftCounter counter;
    for (const QString& f : files) {
        QString error;
        QList<int> skipped;
        if (!counter.addFile(f, &skipped, &error) || !skipped.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const double read = seconds(t);
    const production::ShiftReport report = counter.report(false);
    const double figures = seconds(t);
    const production::ShiftFigures& f = report.figures;
    std::printf("figures:   %.2f s (reading %.2f s)  target <= %.1f s\n", figures, read,
                TargetSeconds);
    std::printf("  %d records, %d units: %d first pass, %d after a retry, %d failed, yield %.4f\n",
                f.records, f.units, f.firstPass, f.afterRetry, f.failed, f.firstPassYield);

    QString out;
    QString err;
    t.restart();
    int code = cli::run(QStringList{QStringLiteral("station"), QStringLiteral("report")} + files +
                            QStringList{QStringLiteral("--json")},
                        out, err);
    const double json = seconds(t);
    std::printf("--json:    %.2f s  target <= %.1f s  (exit %d, %lld bytes)\n", json, TargetSeconds,
                code, static_cast<long long>(out.size()));

    const auto timed = [&](const QStringList& words, const char* name) {
        QElapsedTimer w;
        w.start();
        const int exit = cli::run(QStringList{QStringLiteral("station"), QStringLiteral("report")} +
                                      files + words,
                                  out, err);
        const double s = seconds(w);
        std::printf("%-13s %.2f s  (exit %d)\n", name, s, exit);
        return exit == 0 ? s : 1e9;
    };
    const double page =
        timed({QStringLiteral("--html"), QDir(folder).filePath(QStringLiteral("report.html"))},
              "--html:");
    std::printf("              target <= %.1f s\n", TargetSeconds);
    // Every unit on a line of its own, the file synced to the disk: no target.
    timed({QStringLiteral("--csv"), QDir(folder).filePath(QStringLiteral("units.csv"))}, "--csv:");

    // A station's 今日统计, read again after each unit: one station of the
    // day file (8 stations x 2,000 units, 16,000 lines), in the window's
    // thread. The longest of 20 readings is the longest stall it causes.
    double longest = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer r;
        r.start();
        const QDate day = QDate(2026, 11, 1);
        production::ShiftCounter counter(QDateTime(day, QTime(0, 0), QTimeZone(8 * 3600)),
                                         QDateTime(day, QTime(23, 59, 59), QTimeZone(8 * 3600)),
                                         QStringLiteral("工位1"));
        QString error;
        counter.addFile(files.first(), nullptr, &error);
        const int units = counter.report(false).figures.units;
        longest = std::max(longest, seconds(r) * 1000);
        if (units == 0) {
            std::fprintf(stderr, "the station's figures are empty\n");
            return 1;
        }
    }
    std::printf("今日统计 after a unit (one station of a 16,000-line day file): longest %.1f ms  "
                "target <= %.0f ms\n",
                longest, StallTargetMs);
    const bool met = figures <= TargetSeconds && json <= TargetSeconds && page <= TargetSeconds &&
                     longest <= StallTargetMs;
    return met && code == 0 ? 0 : 1;
}
