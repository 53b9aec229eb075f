// The acknowledged exchange and the one-shot query against a scripted link and a
// fake clock: every case runs instantly.

#include "TestMode.h"

#include "FakeUnit.h"
#include "device/Exchange.h"

#include <QtTest>

namespace {

// Milliseconds on a clock that moves only when the exchange waits.
using FakeClock = fake::Clock;

using fake::Arrival;
using fake::Script;
// A unit on a line: each send is answered by the next entry of the script, its
// bytes arriving at the given milliseconds after the send.
using ScriptedLink = fake::TimedLink;

// The text is arbitrary for these tests: the fake link answers by the order of the sends and not
// by what is sent.
const QByteArray Command = QByteArrayLiteral("AT+HEARTIME@8\r\n");
const QByteArray ConfigMarker = exchange::EnterConfigMarker;

} // namespace

// Each test gives the link a script whose first entry answers the first send, the second entry the
// second, and so on. The fake clock moves when the code under test waits, so the elapsed time
// shows exactly how many polls were made. An attempt has ten polls of 200 ms, and a command is
// sent at most three times.
class TestExchange : public QObject {
    Q_OBJECT
private slots:
    // The expected times are multiples of 200 because bytes are noticed at the end of a poll: an
    // answer arriving after 50 ms is seen at 200.
    void exchange_data() {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("watchError");
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("elapsedMs");

        const QByteArray ok = exchange::OkMarker;
        // An entry without arrivals is a send that gets no answer at all.
        const QList<Arrival> silent;
        const QList<Arrival> error = {{100, "ERROR\r\n"}};

        QTest::newRow("OK at the first poll")
            << ok << true << Script{{{50, "OK\r\n"}}} << true << 1 << 200;
        // The parts arrive at 150 and 350 ms and are read by the polls at 200 and 400. Neither
        // part holds the marker, so the reply has to be gathered over the polls before it is
        // searched.
        QTest::newRow("OK split across two polls")
            << ok << true << Script{{{150, "\r\nO"}, {350, "K\r\n"}}} << true << 1 << 400;
        // The marker is searched as plain bytes, without regard to word limits, so the "OK" within
        // "BOOKED" acknowledges the command.
        QTest::newRow("OK inside a longer word")
            << ok << true << Script{{{100, "BOOKED"}}} << true << 1 << 200;
        // An ERROR ends its attempt at the poll that sees it, at 200 ms, and not after the full
        // two seconds. The resend goes out then, and its answer is seen at 400.
        QTest::newRow("ERROR ends the attempt, the resend is acknowledged")
            << ok << true << Script{error, {{100, "OK\r\n"}}} << true << 2 << 400;
        QTest::newRow("ERROR three times")
            << ok << true << Script{error, error, error} << false << 3 << 600;
        // When the first send brings both words in one poll, the marker wins. After an unanswered
        // send the same pair fails the command, as lateAnswers_data shows.
        QTest::newRow("ERROR and OK together")
            << ok << true << Script{{{100, "ERROR\r\nOK\r\n"}}} << true << 1 << 200;
        // With the watch off an ERROR is ordinary text, so each attempt uses all its polls: 3 x 10
        // x 200 = 6000 ms.
        QTest::newRow("ERROR not watched: all ten polls")
            << ok << false << Script{error, error, error} << false << 3 << 6000;
        QTest::newRow("config marker ignores a plain OK and ERROR")
            << ConfigMarker << false
            << Script{{{100, "OK\r\n"}, {300, "ERROR\r\n"}}, {{100, "OK\r\n"}}, {{100, "OK\r\n"}}}
            << false << 3 << 6000;
        QTest::newRow("config marker across polls")
            << ConfigMarker << false
            << Script{{{100, "4G DTU Enter Con"}, {300, "fig Mode OK\r\n"}}} << true << 1 << 400;
        QTest::newRow("silent unit")
            << ok << true << Script{silent, silent, silent} << false << 3 << 6000;
        // The length is passed explicitly because a literal given alone would end at its first
        // zero byte and leave an empty array.
        QTest::newRow("leading zero bytes of a chunk skipped")
            << ok << true << Script{{{100, QByteArray("\0\0\0OK", 5)}}} << true << 1 << 200;
        // The zeros must neither end the gathered reply nor come between its parts, or the "O" and
        // the "K" around them would not join into the marker.
        QTest::newRow("a chunk of zeros alone adds nothing")
            << ok << true << Script{{{100, "O"}, {300, QByteArray(4, '\0')}, {500, "K"}}} << true
            << 1 << 600;
        // Here the zero stands behind text, so the chunk is cut to "xx" and the marker after it is
        // lost. Just the zeros at the start of a chunk are skipped.
        QTest::newRow("bytes behind an inner zero dropped")
            << ok << true << Script{{{100, QByteArray("xx\0OK", 5)}}, silent, silent} << false << 3
            << 6000;
        // The first poll takes 100 bytes and the second the other 52, marker included. What a poll
        // does not take must stay in the link for the next one.
        QTest::newRow("at most 100 bytes a poll")
            << ok << true << Script{{{100, QByteArray(150, 'x') + "OK"}}} << true << 1 << 400;
        // Ten polls of 100 bytes take exactly these 1000 bytes, so the marker is complete at the
        // end of the last poll. The reply must still be searched then, before a resend.
        QTest::newRow("marker in the last of ten full polls")
            << ok << true << Script{{{100, QByteArray(998, 'x') + "OK"}}} << true << 1 << 2000;
    }
    void exchange() {
        QFETCH(QByteArray, marker);
        QFETCH(bool, watchError);
        QFETCH(Script, script);
        QFETCH(bool, acknowledged);
        QFETCH(int, sends);
        QFETCH(int, elapsedMs);

        FakeClock clock;
        ScriptedLink link(clock, script);
        const ExchangeResult r = ExchangeCommand(link, clock, Command, marker, watchError);
        QCOMPARE(r.acknowledged, acknowledged);
        QCOMPARE(r.sends, sends);
        QCOMPARE(int(clock.now), elapsedMs);
        QVERIFY(!r.linkLost);
        // Every attempt purges, then sends the whole command again.
        QCOMPARE(link.purges, sends);
        QCOMPARE(link.writes, QList<QByteArray>(sends, Command));
        // The false in each pair says that the wait did not ask for the window to be kept live, in
        // contrast to the restart query further down.
        for (const auto& w : clock.waits)
            QCOMPARE(w, std::make_pair(exchange::PollWaitMs, false));
    }

