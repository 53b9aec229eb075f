// The fast acknowledgement and its fallback against scripted units on a fake
// clock (instant to run), and one download end to end through the serial link to
// the simulated unit, whose received bytes must be those of the standard download.

#include "DtuSim.h"
#include "FakeUnit.h"
#include "device/DownloadRun.h"
#include "device/FastExchange.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QtTest>
#include <functional>

namespace {

using FakeClock = fake::Clock;

using fake::Arrival;
using fake::Script;
using fake::TimedLink;

const QByteArray Command = QByteArrayLiteral("AT+HEARTIME@8\r\n");
const QByteArray Ok = exchange::OkMarker;

DownloadPlan tcpPlan(int varCount) {
    DeviceSettings s;
    s.Protocol = ProtocolTCP;
    setFieldBytes(s.TcpBlock, tcp::AddrTCP, "10.0.0.5");
    setFieldBytes(s.TcpBlock, tcp::PortTCP, "502");
    setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "00");
    setFieldBytes(s.TcpBlock, tcp::HartTCP, "hb");
    setFieldBytes(s.TcpBlock, tcp::HartStepTCP, "60");
    VarTable t;
    for (int i = 0; i < varCount; ++i) {
        t[i].setRegType(3);
        t[i].setDataType(5);
        t[i].setPlcAddr(1);
        t[i].setAddr(quint16(100 + i));
        t[i].setAli32Bit(1);
        t[i].setDecimal(2);
        t[i].setVarName("T" + QByteArray::number(i));
    }
    t.VarCount = quint16(varCount);
    return PlanDownload(t, s, PlcSideValues{});
}

// What the unit receives for tcpPlan(2), written out by hand.
const QByteArray TcpTwoVarsWire = "AT+CLRVAR?\r\n"
                                  "AT+DSCADDRV2@tcp,10.0.0.5,502,00,hb,60,2\r\n"
                                  "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n"
                                  "AT+HEARTIME@8\r\n"
                                  "AT+SET4X@1,3,100,1,4,T0,1,2\r\n"
                                  "AT+SET4X@1,3,101,1,4,T1,1,2\r\n";

} // namespace

