// Production station benchmark: the station's window (offscreen) drives eight
// simulated units at 9600 baud at once, against one unit alone. Targets: the
// eight take at most 1.1 x the wall time of one; while they run, the window's
// event loop is never late by more than 50 ms (a 10 ms timer's lateness, the
// worst one seen).
//
// Usage: QT_QPA_PLATFORM=offscreen bench_production [path of dtusim]   (or set DTUSIM)

#include "production/Station.h"
#include "project/ProjectFile.h"
#include "ui/production/ProductionWindow.h"

#include "BenchProject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::benchSettings;
using bench::benchTable;

constexpr int Baud = 9600;
// benchTable picks the register area as i % 4, so 32 variables give eight of each.
constexpr int Variables = 32;

struct Unit {
    QProcess proc;
    QString pty;
    bool start(const QString& program) {
        proc.start(program, {QStringLiteral("--config-mode"), QStringLiteral("--baud"),
                             QString::number(Baud)});
        if (!proc.waitForStarted(5000)) {
            return false;
        }
        // Waits for a whole line, since the first bytes may hold only part of the terminal's name.
        // Each wait has its own 5 s; a timeout or an exit ends the loop, and an empty line then
        // makes start() fail.
        while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {
        }
        pty = QString::fromLocal8Bit(proc.readLine()).trimmed();
        return !pty.isEmpty();
    }
    ~Unit() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            proc.waitForFinished(5000);
        }
    }
};

struct Measured {
    bool ok = false;
    qint64 wallMs = 0;
    // Starts at 0 and only grows, so ticks that come early never show as negative lateness.
    qint64 worstLateMs = 0;
};

Measured run(const QString& sim, const QString& project, int count) {
    Measured m;
    // Declared before the window, so destroyed after it: the simulators outlive the window on the
    // way out.
    std::vector<std::unique_ptr<Unit>> units;
    production::StationSetup setup;
    setup.station = QStringLiteral("BENCH");
    setup.project = project;
    // startAll() below does the starting, inside the timed stretch.
    setup.autoStart = false;
    for (int i = 0; i < count; ++i) {
        units.push_back(std::make_unique<Unit>());
        if (!units.back()->start(sim)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
            return m;
        }
        setup.ports << units.back()->pty;
    }
    auto station = std::make_unique<production::Station>();
    QString why;
    if (!station->load(setup, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return m;
    }
    ProductionWindow window(std::move(station));
    window.resize(1366, 768);
    window.show();
    // Handles the events of showing the window before any clock runs, so they don't count as
    // lateness.
    QApplication::processEvents();

    // The event loop's lateness: a 10 ms timer, and how much later than 10 ms
    // each tick comes.
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    // restart() returns the time since the previous tick and begins the next interval at once: a
    // tick after 37 ms counts as 27 ms late.
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { m.worstLateMs = qMax(m.worstLateMs, since.restart() - 10); });
    QElapsedTimer wall;
    wall.start();
    window.station().startAll();
    // Started after startAll() returns, so time spent inside that call counts in the wall time but
    // not in the first tick's lateness.
    since.start();
    probe.start();
    while (window.station().anyRunning()) {
        // This call also delivers the probe's ticks; without it neither the window nor the
        // measurement would advance.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    m.wallMs = wall.elapsed();
    probe.stop();
    // One failed unit spoils the whole measurement: 7 successes out of 8 leave ok false.
    m.ok = window.station().runSucceeded() == count;
    return m;
}

} // namespace

// Exits with 0 when both targets are met, 1 on a failure or a missed target, and 2 when no
// simulator is named. A command-line path wins over DTUSIM.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QString sim = qEnvironmentVariable("DTUSIM");
    if (argc > 1) {
        sim = QString::fromLocal8Bit(argv[1]);
    }
    if (sim.isEmpty()) {
        std::fprintf(stderr, "usage: bench_production PATH-OF-DTUSIM (or set DTUSIM)\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("bench.rorizo2"));
    if (!WriteProjectFile(project, benchSettings(), benchTable(Variables))) {
        std::fprintf(stderr, "cannot write the project\n");
        return 1;
    }
    // Both runs load the same project file, so each unit has equal work and the ratio compares
    // only the number of units.
    const Measured one = run(sim, project, 1);
    const Measured eight = run(sim, project, 8);
    if (!one.ok || !eight.ok) {
        std::fprintf(stderr, "a unit failed\n");
        return 1;
    }
    const double ratio = double(eight.wallMs) / double(one.wallMs);
    std::printf("%d variables, %d baud\n", Variables, Baud);
    std::printf("one unit:    %6lld ms   event loop late at most %lld ms\n",
                static_cast<long long>(one.wallMs), static_cast<long long>(one.worstLateMs));
    std::printf("eight units: %6lld ms   event loop late at most %lld ms\n",
                static_cast<long long>(eight.wallMs), static_cast<long long>(eight.worstLateMs));
    std::printf("eight / one: %.3f (target <= 1.1); worst lateness target <= 50 ms\n", ratio);
    // With one unit at 10000 ms, eight at 10800 ms give 1.08 and pass, while 11200 ms give 1.12
    // and fail. The single unit's lateness is printed but not judged.
    return ratio <= 1.1 && eight.worstLateMs <= 50 ? 0 : 1;
}
