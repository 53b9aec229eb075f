// A unit that answers later than a send's two seconds gets a command again
// before its answer comes, and takes it twice. For a variable command that is a
// second variable: the download must end with each variable on the unit once,
// or fail saying why. Driven against a modelled unit and a fake clock, and end
// to end against the simulated unit on a pseudo-terminal.

#include "TestMode.h"

#include "CliRun.h"
#include "DtuSim.h"
#include "FakeUnit.h"
#include "device/DeviceSession.h"
#include "device/DownloadRun.h"
#include "project/ProjectFile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

using fake::Arrival;

// How late the modelled unit answers a command: given the command and how many
// clearing commands it has received so far.
using Lateness = std::function<int(const QByteArray& command, int clears)>;

// A unit that takes every command as it arrives, in order, and answers "OK"
// after its lateness. It keeps its variables as the real unit does: a clearing
// command empties them and every variable command adds one.
struct ModelUnit {
    explicit ModelUnit(fake::Clock& clock, Lateness late) : link(clock), late_(std::move(late)) {
        link.unit = [this](int, const QByteArray& command) {
            if (command == download::ClearCommand) {
                ++clears;
                variables.clear();
            } else if (command.startsWith("AT+SET")) {
                // The name is the sixth field of a register variable.
                variables << command.split(',').value(5);
            }
            return QList<Arrival>{{late_(command, clears), "OK\r\n"}};
        };
    }
    fake::TimedLink link;
    QList<QByteArray> variables;
    int clears = 0;

private:
    Lateness late_;
};

// A project of an MQTT unit with a 4X variable T1 and a 0X variable M5.
QString writeProject(const QTemporaryDir& dir) {
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    setFieldBytes(s.MqttBlock, mqtt::HartStepMQTT, "300");
    setFieldBytes(s.MqttBlock, mqtt::AddrMQTT, "broker.lan");
    setFieldBytes(s.MqttBlock, mqtt::PortMQTT, "1883");
    setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "C1");
    auto t = std::make_unique<VarTable>();
    (*t)[0].setRegType(3);
    (*t)[0].setDataType(5);
    (*t)[0].setPlcAddr(1);
    (*t)[0].setAddr(100);
    (*t)[0].setDecimal(2);
    (*t)[0].setVarName("T1");
    (*t)[1].setRegType(0);
    (*t)[1].setDataType(0);
    (*t)[1].setPlcAddr(1);
    (*t)[1].setAddr(5);
    (*t)[1].setVarName("M5");
    t->VarCount = 2;
    const QString path = dir.filePath(QStringLiteral("unit.rorizo2"));
    return WriteProjectFile(path, s, *t) ? path : QString();
}

DownloadPlan twoVariables() {
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "C1");
    return fake::planOfNumberedVars(s, 2);
}

} // namespace

Q_DECLARE_METATYPE(Lateness)

class TestLateUnit : public QObject {
    Q_OBJECT
private slots:
    void variablesEndOnTheUnitOnce_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<Lateness>("late");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("rerun");
        QTest::addColumn<int>("clears");
        QTest::addColumn<QList<QByteArray>>("variables");
        QTest::addColumn<int>("elapsedMs");

