// What the communication log costs: 128-variable downloads through the device
// session against an instant scripted unit, with the log and without it, the
// log's size after a long session (it stays within its bounds), and the time to
// render the whole log as text (the window's hex switch, a save).

#include "../tests/FakeUnit.h"
#include "device/DeviceSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

DownloadPlan plan128() {
    DeviceSettings s;
    setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "bench-password");
    VarTable t;
    for (int i = 0; i < 128; ++i) {
        t[i].setRegType(3);
        t[i].setDataType(5);
        t[i].setPlcAddr(1);
        t[i].setAddr(quint16(i));
        t[i].setVarName("Variable" + QByteArray::number(i));
    }
    t.VarCount = 128;
    return PlanDownload(t, s, PlcSideValues{});
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const DownloadPlan plan = plan128();
    constexpr int Runs = 200;

    fake::AnsweringLink link;
    fake::Clock clock;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Runs; ++i) {
        RunDownload(link, clock, plan);
    }
    const double bare = double(t.nsecsElapsed()) / Runs / 1e6;

    DeviceSession session;
    session.setLinkForTest(&link);
    session.setWaiterForTest(&clock);
    t.restart();
    for (int i = 0; i < Runs; ++i) {
        session.download(plan);
    }
    const double logged = double(t.nsecsElapsed()) / Runs / 1e6;

    const CommLog& log = session.log();
    t.restart();
    const QString text = log.toText(true);
    const double render = double(t.nsecsElapsed()) / 1e6;

    std::printf("download of 133 commands, instant unit: %.3f ms bare, %.3f ms with the log\n",
                bare, logged);
    std::printf("after %d downloads: %zu entries held (bound %d), %lld bytes of wire data held "
                "(bound %lld), %lld entries dropped\n",
                Runs, log.entries().size(), CommLog::DefaultMaxEntries,
                static_cast<long long>(log.bytesHeld()),
                static_cast<long long>(CommLog::DefaultMaxBytes),
                static_cast<long long>(log.droppedEntries()));
    std::printf("whole log as text with hex: %.1f ms, %lld characters\n", render,
                static_cast<long long>(text.size()));
    return 0;
}