class TestFastExchange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void exchange_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("elapsedMs");

        const QList<Arrival> error = {{20, "ERROR\r\n"}};
        // Decided at the poll that completes the line, then 20 ms of quiet.
        QTest::newRow("complete line") << Script{{{20, "\r\nOK\r\n"}}} << true << 1 << 40;
        QTest::newRow("OK waits for its line end")
            << Script{{{20, "OK"}, {300, "\r\n"}}} << true << 1 << 320;
        QTest::newRow("OK inside a longer word, line complete")
            << Script{{{20, "BOOKED\r\n"}}} << true << 1 << 40;
        QTest::newRow("OK whose line never ends: taken when the send's time runs out")
            << Script{{{20, "\r\nOK"}}} << true << 1 << 2000;
        QTest::newRow("tail inside the window is read before deciding")
            << Script{{{20, "OK\r\n"}, {35, "+INFO 1\r\n"}}} << true << 1 << 56;
        QTest::newRow("ERROR inside the window fails the attempt")
            << Script{{{20, "OK\r\n"}, {30, "ERROR\r\n"}}, {{20, "OK\r\n"}}} << true << 2 << 90;
        QTest::newRow("ERROR and OK on one line acknowledge")
            << Script{{{20, "ERROR OK\r\n"}}} << true << 1 << 40;
        QTest::newRow("ERROR ends the attempt; the resend is acknowledged")
            << Script{error, {{20, "OK\r\n"}}} << true << 2 << 80;
        QTest::newRow("ERROR three times") << Script{error, error, error} << false << 3 << 120;
        QTest::newRow("silent unit: three sends of 2 s") << Script{} << false << 3 << 6000;
        QTest::newRow("zero bytes before the answer")
            << Script{{{20, QByteArray("\0\0OK\r\n", 6)}}} << true << 1 << 40;
    }
    void exchange() {
        QFETCH(Script, script);
        QFETCH(bool, acknowledged);
        QFETCH(int, sends);
        QFETCH(int, elapsedMs);
        FakeClock clock;
        TimedLink link(clock, script);
        const FastExchangeResult r = FastExchangeCommand(link, clock, Command, Ok, true);
        QCOMPARE(r.acknowledged, acknowledged);
        QCOMPARE(r.sends, sends);
        QCOMPARE(int(clock.now), elapsedMs);
        QCOMPARE(link.writes, QList<QByteArray>(sends, Command));
        for (const auto& [ms, serviceWindow] : clock.waits) {
            QVERIFY(ms <= 2);
            QVERIFY(!serviceWindow);
        }
    }

    void settleWindowIsConfigurable_data() {
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<int>("elapsedMs");
        QTest::newRow("5 ms") << 5 << 25;
        QTest::newRow("200 ms") << 200 << 220;
        QTest::newRow("below 5 is 5") << 1 << 25;
        QTest::newRow("above 200 is 200") << 1000 << 220;
    }
    void settleWindowIsConfigurable() {
        QFETCH(int, settleMs);
        QFETCH(int, elapsedMs);
        FakeClock clock;
        TimedLink link(clock, Script{{{20, "OK\r\n"}}});
        QVERIFY(FastExchangeCommand(link, clock, Command, Ok, true, settleMs).acknowledged);
        QCOMPARE(int(clock.now), elapsedMs);
    }

    // A unit that repeats its answer a little later: the repeat falls inside the
    // first command's window and cannot acknowledge the next, which is refused.
    void tailDoesNotAcknowledgeTheNextCommand() {
        FakeClock clock;
        TimedLink link(clock);
        link.unit = [](int send, const QByteArray&) {
            if (send == 0) {
                return QList<Arrival>{{20, "OK\r\n"}, {32, "OK\r\n"}};
            }
            return QList<Arrival>{{20, "ERROR\r\n"}};
        };
        QVERIFY(FastExchangeCommand(link, clock, Command, Ok, true).acknowledged);
        const FastExchangeResult next =
            FastExchangeCommand(link, clock, QByteArrayLiteral("AT+CLRVAR?\r\n"), Ok, true);
        QVERIFY(!next.acknowledged);
        QCOMPARE(next.sends, 3);
        QCOMPARE(next.lastReply, QByteArray("ERROR\r\n"));
    }

    // A unit that answers a little over 2 s late: the late answer to the first
    // send arrives during the second. The answer still owed to the second send
    // is waited for; its "ERROR" fails the attempt, its "OK" is dropped. The
    // unit's lateness varies a little, so the owed answer may come later than
    // 2 s after the first: it is still waited for.
    void lateAnswersArePairedWithTheirSends_data() {
        QTest::addColumn<int>("secondLateMs");
        QTest::addColumn<QByteArray>("secondAnswer");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("elapsedMs");
        QTest::newRow("owed answer refused") << 2100 << QByteArray("ERROR\r\n") << false << 0 << -1;
        QTest::newRow("owed answer refused, 2.4 s after the first")
            << 2500 << QByteArray("ERROR\r\n") << false << 0 << -1;
        QTest::newRow("owed answer taken") << 2100 << QByteArray("OK\r\n") << true << 1 << 4120;
        // Never comes: waited for until its due time (4100) and the margin; the
        // line has long been quiet by then.
        QTest::newRow("owed answer never comes") << 0 << QByteArray() << true << 0 << 4600;
    }
    void lateAnswersArePairedWithTheirSends() {
        QFETCH(int, secondLateMs);
        QFETCH(QByteArray, secondAnswer);
        QFETCH(bool, acknowledged);
        QFETCH(int, dropped);
        QFETCH(int, elapsedMs);
        FakeClock clock;
        TimedLink link(clock);
        link.unit = [&](int send, const QByteArray&) {
            if (send == 0) {
                return QList<Arrival>{{2100, "OK\r\n"}};
            }
            if (secondAnswer.isEmpty()) {
                return QList<Arrival>{};
            }
            return QList<Arrival>{{secondLateMs, secondAnswer}};
        };
        const FastExchangeResult r = FastExchangeCommand(link, clock, Command, Ok, true);
        QCOMPARE(r.acknowledged, acknowledged);
        QCOMPARE(r.droppedAnswers, dropped);
        if (acknowledged) {
            // Send 2 at 2000; the owed answer, then the quiet window.
            QCOMPARE(r.sends, 2);
            QCOMPARE(int(clock.now), elapsedMs);
        }
    }

    void portLostDuringTheWait() {
        FakeClock clock;
        TimedLink link(clock);
        link.lostAtMs = 300;
        const FastExchangeResult r = FastExchangeCommand(link, clock, Command, Ok, true);
        QVERIFY(!r.acknowledged);
        QVERIFY(r.linkLost);
        QCOMPARE(r.sends, 1);
    }

    void enterConfigMarker() {
        FakeClock clock;
        TimedLink link(clock, Script{{{20, "OK\r\n"}, {40, "4G DTU Enter Config Mode OK\r\n"}}});
        const FastExchangeResult r = FastExchangeCommand(link, clock, exchange::EnterConfigCommand,
                                                         exchange::EnterConfigMarker, false);
        QVERIFY(r.acknowledged);
        QCOMPARE(int(clock.now), 60);
    }

    // A unit busy for 4.5 s after each answer ignores every fast send, which
    // come 2 s apart; the standard exchange behind them gets each command in.
    void busyUnitIsServedThroughTheFallback() {
        FakeClock clock;
        TimedLink link(clock);
        qint64 answerEnd = -1;
        link.unit = [&](int, const QByteArray&) {
            if (answerEnd >= 0 && qint64(clock.now) - answerEnd < 4500) {
                return QList<Arrival>{};
            }
            answerEnd = qint64(clock.now) + 30;
            return QList<Arrival>{{30, "OK\r\n"}};
        };
        const DownloadPlan plan = tcpPlan(0);
        QList<int> fellBack;
        QList<int> acknowledged;
        DownloadCallbacks cb;
        cb.fallback = [&](int index, const QByteArray& head, const QByteArray& reply) {
            QCOMPARE(head, plan.commands.at(index).head);
            QVERIFY(reply.isEmpty());
            fellBack << index;
        };
        cb.command = [&](int index, const QByteArray&, bool ack, const QByteArray&) {
            if (ack) {
                acknowledged << index;
            }
        };
        DownloadOptions options;
        options.mode = AckMode::Fast;
        const DownloadRunResult r = RunDownload(link, clock, plan, cb, options);
        QVERIFY(r.ok);
        QCOMPARE(r.fallbacks, 3);
        QCOMPARE(fellBack, (QList<int>{1, 2, 3}));
        QCOMPARE(acknowledged, (QList<int>{0, 1, 2, 3}));
        // The first command once; each other one three times fast and once more.
        QCOMPARE(link.writes.size(), 1 + 3 * 4);
        QCOMPARE(link.writes.mid(1, 4), QList<QByteArray>(4, plan.commands.at(1).bytes));
    }

    // Standard mode is the default and never polls faster than 200 ms.
    void standardStaysTheDefault() {
        FakeClock clock;
        TimedLink link(clock);
        link.unit = [](int, const QByteArray&) { return QList<Arrival>{{20, "OK\r\n"}}; };
        const DownloadPlan plan = tcpPlan(2);
        QVERIFY(RunDownload(link, clock, plan).ok);
        QCOMPARE(int(clock.now), 6 * 200);
        QCOMPARE(link.writes.join(), TcpTwoVarsWire);
    }

    void fastDownloadBytesThroughDtusim() {
        DtuSim sim;
        const QString why = sim.start(
            {QStringLiteral("--config-mode"), QStringLiteral("--baud"), QStringLiteral("9600")});
        QVERIFY2(why.isEmpty(), qPrintable(why));
        SerialLink link;
        link.setPortParams(sim.path + QStringLiteral(",9600,N,8,1"));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        RealWaiter waiter;
        DownloadOptions options;
        options.mode = AckMode::Fast;
        const DownloadRunResult r = RunDownload(link, waiter, tcpPlan(2), {}, options);
        QVERIFY(r.ok);
        QCOMPARE(r.fallbacks, 0);
        link.setActive(false);
        QVERIFY(sim.stop());
        QCOMPARE(QByteArray::fromHex(
                     sim.record().value(QStringLiteral("received")).toString().toLatin1()),
                 TcpTwoVarsWire);
        QCOMPARE(sim.record().value(QStringLiteral("commands")).toArray().size(), 6);
    }

    // The real unit's rhythm: dtusim ignores what comes sooner than 4.5 s after
    // its last answer, so the second command only gets in through the fallback.
    void readyAfterThroughDtusim() {
        DtuSim sim;
        const QString why = sim.start({QStringLiteral("--config-mode"),
                                       QStringLiteral("--ready-after"), QStringLiteral("4500")});
        QVERIFY2(why.isEmpty(), qPrintable(why));
        SerialLink link;
        link.setPortParams(sim.path + QStringLiteral(",9600,N,8,1"));
        QVERIFY2(link.setActive(true), qPrintable(link.errorString()));
        RealWaiter waiter;
        DownloadPlan plan = tcpPlan(0);
        plan.commands = {plan.commands.at(0), plan.commands.at(3)}; // clear, upload time
        DownloadOptions options;
        options.mode = AckMode::Fast;
        QList<int> fellBack;
        DownloadCallbacks cb;
        cb.fallback = [&](int index, const QByteArray&, const QByteArray&) { fellBack << index; };
        const DownloadRunResult r = RunDownload(link, waiter, plan, cb, options);
        link.setActive(false);
        QVERIFY(sim.stop());
        QVERIFY(r.ok);
        QCOMPARE(fellBack, QList<int>{1});
        // The unit took each command once: the ignored sends left nothing behind.
        const QJsonArray commands = sim.record().value(QStringLiteral("commands")).toArray();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(sim.record()
                     .value(QStringLiteral("config"))
                     .toObject()
                     .value(QStringLiteral("heartime")),
                 QJsonValue(QStringLiteral("8")));
    }
};

QTEST_GUILESS_MAIN(TestFastExchange)
#include "tst_fast_exchange.moc"
