// The download run against a scripted unit and a fake clock: what goes out, in
// which order, where it stops, and the bar positions it reports.

#include "TestMode.h"

#include "FakeUnit.h"
#include "device/DownloadRun.h"

#include <QtTest>
#include <functional>

namespace {

using ScriptedLink = fake::AnsweringLink;
using FakeClock = fake::Clock;

// One settings block serves all protocols: the client ID is there for MQTT and the registration
// text for TCP, and the remaining fields keep their defaults. The plan may come back refused, as
// it does for ProtocolNone, so callers check ok() where it matters.
DownloadPlan planFor(quint16 protocol, int varCount) {
    DeviceSettings s;
    s.Protocol = protocol;
    setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "C1");
    setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "00");
    return fake::planOfNumberedVars(s, varCount);
}

// The end is exclusive: from 0 to 7 gives the commands 0 to 6. It must not exceed the number of
// commands, because at() does not accept an index past the end.
QList<QByteArray> bytesOf(const DownloadPlan& plan, int from, int to) {
    QList<QByteArray> out;
    for (int i = from; i < to; ++i) {
        out << plan.commands.at(i).bytes;
    }
    return out;
}

} // namespace

// The tests take a plan from planFor, pass it to RunDownload with a fake link and clock, and look
// at the run from three sides: the bytes the link recorded, the calls the callbacks received and
// the fields of the result. The link's answer function decides what the unit replies to a command.
class TestDownloadRun : public QObject {
    Q_OBJECT
private slots:
    void allAcknowledged_data() {
        QTest::addColumn<quint16>("protocol");
        QTest::addColumn<int>("varCount");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("MQTT empty") << quint16(ProtocolMQTT) << 0 << QList<int>{20, 40, 60, 80};
        // The skipped identity command still moves the bar, right after command 2.
        QTest::newRow("TCP empty") << quint16(ProtocolTCP) << 0 << QList<int>{20, 40, 60, 80};
        // Five fixed commands and three variables make eight commands but seven moves, since
        // HEARTIME adds none. With a step of 125 the sum ends at 875, shown as 87.
        QTest::newRow("组态云 3 variables")
            << quint16(ProtocolZTY) << 3 << QList<int>{12, 25, 37, 50, 62, 75, 87};
    }
    void allAcknowledged() {
        QFETCH(quint16, protocol);
        QFETCH(int, varCount);
        QFETCH(QList<int>, positions);
        const DownloadPlan plan = planFor(protocol, varCount);
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        ScriptedLink link;
        FakeClock clock;
        QList<int> seen;
        QList<int> indices;
        DownloadCallbacks cb;
        cb.progress = [&](int p) { seen << p; };
        // A failed check inside the lambda leaves the lambda and not the test. Qt Test still
        // records the failure, and the index is then not added, so the count below falls short as
        // well.
        cb.command = [&](int i, const QByteArray& head, bool ack, const QByteArray& reply) {
            QVERIFY(ack);
            QCOMPARE(head, plan.commands.at(i).head);
            QVERIFY(reply.contains("OK"));
            indices << i;
        };
        const DownloadRunResult r = RunDownload(link, clock, plan, cb);
        QVERIFY(r.ok);
        // -1 means that no command failed; 0 would name the first command.
        QCOMPARE(r.failedIndex, -1);
        QCOMPARE(r.acknowledged, int(plan.commands.size()));
        QCOMPARE(link.written, bytesOf(plan, 0, int(plan.commands.size())));
        QCOMPARE(seen, positions);
        QCOMPARE(indices.size(), plan.commands.size());
        // One poll per command: the run itself adds no wait.
        QCOMPARE(clock.now, quint32(200 * plan.commands.size()));
    }

