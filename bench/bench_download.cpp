// Download benchmark: the real path (plan, acknowledged exchange, serial link,
// real waiter) against the simulated unit on a pseudo-terminal. Each acknowledged
// command costs at least one 200 ms poll; the program should add nothing
// measurable to that floor (target: wall time / floor < 1.05).
//
// Usage: bench_download [path of dtusim]   (or set DTUSIM)

#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

namespace {

DeviceSettings benchSettings() {
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    QByteArray& k = s.MqttBlock;
    setFieldBytes(k, mqtt::HartStepMQTT, "300");
    setFieldBytes(k, mqtt::AddrMQTT, "mqtt.example.cn");
    setFieldBytes(k, mqtt::PortMQTT, "1811");
    setFieldBytes(k, mqtt::UserMQTT, "user");
    setFieldBytes(k, mqtt::PswMQTT, "psw");
    setFieldBytes(k, mqtt::GetMesMQTT, "sub");
    setFieldBytes(k, mqtt::SendMesMQTT, "pub");
    setFieldBytes(k, mqtt::ClientIDMQTT, "BENCH01");
    setFieldBytes(k, mqtt::GetMesReqMQTT, "none");
    return s;
}

// A mix of all four register areas, as a real list would have.
VarTable benchTable(int count) {
    VarTable t;
    for (int i = 0; i < count; ++i) {
        VarRecord& r = t[i];
        const int area = i % 4;
        r.setRegType(quint8(area));
        r.setDataType(quint8(area <= 1 ? 0 : 1 + i % 5));
        r.setPlcAddr(quint8(1 + i % 3));
        r.setAddr(quint16(i * 2));
        r.setAli32Bit(quint8(i % 2));
        r.setDecimal(quint8(i % 3));
        r.setVarName("VAR" + QByteArray::number(i));
    }
    t.VarCount = quint16(count);
    return t;
}

struct Unit {
    QProcess proc;
    QString pty;

    bool start(const QString& program) {
        proc.setProgram(program);
        proc.setArguments({QStringLiteral("--config-mode")});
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

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString sim = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("DTUSIM");
    if (sim.isEmpty()) {
        std::fprintf(stderr, "usage: bench_download PATH-OF-DTUSIM (or set DTUSIM)\n");
        return 2;
    }

    std::printf("%9s %9s %10s %10s %7s\n", "variables", "commands", "wall ms", "floor ms", "ratio");
    int worst = 0;
    for (const int count : {0, 32, 128}) {
        Unit unit;
        if (!unit.start(sim)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
            return 1;
        }
        SerialLink link;
        link.setPortParams(unit.pty + QStringLiteral(",9600,N,8,1"));
        if (!link.setActive(true)) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(unit.pty),
                         qPrintable(link.errorString()));
            return 1;
        }
        RealWaiter waiter;
        const DownloadPlan plan = PlanDownload(benchTable(count), benchSettings(), PlcSideValues{});
        if (!plan.ok()) {
            std::fprintf(stderr, "plan refused: %s\n", qPrintable(plan.error));
            return 1;
        }

        QElapsedTimer clock;
        clock.start();
        const DownloadRunResult r = RunDownload(link, waiter, plan);
        const qint64 wall = clock.elapsed();
        link.setActive(false);
        if (!r.ok) {
            std::fprintf(stderr, "download of %d variables failed at %s (reply \"%s\")\n", count,
                         r.failedHead.constData(), r.lastReply.trimmed().constData());
            return 1;
        }
        const qint64 floor = qint64(r.acknowledged) * exchange::PollWaitMs;
        const double ratio = double(wall) / double(floor);
        std::printf("%9d %9d %10lld %10lld %7.4f\n", count, r.acknowledged,
                    static_cast<long long>(wall), static_cast<long long>(floor), ratio);
        std::fflush(stdout);
        if (ratio >= 1.05) {
            worst = 3;
        }
    }
    return worst;
}