    // A unit that answers a little over 2 s late answers each send during the
    // next attempt: the answers still owed to a command's sends are waited for
    // before it returns, and an "ERROR" among them fails it.
    void lateAnswers_data() {
        // Owed counts the sends still unanswered when the marker was found, and collected counts
        // the answers that came in for them afterwards. The two differ when the unit stays silent.
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("owed");
        QTest::addColumn<int>("collected");
        QTest::addColumn<bool>("owedError");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QByteArray>("lastReply");

        const QList<Arrival> silent;
        // The first answer comes at 2100, after the resend at 2000, and is seen at 2200. Two sends
        // against one answer leave one owed; it arrives at 4100 and is seen at 4200.
        QTest::newRow("answer owed to the resend collected")
            << Script{{{2100, "OK\r\n"}}, {{2100, "OK\r\n"}}} << true << 2 << 1 << 1 << false
            << 4200 << QByteArray("OK\r\nOK\r\n");
        QTest::newRow("ERROR owed to the resend fails the command")
            << Script{{{2100, "OK\r\n"}}, {{2100, "ERROR\r\n"}}} << false << 2 << 1 << 1 << true
            << 4200 << QByteArray("OK\r\nERROR\r\n");
        // "ER" arrives at 2190 and is read together with the first OK at 2200; the rest follows at
        // 2300. The search has to join both parts, or the ERROR would be missed.
        QTest::newRow("owed ERROR split across polls")
            << Script{{{2100, "OK\r\n"}}, {{190, "ER"}, {300, "ROR\r\n"}}} << false << 2 << 1 << 1
            << true << 2400 << QByteArray("OK\r\nERROR\r\n");
        // Both answers are in by the poll at 2200, so nothing is owed, yet the ERROR still fails
        // the command. There is no third send: the marker has already ended the attempts.
        QTest::newRow("ERROR beside the marker after a silent send")
            << Script{{{2100, "ERROR\r\n"}}, {{150, "OK\r\n"}}} << false << 2 << 0 << 0 << true
            << 2200 << QByteArray("ERROR\r\nOK\r\n");
        QTest::newRow("both answers in one poll")
            << Script{{{2100, "OK\r\n"}}, {{150, "OK\r\n"}}} << true << 2 << 0 << 0 << false << 2200
            << QByteArray("OK\r\nOK\r\n");
        // Waiting for the missing answer stops after 2000 ms, at 4200. Its absence does not undo
        // the acknowledgement.
        QTest::newRow("owed answer never comes: one per-send wait")
            << Script{{{2100, "OK\r\n"}}, silent} << true << 2 << 1 << 0 << false << 4200
            << QByteArray("OK\r\n");
        // The sends go out at 0, 2000 and 4000. The first answer is seen at 4200 with two still
        // owed; they arrive at 6100 and 8100, the last one seen at 8200.
        QTest::newRow("third send: two answers owed")
            << Script{{{4100, "OK\r\n"}}, {{4100, "OK\r\n"}}, {{4100, "OK\r\n"}}} << true << 3 << 2
            << 2 << false << 8200 << QByteArray("OK\r\nOK\r\nOK\r\n");
        // The ERROR settles the first send, so the OK can belong to the second one alone. The last
        // reply holds the second attempt's bytes without the earlier ERROR.
        QTest::newRow("an answered ERROR owes nothing")
            << Script{{{100, "ERROR\r\n"}}, {{100, "OK\r\n"}}} << true << 2 << 0 << 0 << false
            << 400 << QByteArray("OK\r\n");
    }
    void lateAnswers() {
        QFETCH(Script, script);
        QFETCH(bool, acknowledged);
        QFETCH(int, sends);
        QFETCH(int, owed);
        QFETCH(int, collected);
        QFETCH(bool, owedError);
        QFETCH(int, elapsedMs);
        QFETCH(QByteArray, lastReply);

        FakeClock clock;
        ScriptedLink link(clock, script);
        const ExchangeResult r = ExchangeCommand(link, clock, Command, exchange::OkMarker, true);
        QCOMPARE(r.acknowledged, acknowledged);
        QCOMPARE(r.sends, sends);
        QCOMPARE(r.owedAnswers, owed);
        QCOMPARE(r.collectedAnswers, collected);
        QCOMPARE(r.owedError, owedError);
        QCOMPARE(int(clock.now), elapsedMs);
        QCOMPARE(r.lastReply, lastReply);
        QVERIFY(!r.linkLost);
        // Collecting never purges or sends.
        QCOMPARE(link.purges, sends);
        QCOMPARE(link.writes.size(), sends);
    }

