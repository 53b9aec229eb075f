// Download benchmark: the real path (plan, acknowledged exchange, serial link,
// real waiter) against the simulated unit on a pseudo-terminal at 9600 baud,
// standard and fast acknowledgement side by side, then four units in parallel.
//
// Floors: the standard exchange cannot beat one 200 ms poll per command (the
// protocol floor); nothing can beat the bytes' own time on the wire, ten bits a
// byte (the wire floor). Targets: standard wall / protocol floor < 1.05; fast
// wall / wire floor <= 1.5 at 128 variables with the 20 ms settle; four units in
// parallel <= 1.2 x one unit.
//
// Usage: bench_download [path of dtusim]   (or set DTUSIM)

#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "device/FastExchange.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "device/UnitDriver.h"

#include "BenchProject.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::benchSettings;
using bench::benchTable;

constexpr int Baud = 9600;

struct Unit {
    QProcess proc;
    QString pty;

    bool start(const QString& program) {
        proc.setProgram(program);
        proc.setArguments(
            {QStringLiteral("--config-mode"), QStringLiteral("--baud"), QString::number(Baud)});
        proc.start();
        if (!proc.waitForStarted(5000)) {
            return false;
        }
        while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {
        }
        pty = QString::fromLocal8Bit(proc.readLine()).trimmed();
        return !pty.isEmpty();
    }
    ~Unit() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(5000);
            }
        }
    }
};

// Counts the bytes that cross the link each way.
class CountingLink : public CommLink {
public:
    explicit CountingLink(CommLink& inner) : inner_(inner) {}
    bool Active() const override { return inner_.Active(); }
    void PurgeRead() override { inner_.PurgeRead(); }
    int Write(const QByteArray& bytes) override {
        sent += bytes.size();
        return inner_.Write(bytes);
    }
    int Read(char* buffer, int maxCount) override {
        const int n = inner_.Read(buffer, maxCount);
        received += n > 0 ? n : 0;
        return n;
    }
    qint64 sent = 0;
    qint64 received = 0;

private:
    CommLink& inner_;
};

struct Measured {
    bool ok = false;
    qint64 wallMs = 0;
    int commands = 0;
    qint64 bytes = 0;
    int fallbacks = 0;
};

Measured downloadOnce(const QString& sim, int count, const DownloadOptions& options) {
    Measured m;
    Unit unit;
    if (!unit.start(sim)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
        return m;
    }
    SerialLink serial;
    serial.setPortParams(unit.pty + QStringLiteral(",%1,N,8,1").arg(Baud));
    if (!serial.setActive(true)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(unit.pty),
                     qPrintable(serial.errorString()));
        return m;
    }
    CountingLink link(serial);
    RealWaiter waiter;
    const DownloadPlan plan = PlanDownload(benchTable(count), benchSettings(), PlcSideValues{});
    if (!plan.ok()) {
        std::fprintf(stderr, "plan refused: %s\n", qPrintable(plan.error));
        return m;
    }
    QElapsedTimer clock;
    clock.start();
    const DownloadRunResult r = RunDownload(link, waiter, plan, {}, options);
    m.wallMs = clock.elapsed();
    serial.setActive(false);
    if (!r.ok) {
        std::fprintf(stderr, "download of %d variables failed at %s (reply \"%s\")\n", count,
                     r.failedHead.constData(), r.lastReply.trimmed().constData());
        return m;
    }
    m.ok = true;
    m.commands = r.acknowledged;
    m.bytes = link.sent + link.received;
    m.fallbacks = r.fallbacks;
    return m;
}