        const QList<QByteArray> both = {"V0", "V1"};
        const Lateness prompt = [](const QByteArray&, int) { return 100; };
        const Lateness allLate = [](const QByteArray&, int) { return 2100; };
        // Settings are answered at once; only a variable takes long (a unit busy
        // filing it), so the lateness first shows at a variable command.
        const Lateness variablesLate = [](const QByteArray& c, int) {
            return c.startsWith("AT+SET") ? 2100 : 100;
        };
        for (const bool fast : {false, true}) {
            const char* mode = fast ? "fast" : "standard";
            // A timely unit: one send of each command, nothing more.
            QTest::addRow("%s, timely unit", mode)
                << fast << prompt << true << false << 1 << both << (fast ? 7 * 120 : 7 * 200);
            // The clear goes out twice and both its answers are waited for; from
            // then on every send is given the lateness and a margin, so each
            // later command goes out once and answers at its first poll after
            // 2.1 s.
            QTest::addRow("%s, every answer 2.1 s late", mode)
                << fast << allLate << true << false << 2 << both
                << (fast ? 4120 + 6 * 2120 : 4200 + 6 * 2200);
            // The first variable is taken twice; the variables go again from the
            // clear at the measured pace and end on the unit once.
            QTest::addRow("%s, variables 2.1 s late", mode)
                << fast << variablesLate << true << true << 2 << both
                << (fast ? 5 * 120 + 4120 + 2120 + 120 + 2 * 2120
                         : 5 * 200 + 4200 + 2200 + 200 + 2 * 2200);
        }
    }
    void variablesEndOnTheUnitOnce() {
        QFETCH(bool, fast);
        QFETCH(Lateness, late);
        QFETCH(bool, ok);
        QFETCH(bool, rerun);
        QFETCH(int, clears);
        QFETCH(QList<QByteArray>, variables);
        QFETCH(int, elapsedMs);

        const DownloadPlan plan = twoVariables();
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        fake::Clock clock;
        ModelUnit unit(clock, late);
        DownloadOptions options;
        options.mode = fast ? AckMode::Fast : AckMode::Standard;
        int rerunLate = -1;
        QList<int> positions;
        DownloadCallbacks cb;
        cb.rerun = [&](int lateMs) { rerunLate = lateMs; };
        cb.progress = [&](int p) { positions << p; };
        const DownloadRunResult r = RunDownload(unit.link, clock, plan, cb, options);

        QCOMPARE(r.ok, ok);
        QVERIFY(!r.tooLate);
        QCOMPARE(r.rerun, rerun);
        QCOMPARE(rerunLate >= 0, rerun);
        QCOMPARE(unit.clears, clears);
        QCOMPARE(unit.variables, variables);
        QCOMPARE(int(clock.now), elapsedMs);
        // The bar moves as in any download and does not go back for the rerun.
        QCOMPARE(positions, (QList<int>{14, 28, 42, 56, 71, 85}));
        // Only ever the planned commands' bytes.
        for (const QByteArray& w : std::as_const(unit.link.writes)) {
            QVERIFY2(std::any_of(plan.commands.cbegin(), plan.commands.cend(),
                                 [&](const PlannedCommand& c) { return c.bytes == w; }),
                     w.constData());
        }
    }

    // A unit that is slower still when the variables go again: a variable goes
    // out twice in that pass too, and the download fails saying the unit answers
    // too late, rather than report success over a possible double.
    void unitTooLateEvenAtItsPaceFails() {
        const DownloadPlan plan = twoVariables();
        fake::Clock clock;
        ModelUnit unit(clock, [](const QByteArray& c, int clears) {
            if (!c.startsWith("AT+SET"))
                return 100;
            return clears < 2 ? 2100 : 5000;
        });
        const DownloadRunResult r = RunDownload(unit.link, clock, plan);
        QVERIFY(!r.ok);
        QVERIFY(r.tooLate);
        QVERIFY(r.rerun);
        QCOMPARE(r.failedIndex, 5);
        QCOMPARE(r.failedHead, QByteArray("AT+SET4X@"));
        QCOMPARE(r.sends, 2);
        QCOMPARE(r.lateMs, 5000);
        const QString text = DownloadFailureText(r, int(plan.commands.size()), "/dev/ttyUSB0");
        QCOMPARE(text,
                 QStringLiteral(
                     "下载失败！设备回复太慢：命令发出约 5000 毫秒后才有回复，超过了 2 秒的等待，"
                     "命令因此被重复发送。\n已从 AT+CLRVAR? 起按设备的速度重新下载变量，"
                     "但第 6/7 条命令 AT+SET4X@ 仍被发送了 2 次，设备上可能有重复的变量。\n"
                     "提示：请重启设备（第三步“重启设备”），重新进入配置模式后再下载；"
                     "若仍然如此，请检查设备是否正忙，以及串口连线和波特率。"));
    }

    // A send the unit refused took nothing, so sending the variable again is no
    // repeat: no second pass.
    void refusedSendIsNoRepeat() {
        const DownloadPlan plan = twoVariables();
        fake::Clock clock;
        fake::TimedLink link(clock);
        int sends = 0;
        link.unit = [&](int, const QByteArray& c) {
            const bool first = c.startsWith("AT+SET4X@1,3,0,") && sends++ == 0;
            return QList<Arrival>{{100, first ? QByteArray("ERROR\r\n") : QByteArray("OK\r\n")}};
        };
        const DownloadRunResult r = RunDownload(link, clock, plan);
        QVERIFY(r.ok);
        QVERIFY(!r.rerun);
        QCOMPARE(r.lateMs, 0);
        QCOMPARE(link.writes.size(), 8);
    }

    // End to end: the command-line download to the simulated unit answering
    // every command 2.1 s late, standard and fast. The unit ends holding each
    // variable once, and the download says it succeeded.
    void simulatedLateUnit_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("standard") << QStringList{};
        QTest::newRow("fast") << QStringList{QStringLiteral("--fast")};
    }
    void simulatedLateUnit() {
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        QVERIFY(!project.isEmpty());
        DtuSim sim;
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                            QStringLiteral("2100")}),
                 QString());
        const Run r = cli(
            QStringList{QStringLiteral("download"), project, QStringLiteral("--port"), sim.path} +
                extra,
            120000);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("下载成功！")), qPrintable(r.out + r.err));
        QVERIFY(sim.stop());
        const QJsonArray held =
            sim.record().value("config").toObject().value("variables").toArray();
        QStringList names;
        for (const QJsonValue& v : held)
            names << v.toObject().value("name").toString();
        QCOMPARE(names, (QStringList{QStringLiteral("T1"), QStringLiteral("M5")}));
    }
};

QTEST_GUILESS_MAIN(TestLateUnit)
#include "tst_late_unit.moc"