    // The case seen on a real line: every answer 2.1 s late and the second
    // command refused. The answer owed to the first command's resend must not
    // acknowledge the second one.
    void lateUnitRefusalIsNotTakenForAcknowledgement() {
        FakeClock clock;
        const QList<Arrival> ok = {{2100, "OK\r\n"}};
        const QList<Arrival> error = {{2100, "ERROR\r\n"}};
        // The entries are used up across both commands: the first two answer the sends of the
        // first command, the last three those of the second.
        ScriptedLink link(clock, {ok, ok, error, error, error});
        const ExchangeResult first =
            ExchangeCommand(link, clock, Command, exchange::OkMarker, true);
        QVERIFY(first.acknowledged);
        // Returning at 2200, when the first OK was seen, would leave the one due at 4100 to land
        // in the second command's first attempt and acknowledge it.
        QCOMPARE(int(clock.now), 4200);
        const ExchangeResult second =
            ExchangeCommand(link, clock, "AT+DTUID@x\r\n", exchange::OkMarker, true);
        QVERIFY(!second.acknowledged);
        QCOMPARE(second.sends, 3);
        // The second command goes out at 4200 and its ERROR arrives at 6300, after the resend at
        // 6200. The poll at 6400 sees it and ends that attempt early, hence a gap of 200 ms before
        // the third send and not 2000.
        QCOMPARE(link.writeTimes, (QList<quint32>{0, 2000, 4200, 6200, 6400}));
    }