// The same project to `units` simulated units at once, each in its own thread.
qint64 provision(const QString& sim, int units, int count, const DownloadOptions& options) {
    std::vector<std::unique_ptr<Unit>> sims;
    QList<UnitJob> jobs;
    const DownloadPlan plan = PlanDownload(benchTable(count), benchSettings(), PlcSideValues{});
    for (int i = 0; i < units; ++i) {
        sims.push_back(std::make_unique<Unit>());
        if (!sims.back()->start(sim)) {
            return -1;
        }
        UnitJob job;
        job.port = sims.back()->pty;
        job.portParams = job.port + QStringLiteral(",%1,N,8,1").arg(Baud);
        job.plan = plan;
        job.options = options;
        jobs << job;
    }
    QElapsedTimer clock;
    clock.start();
    const QList<UnitResult> results = RunUnits(jobs);
    const qint64 wall = clock.elapsed();
    for (const UnitResult& r : results) {
        if (!r.ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(r.port), qPrintable(r.failure));
            return -1;
        }
    }
    return wall;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString sim = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("DTUSIM");
    if (sim.isEmpty()) {
        std::fprintf(stderr, "usage: bench_download PATH-OF-DTUSIM (or set DTUSIM)\n");
        return 2;
    }

    DownloadOptions standard;
    DownloadOptions fast;
    fast.mode = AckMode::Fast;
    fast.settleMs = fastexchange::DefaultSettleMs;

    std::printf("dtusim --baud %d; fast settle %d ms\n\n", Baud, fast.settleMs);
    std::printf("%9s %8s %8s %7s %9s %13s %11s %7s %9s\n", "variables", "mode", "commands", "bytes",
                "wall ms", "protocol ms", "wire ms", "ratio", "fallbacks");
    int worst = 0;
    for (const int count : {0, 32, 128}) {
        for (const bool isFast : {false, true}) {
            const Measured m = downloadOnce(sim, count, isFast ? fast : standard);
            if (!m.ok) {
                return 1;
            }
            const qint64 protocolFloor = qint64(m.commands) * exchange::PollWaitMs;
            const double wireFloor = double(m.bytes) * 10.0 * 1000.0 / Baud;
            // Each mode against the floor it is held to.
            const double ratio =
                isFast ? double(m.wallMs) / wireFloor : double(m.wallMs) / double(protocolFloor);
            std::printf("%9d %8s %8d %7lld %9lld %13lld %11.0f %7.3f %9d\n", count,
                        isFast ? "fast" : "standard", m.commands, static_cast<long long>(m.bytes),
                        static_cast<long long>(m.wallMs), static_cast<long long>(protocolFloor),
                        wireFloor, ratio, m.fallbacks);
            std::fflush(stdout);
            if ((!isFast && ratio >= 1.05) || (isFast && count == 128 && ratio > 1.5)) {
                worst = 3;
            }
        }
    }

    // Every command waits out one whole settle window after its answer, so the
    // fast mode's own floor is the wire floor plus commands x settle.
    for (const int settle : {fastexchange::DefaultSettleMs, fastexchange::MinSettleMs}) {
        DownloadOptions o = fast;
        o.settleMs = settle;
        const Measured m = downloadOnce(sim, 128, o);
        if (!m.ok) {
            return 1;
        }
        const double wireFloor = double(m.bytes) * 10.0 * 1000.0 / Baud;
        const double fastFloor = wireFloor + double(m.commands) * settle;
        std::printf("%sfast, 128 variables, settle %3d ms: wall %lld ms, wire + settle floor "
                    "%.0f ms (%.3f x wire), wall / that floor %.3f\n",
                    settle == fastexchange::DefaultSettleMs ? "\n" : "", settle,
                    static_cast<long long>(m.wallMs), fastFloor, fastFloor / wireFloor,
                    double(m.wallMs) / fastFloor);
    }

    const qint64 one = provision(sim, 1, 128, fast);
    const qint64 four = provision(sim, 4, 128, fast);
    if (one <= 0 || four <= 0) {
        return 1;
    }
    const double parallel = double(four) / double(one);
    std::printf("\nfast, 128 variables: one unit %lld ms, four units in parallel %lld ms, "
                "ratio %.3f\n",
                static_cast<long long>(one), static_cast<long long>(four), parallel);
    if (parallel > 1.2) {
        worst = 3;
    }
    return worst;
}