    void errorAtThirdVariableStopsThere() {
        const DownloadPlan plan = planFor(ProtocolMQTT, 5); // step 100
        ScriptedLink link;
        link.answer = [](const QByteArray& cmd) {
            // The commas on both sides tie the match to the whole name field, so a name such as
            // V20 would not be hit. Names count from V0, which makes V2 the third variable.
            return cmd.contains(",V2,") ? QByteArray("\r\nERROR\r\n") : QByteArray("\r\nOK\r\n");
        };
        FakeClock clock;
        QList<int> seen;
        QList<bool> acks;
        DownloadCallbacks cb;
        cb.progress = [&](int p) { seen << p; };
        cb.command = [&](int, const QByteArray&, bool ack, const QByteArray&) { acks << ack; };
        const DownloadRunResult r = RunDownload(link, clock, plan, cb);

        QVERIFY(!r.ok);
        const int third = 5 + 2; // five fixed commands, then V0 and V1
        QCOMPARE(r.failedIndex, third);
        QCOMPARE(r.failedHead, QByteArray("AT+SET4X@"));
        QCOMPARE(r.lastReply, QByteArray("\r\nERROR\r\n"));
        // The sends are those of the failing command alone. ERROR does not end the run at once:
        // the command is tried three times before it counts as failed.
        QCOMPARE(r.sends, 3);
        // The failed index counts from zero, so it equals the number of commands acknowledged
        // before it.
        QCOMPARE(r.acknowledged, third);
        QVERIFY(!r.linkLost);
        QList<QByteArray> expected = bytesOf(plan, 0, third);
        expected << plan.commands.at(third).bytes << plan.commands.at(third).bytes
                 << plan.commands.at(third).bytes;
        QCOMPARE(link.written, expected);
        // The step before the third variable was taken, none after.
        QCOMPARE(seen, (QList<int>{10, 20, 30, 40, 50, 60, 70}));
        // The count is kept in raw units, ten to one bar position: four moves in the fixed part
        // and one before each of V0, V1 and V2 give 7 x 100 = 700, shown as 70.
        QCOMPARE(r.progressCount, 700);
        // The callback comes once per command and not once per send: eight calls stand against ten
        // writes, and the last one reports the failure.
        QCOMPARE(acks.size(), third + 1);
        QVERIFY(!acks.last());
    }

    void silentUnitFailsTheFirstCommand() {
        const DownloadPlan plan = planFor(ProtocolTCP, 2);
        ScriptedLink link;
        // An empty answer stands for a unit that says nothing, so the command runs through its
        // full waiting time, unlike after an ERROR.
        link.answer = [](const QByteArray&) { return QByteArray(); };
        FakeClock clock;
        QList<int> seen;
        DownloadCallbacks cb;
        cb.progress = [&](int p) { seen << p; };
        const DownloadRunResult r = RunDownload(link, clock, plan, cb);
        QVERIFY(!r.ok);
        QCOMPARE(r.failedIndex, 0);
        QCOMPARE(r.failedHead, QByteArray("AT+CLRVAR?"));
        QCOMPARE(link.written, QList<QByteArray>(3, download::ClearCommand));
        // Three sends at 2000 ms each. No position is reported, because the first command moves
        // the bar after its acknowledgement and not before it.
        QCOMPARE(clock.now, quint32(6000));
        QVERIFY(seen.isEmpty());
    }

    void lostPortEndsTheRun() {
        const DownloadPlan plan = planFor(ProtocolMQTT, 2);
        ScriptedLink link;
        // The port closes with the second write, so the first command is acknowledged and the
        // second, at index 1, gets no reply. Two recorded writes prove that a lost link is not met
        // with a resend.
        link.closeAfterWrites = 2;
        FakeClock clock;
        // The callbacks are left out here, so a run must also work when nobody listens.
        const DownloadRunResult r = RunDownload(link, clock, plan);
        QVERIFY(!r.ok);
        QVERIFY(r.linkLost);
        QCOMPARE(r.failedIndex, 1);
        QCOMPARE(link.written.size(), 2);
    }

    void refusedPlanSendsNothing() {
        DownloadPlan plan = planFor(ProtocolNone, 2);
        QVERIFY(!plan.ok());
        ScriptedLink link;
        FakeClock clock;
        bool called = false;
        DownloadCallbacks cb;
        cb.progress = [&](int) { called = true; };
        cb.command = [&](int, const QByteArray&, bool, const QByteArray&) { called = true; };
        const DownloadRunResult r = RunDownload(link, clock, plan, cb);
        QVERIFY(!r.ok);
        // A refused plan leaves the failed index at -1, the same as a successful run. A caller has
        // to read ok to tell the two apart.
        QCOMPARE(r.failedIndex, -1);
        QVERIFY(link.written.isEmpty());
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestDownloadRun)
#include "tst_download_run.moc"