    // End is the offset just behind the last answer counted, or 0 when there is none: in
    // "\r\nOK\r\n" the marker starts at 2 and ends at 4.
    void countAnswers_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("watchError");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("end");
        QTest::newRow("nothing") << QByteArray("\r\n") << true << 0 << false << 0;
        QTest::newRow("one OK") << QByteArray("\r\nOK\r\n") << true << 1 << false << 4;
        QTest::newRow("OK and ERROR") << QByteArray("OK\r\nERROR\r\nx") << true << 2 << true << 9;
        // Without the watch the ERROR is neither counted nor reported, and the end lies behind the
        // OK at offset 6.
        QTest::newRow("ERROR unwatched") << QByteArray("ERROR OK") << false << 1 << false << 8;
        // The single "O" lies behind the end offset 4 and stays uncounted, so a "K" arriving later
        // can still complete it.
        QTest::newRow("two OK, partial third") << QByteArray("OKOKO") << true << 2 << false << 4;
    }
    void countAnswers() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, watchError);
        QFETCH(int, answers);
        QFETCH(bool, error);
        QFETCH(int, end);
        const AnswerCount c = CountAnswers(reply, exchange::OkMarker, watchError);
        QCOMPARE(c.answers, answers);
        QCOMPARE(c.error, error);
        QCOMPARE(int(c.end), end);
    }

    void silentUnitGetsThreeSendsTwoSecondsApart() {
        FakeClock clock;
        // An empty script leaves all sends unanswered.
        ScriptedLink link(clock, {});
        const ExchangeResult r = ExchangeCommand(link, clock, Command, exchange::OkMarker, true);
        QVERIFY(!r.acknowledged);
        QCOMPARE(link.writeTimes, (QList<quint32>{0, 2000, 4000}));
        // Three attempts of ten polls, with no further wait: without an acknowledgement there are
        // no owed answers to collect.
        QCOMPARE(clock.waits.size(), 30);
    }

    void bytesBeforeTheCommandArePurged() {
        FakeClock clock;
        ScriptedLink link(clock, {});
        // These bytes lie in the link before the call. If they were not purged before the first
        // send, they would acknowledge a command that the unit never answered.
        link.arriveNow("OK\r\n"); // a late answer to an earlier command
        const ExchangeResult r = ExchangeCommand(link, clock, Command, exchange::OkMarker, true);
        QVERIFY(!r.acknowledged);
        QCOMPARE(r.sends, 3);
    }

    void lostLinkEndsTheExchange_data() {
        QTest::addColumn<bool>("activeAtStart");
        QTest::addColumn<int>("lostAtMs");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("elapsedMs");
        // The -1 means that the link is not lost at a set time; in this row it is closed from the
        // start, so nothing is sent and no time passes.
        QTest::newRow("closed before the send") << false << -1 << 0 << 0;
        // The loss at 500 ms is noticed when the running poll ends at 600, and it ends the whole
        // exchange instead of leading to a resend.
        QTest::newRow("lost during the first attempt") << true << 500 << 1 << 600;
        // The third send goes out at 4000, so the loss at 4100 is noticed after its first poll, at
        // 4200.
        QTest::newRow("lost during the third attempt") << true << 4100 << 3 << 4200;
    }
    void lostLinkEndsTheExchange() {
        QFETCH(bool, activeAtStart);
        QFETCH(int, lostAtMs);
        QFETCH(int, sends);
        QFETCH(int, elapsedMs);
        FakeClock clock;
        ScriptedLink link(clock, {});
        link.active = activeAtStart;
        link.lostAtMs = lostAtMs;
        const ExchangeResult r = ExchangeCommand(link, clock, Command, exchange::OkMarker, true);
        QVERIFY(!r.acknowledged);
        QVERIFY(r.linkLost);
        QCOMPARE(r.sends, sends);
        QCOMPARE(int(clock.now), elapsedMs);
    }

    void query_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("serviceWindow");
        QTest::addColumn<QList<Arrival>>("answer");
        QTest::addColumn<QByteArray>("shown");

        const QByteArray info = exchange::InfoCommand;
        // 300 bytes are three times what a poll of the acknowledged exchange takes, which shows
        // that a query is not held to that limit.
        const QByteArray text300 = QByteArray(298, 'i') + "\r\n";
        QByteArray text1200;
        // The letters change from byte to byte, so a cut at the wrong end shows: the last 1000
        // bytes would begin with "s" and not with "a".
        for (int i = 0; i < 1200; ++i)
            text1200 += char('a' + i % 26);

        QTest::newRow("300 bytes shown whole")
            << info << 1000 << false << QList<Arrival>{{300, text300}} << text300;
        QTest::newRow("1200 bytes cut at 1000")
            << info << 1000 << false << QList<Arrival>{{300, text1200}} << text1200.left(1000);
        // A zero at the start ends the shown text at once. The acknowledged exchange differs here,
        // as it skips zeros at the start of a chunk.
        QTest::newRow("an answer starting with a zero shows nothing")
            << info << 1000 << false << QList<Arrival>{{100, QByteArray("\0+MINFO", 7)}}
            << QByteArray();
        QTest::newRow("up to the first zero")
            << exchange::SignalCommand << 1000 << false
            << QList<Arrival>{{100, QByteArray("+CSQ: 26\0junk", 13)}} << QByteArray("+CSQ: 26");
        // The link is read after the wait of 1000 ms, so bytes arriving at 1100 are not part of
        // the result.
        QTest::newRow("bytes after the wait are not read")
            << info << 1000 << false << QList<Arrival>{{400, "early "}, {1100, "late"}}
            << QByteArray("early ");
        QTest::newRow("restart waits 500 ms with the window live")
            << exchange::RebootCommand << 500 << true << QList<Arrival>{{200, "OK\r\n"}}
            << QByteArray("OK\r\n");
        QTest::newRow("silent unit") << info << 1000 << false << QList<Arrival>{} << QByteArray();
    }
    void query() {
        QFETCH(QByteArray, command);
        QFETCH(int, waitMs);
        QFETCH(bool, serviceWindow);
        QFETCH(QList<Arrival>, answer);
        QFETCH(QByteArray, shown);

        FakeClock clock;
        ScriptedLink link(clock, {answer});
        // Old bytes are placed in the link before each query. They must not appear in the shown
        // text, so the purge has to come before the send.
        link.arriveNow("stale OK\r\n");
        QCOMPARE(QueryDevice(link, clock, command, waitMs, serviceWindow), shown);
        QCOMPARE(link.writes, QList<QByteArray>{command});
        QCOMPARE(link.purges, 1);
        // A query makes one wait of the full length and is not polled, so an early answer does not
        // shorten it. The flag has to reach the wait unchanged.
        QCOMPARE(clock.waits, (QList<std::pair<int, bool>>{{waitMs, serviceWindow}}));
    }

    void queryOnAClosedPortSendsNothing() {
        FakeClock clock;
        // The script holds an answer, so an empty result comes from the closed port and not from a
        // silent unit.
        ScriptedLink link(clock, {{{10, "OK"}}});
        link.active = false;
        QCOMPARE(QueryDevice(link, clock, exchange::InfoCommand, 1000, false), QByteArray());
        QVERIFY(link.writes.isEmpty());
        // The port is checked before the wait as well as before the send, so a query on a closed
        // port returns without delay.
        QVERIFY(clock.waits.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
