// The device session against a scripted unit and a fake clock: the
// communication log of a download (order, outcomes, masked secrets, its bound),
// stopping a download, a silent query, and the failure messages.

#include "FakeUnit.h"
#include "device/DeviceSession.h"
#include "device/UnitDriver.h"
#include "text/GbkText.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

using Kind = CommLogEntry::Kind;

// Both secrets are set whatever the protocol, which decides the one that is sent. The tests rely
// on five fixed commands plus one per variable: varCount 1 gives 6 commands, 4 gives 9. For MQTT,
// the first three are AT+CLRVAR?, AT+DSCADDRV2@ with the password, and AT+DTUID@ with the client
// ID.
DownloadPlan planFor(quint16 protocol, int varCount) {
    DeviceSettings s;
    s.Protocol = protocol;
    setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "s3cret-pw");
    setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "C1");
    setFieldBytes(s.ZtyBlock, zty::DeviceIDZTY, "D7");
    setFieldBytes(s.ZtyBlock, zty::PswZTY, "key-1234");
    return fake::planOfNumberedVars(s, varCount);
}

// The log's entries as short lines: kind letter, then the bytes or the text.
QStringList digest(const CommLog& log) {
    QStringList out;
    for (const CommLogEntry& e : log.entries()) {
        // Bytes are taken as the log holds them, so a masked secret shows as stars here even
        // though the link received the real one.
        switch (e.kind) {
        case Kind::Begin:
            out << QStringLiteral("B ") + e.text;
            break;
        case Kind::Sent:
            // The attempt number is filled in before the bytes are appended, so a percent sign in
            // a command cannot be taken for a placeholder. S2 and S3 mark resends.
            out << QStringLiteral("S%1 ").arg(e.attempt) + QString::fromLatin1(e.bytes);
            break;
        case Kind::Received:
            out << QStringLiteral("R ") + QString::fromLatin1(e.bytes);
            break;
        case Kind::Dropped:
            out << QStringLiteral("D ") + QString::fromLatin1(e.bytes);
            break;
        case Kind::End:
            out << QStringLiteral("E ") + e.text;
            break;
        case Kind::Note:
            out << QStringLiteral("N ") + e.text;
            break;
        }
    }
    return out;
}

// Joins a session to the scripted link and the fake clock, so waits take no real time. The session
// holds pointers to both, so it is declared last and destroyed first. The log's clock captures
// this, so a Rig must stay where it was built.
struct Rig {
    Rig() {
        session.setLinkForTest(&link);
        session.setWaiterForTest(&clock);
        // The log reads the same clock that the session waits on, which makes the time stamps
        // predictable.
        session.log().setClock([this] { return qint64(clock.now); });
    }
    fake::AnsweringLink link;
    fake::Clock clock;
    DeviceSession session;
};

} // namespace

// Most tests give the link an answer function, run the session or RunUnit, and then compare three
// views: the link's written list (the real bytes), the log (what a user may see) and the returned
// result. Each builds its own Rig, so no session state passes between tests. The log's bounds and
// the text conversions are tested without a session.
class TestDeviceSession : public QObject {
    Q_OBJECT
public:
    // Switched on in the constructor, so it holds before the first slot runs.
    TestDeviceSession() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void downloadLogInOrderWithOutcomes() {
        Rig r;
        // The unit refuses the identity command every time.
        r.link.answer = [](const QByteArray& c) {
            return c.startsWith("AT+DTUID@") ? QByteArray("ERROR\r\n") : QByteArray("OK\r\n");
        };
        // One variable makes six commands. The third fails after three sends, and the download
        // ends there: commands 4 to 6 leave no Begin entry.
        const DownloadRunResult res = r.session.download(planFor(ProtocolMQTT, 1));
        QVERIFY(!res.ok);
        // Begin shows only the command's head, while Sent shows the whole line with the password
        // field masked. A refused send is followed by the next send under the same Begin, so each
        // command has one Begin and one End.
        QCOMPARE(digest(r.session.log()), (QStringList{
                                              "N 下载配置：共 6 条命令",
                                              "B [1/6] AT+CLRVAR?",
                                              "S1 AT+CLRVAR?\r\n",
                                              "R OK\r\n",
                                              "E 已确认",
                                              "B [2/6] AT+DSCADDRV2@",
                                              "S1 AT+DSCADDRV2@mqtt,,,,******,,,,,2,100\r\n",
                                              "R OK\r\n",
                                              "E 已确认",
                                              "B [3/6] AT+DTUID@",
                                              "S1 AT+DTUID@C1\r\n",
                                              "R ERROR\r\n",
                                              "S2 AT+DTUID@C1\r\n",
                                              "R ERROR\r\n",
                                              "S3 AT+DTUID@C1\r\n",
                                              "R ERROR\r\n",
                                              "E 设备回复 ERROR，3 次发送均未确认",
                                              "N 下载失败：第 3/6 条命令未确认",
                                          }));
        // The password went over the wire all the same.
        QVERIFY(r.link.written.at(1).contains(",s3cret-pw,"));
        // Every entry is stamped with the clock: the first answer after one poll.
        QCOMPARE(r.session.log().entries().at(3).ms, qint64(200));
    }

    // cloudCommand is the second command as the log must show it. The device ID D7 stays readable
    // there, also inside the three topic names, and only the secret is replaced.
    void secretsMaskedEverywhere_data() {
        QTest::addColumn<quint16>("protocol");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("cloudCommand");
        QTest::newRow("MQTT password") << quint16(ProtocolMQTT) << QByteArray("s3cret-pw")
                                       << QByteArray("AT+DSCADDRV2@mqtt,,,,******,,,,,2,100\r\n");
        QTest::newRow("组态云 device key")
            << quint16(ProtocolZTY) << QByteArray("key-1234")
            << QByteArray("AT+DSCADDRV2@mqtt,,,D7,******,20,sys/device/D7/write_variant,"
                          "sys/device/D7/variant_data,sys/device/D7/write_variant_reply,2,100\r\n");
    }
    void secretsMaskedEverywhere() {
        QFETCH(quint16, protocol);
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, cloudCommand);
        Rig r;
        // A unit that echoes what it hears must not bring the secret back in.
        r.link.answer = [](const QByteArray& c) { return c + "OK\r\n"; };
        // The echo ends in OK, so each command still counts as acknowledged and the run succeeds.
        QVERIFY(r.session.download(planFor(protocol, 0)).ok);
        // Entry 0 is the opening note, 1 to 4 are the first command's Begin, Sent, Received and
        // End, and 5 is the second command's Begin. That puts its Sent at 6.
        const CommLogEntry& sent = r.session.log().entries().at(6);
        QCOMPARE(sent.kind, Kind::Sent);
        QCOMPARE(sent.bytes, cloudCommand);
        const QString shown = r.session.log().toText(true);
        QVERIFY(!shown.contains(QString::fromLatin1(secret)));
        // The hex form would give the secret away just as well: key-1234 would read 6B 65 79 2D 31
        // 32 33 34.
        QVERIFY(!shown.contains(QString::fromLatin1(secret.toHex(' ').toUpper())));
        // The stars prove that the command is in the text at all. Without this check, an empty log
        // would pass the two above.
        QVERIFY(shown.contains(QStringLiteral("******")));
        // Masking must not reach the link, because the unit needs the real secret.
        QVERIFY(r.link.written.at(1).contains("," + secret + ","));
    }

    void readableText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("hex");
        QTest::newRow("CR LF") << QByteArray("OK\r\n") << "OK\\r\\n"
                               << "4F 4B 0D 0A";
        // The length is given because a QByteArray made from a plain C string would end at the
        // first zero and be empty.
        QTest::newRow("zero bytes") << QByteArray("\0\0OK", 4) << "\\0\\0OK"
                                    << "00 00 4F 4B";
        // The two Chinese characters take two bytes each and are decoded, not escaped. Only the
        // carriage return becomes an escape.
        QTest::newRow("GBK") << gbk::encode(QStringLiteral("温度\r")) << "温度\\r"
                             << "CE C2 B6 C8 0D";
        // A control character without a short escape is shown as \x and two hex digits. A real
        // backslash is doubled, so it cannot be mistaken for the start of an escape.
        QTest::newRow("other controls") << QByteArray("\x1b\t\\") << "\\x1b\\t\\\\"
                                        << "1B 09 5C";
    }
    void readableText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readable);
        QFETCH(QString, hex);
        QCOMPARE(CommLog::readable(bytes), readable);
        QCOMPARE(CommLog::hex(bytes), hex);
    }

    void logIsBounded() {
        CommLog log;
        log.setClock([] { return qint64(0); });
        log.setMaxEntries(10);
        // Of 25 notes the first 15 are pushed out, which leaves 16 to 25. The text form then opens
        // with a line that gives the number dropped.
        for (int i = 1; i <= 25; ++i) {
            log.note(QString::number(i));
        }
        QCOMPARE(int(log.entries().size()), 10);
        QCOMPARE(log.droppedEntries(), qint64(15));
        QCOMPARE(log.entries().front().text, QStringLiteral("16"));
        QCOMPARE(log.entries().back().text, QStringLiteral("25"));
        QVERIFY(log.toText(false).startsWith(QStringLiteral("（较早的 15 条记录已丢弃）\n")));
        log.clear();
        QVERIFY(log.entries().empty());

        // Bytes count too: large reads push out the oldest.
        log.setMaxEntries(1000);
        log.setMaxBytes(2500);
        // Two reads make 2000 bytes and fit; each further one would make 3000, above 2500, so the
        // oldest goes. After five, the reads of d and e remain. The dropped count is then 3 and
        // not 18, so the earlier 15 were not carried past the clear.
        for (int i = 0; i < 5; ++i) {
            log.received(QByteArray(1000, char('a' + i)));
        }
        QCOMPARE(int(log.entries().size()), 2);
        QCOMPARE(log.bytesHeld(), qint64(2000));
        QCOMPARE(log.entries().front().bytes, QByteArray(1000, 'd'));
        QCOMPARE(log.droppedEntries(), qint64(3));
    }

    void lateBytesShownAsDropped() {
        Rig r;
        r.session.beginCommand();
        // The script answers any write, so the direct write further down leaves a full reply lying
        // unread before the session sends anything.
        r.link.answer = [](const QByteArray&) {
            return QByteArray("4G DTU Enter Config Mode OK\r\n");
        };
        // Something arrived before the command: purged, but seen in the log.
        r.link.Write("x");
        // Removes what was logged so far, so the digest starts with the entries of enterConfig.
        r.session.log().clear();
        QVERIFY(r.session.enterConfig().acknowledged);
        // Only the first three entries matter: the old bytes are dropped after Begin and before
        // the first send. They therefore cannot be taken for the answer to +++++.
        QCOMPARE(digest(r.session.log()).mid(0, 3),
                 (QStringList{"B 进入配置", "D 4G DTU Enter Config Mode OK\r\n", "S1 +++++\n"}));
    }

    void cancelAfterTheThirdCommand() {
        Rig r;
        const DownloadPlan plan = planFor(ProtocolMQTT, 4);
        int done = 0;
        // The callback runs inside download() after a command is acknowledged. Cancelling from
        // there needs no second thread and takes effect before the fourth command is sent.
        const DownloadRunResult res = r.session.download(plan, {}, [&](int n, int total) {
            QCOMPARE(total, 9);
            done = n;
            if (n == 3) {
                r.session.requestCancel();
            }
        });
        QVERIFY(res.cancelled);
        QVERIFY(!res.ok);
        QCOMPARE(res.acknowledged, 3);
        QCOMPARE(done, 3);
        // The link saw exactly the first three commands, once each, and nothing was sent to wind
        // up the run.
        QCOMPARE(r.link.written, (QList<QByteArray>{plan.commands[0].bytes, plan.commands[1].bytes,
                                                    plan.commands[2].bytes}));
        // The rest is worked out from the total passed in: 9 - 3 = 6 commands not sent.
        QCOMPARE(DownloadStoppedText(res, 9),
                 QStringLiteral("下载已停止！\n已确认 3/9 条命令，其余 6 条未发送。\n"
                                "设备保留已确认的设置（包括已清除的变量），请重新下载完整配置。"));
        // A new download starts afresh.
        r.link.written.clear();
        // The earlier cancel request must not carry over, so the same plan now goes through to its
        // ninth command.
        QVERIFY(r.session.download(plan).ok);
        QCOMPARE(r.link.written.size(), 9);
    }

    void queryOutcomes_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("answer") << QByteArray("+CSQ: 26,99\r\n") << false
                                << QByteArray("+CSQ: 26,99\r\n");
        // Silent means that not a single byte arrived. An empty answer alone does not prove that,
        // as the next row shows.
        QTest::newRow("silent") << QByteArray() << true << QByteArray();
        // Bytes came, though nothing can be shown: the unit did answer.
        QTest::newRow("zero first") << QByteArray("\0OK", 3) << false << QByteArray();
    }
    void queryOutcomes() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, silent);
        QFETCH(QByteArray, shown);
        Rig r;
        // The answer is captured by value, so the link keeps its own copy.
        r.link.answer = [answer](const QByteArray&) { return answer; };
        const DeviceSession::QueryOutcome o = r.session.query(DeviceSession::Query::Signal);
        QCOMPARE(o.silent, silent);
        QCOMPARE(o.linkLost, false);
        QCOMPARE(o.answer, shown);
        // A query makes one wait of 1000 and no more, whether an answer came or not.
        QCOMPARE(r.clock.waits, (QList<std::pair<int, bool>>{{1000, false}}));
        // The log counts raw bytes, not what can be shown: 13 for the signal line with its line
        // end, and 3 for the row that starts with a zero, although its answer is empty.
        QCOMPARE(r.session.log().entries().back().text,
                 silent ? QStringLiteral("无回复")
                        : QStringLiteral("收到 %1 字节").arg(answer.size()));
    }

    // The reply box shows the unit's lines without the breaks around them.
    void replyBoxText_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        // Only the outer breaks go. The blank line between the value and OK stays.
        QTest::newRow("signal") << QByteArray("\r\n+CSQ: 26,99\r\n\r\nOK\r\n")
                                << "+CSQ: 26,99\r\n\r\nOK";
        QTest::newRow("bare OK") << QByteArray("OK\r\n") << "OK";
        QTest::newRow("breaks only") << QByteArray("\r\n\n\r") << "";
        // Just CR and LF are trimmed. A general whitespace trim would also eat the spaces and fail
        // here.
        QTest::newRow("spaces kept") << QByteArray("\n  V2.0 \r\n") << "  V2.0 ";
        QTest::newRow("GBK") << gbk::encode(QStringLiteral("\r\n设备型号：RX20\r\n"))
                             << QStringLiteral("设备型号：RX20");
        QTest::newRow("nothing") << QByteArray() << "";
    }
    void replyBoxText() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        QCOMPARE(ReplyBoxText(answer), shown);
    }

    // Before the unit took anything the likely cause is its mode or the line;
    // once it took AT+CLRVAR? its variables are gone, and the message says so
    // instead of pointing at the mode.
    void failureTexts_data() {
        // failing is the start of the command that gets answer; other commands get OK. closeAfter
        // is the number of writes after which the link closes, and the rows with -1 keep it open.
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("closeAfter");
        QTest::addColumn<QString>("text");
        // Appended to the first three rows, where AT+CLRVAR? was accepted before the failure. The
        // last two rows fail on that very command, so nothing was cleared and the warning must be
        // missing.
        const QString cleared =
            QStringLiteral("\n注意：AT+CLRVAR? 已被接受，设备上原有的变量已被清除，现在的配置不完"
                           "整。排除问题后请重新下载完整配置。");
        // The unit did answer, so the hint points at the settings in the command and not at the
        // line.
        QTest::newRow("ERROR") << QByteArray("AT+DTUID@") << QByteArray("ERROR\r\n") << -1
                               << "下载失败！\n第 3/6 条命令 AT+DTUID@ 未被确认（发送 3 次），前 2 "
                                  "条已被设备接受。\n设备最后回复：ERROR\n提示：设备拒绝了这条命令"
                                  "。请检查这条命令所带的设置。" +
                                      cleared;
        QTest::newRow("silence") << QByteArray("AT+DTUID@") << QByteArray() << -1
                                 << "下载失败！\n第 3/6 条命令 AT+DTUID@ 未被确认（发送 3 次），前 "
                                    "2 条已被设备接受。\n设备最后回复：（无回复）\n提示：设备没有回"
                                    "复。它已接受了前面的命令，请检查设备是否断电或重启，以及连线是"
                                    "否松动。" +
                                        cleared;
        // The first two writes are accepted and the third is the first send of AT+DTUID@. With the
        // link closed there is no resend, so the text says one send instead of three, and it names
        // the port.
        QTest::newRow("hang-up") << QByteArray("AT+DTUID@") << QByteArray() << 3
                                 << "下载失败！\n第 3/6 条命令 AT+DTUID@ 未被确认（发送 1 次），前 "
                                    "2 条已被设备接受。\n设备最后回复：（无回复）\n提示：串口“COM2"
                                    "”已断开，设备可能已断电或连线已拔出。请检查连接，重新打开串口"
                                    "后再下载。" +
                                        cleared;
        QTest::newRow("ERROR at the first")
            << QByteArray("AT+CLRVAR?") << QByteArray("ERROR\r\n") << -1
            << "下载失败！\n第 1/6 条命令 AT+CLRVAR? 未被确认（发送 3 次），前 0 条已被设备接受。\n"
               "设备最后回复：ERROR\n提示：设备拒绝了这条命令。请确认设备处于配置模式（第一步“进入"
               "配置”），并检查这条命令所带的设置。";
        // Unlike the ERROR row above, silence may also mean wrong serial settings, so this hint
        // adds the baud rate, the parity and the wiring.
        QTest::newRow("silence at the first")
            << QByteArray("AT+CLRVAR?") << QByteArray() << -1
            << "下载失败！\n第 1/6 条命令 AT+CLRVAR? 未被确认（发送 3 次），前 0 条已被设备接受。\n"
               "设备最后回复：（无回复）\n提示：设备没有回复。请确认设备处于配置模式（第一步“进入"
               "配置”），串口的波特率、校验位等与设备一致，并检查连线。";
    }
    void failureTexts() {
        QFETCH(QByteArray, failing);
        QFETCH(QByteArray, answer);
        QFETCH(int, closeAfter);
        QFETCH(QString, text);
        Rig r;
        // Matching by the start is enough, because failing holds only the head while the written
        // command also has its values and line end.
        r.link.answer = [failing, answer](const QByteArray& c) {
            return c.startsWith(failing) ? answer : QByteArray("OK\r\n");
        };
        r.link.closeAfterWrites = closeAfter;
        const DownloadRunResult res = r.session.download(planFor(ProtocolMQTT, 1));
        QVERIFY(!res.ok);
        // In these rows, clearing has happened exactly when some command other than AT+CLRVAR? is
        // the one that fails.
        QCOMPARE(res.cleared, failing != "AT+CLRVAR?");
        QCOMPARE(DownloadFailureText(res, 6, r.session.portName()), text);
    }

    // The seam of the per-unit driver: once the unit is in configuration mode,
    // prepare asks it who it is and answers with this unit's plan, or refuses
    // it; a refused unit receives nothing of any plan.
    void prepareDecidesTheUnitsPlan_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<QByteArray>>("after"); // after "+++++" and AT+MINFO
        // The one command comes from the plan that prepare returns, and the reboot follows because
        // the job asks for it.
        QTest::newRow("known unit")
            << QByteArray("SN:A7\r\nOK\r\n") << int(UnitOutcome::Succeeded) << QString()
            << QList<QByteArray>{"AT+CLRVAR?\r\n", "AT+REBOOT\r\n"};
        // A refusal also cancels the reboot, although the job asks for one.
        QTest::newRow("refused") << QByteArray("SN:B9\r\nOK\r\n") << int(UnitOutcome::Refused)
                                 << QStringLiteral("设备 B9 不在清单中。") << QList<QByteArray>{};
    }
    void prepareDecidesTheUnitsPlan() {
        QFETCH(QByteArray, info);
        QFETCH(int, outcome);
        QFETCH(QString, failure);
        QFETCH(QList<QByteArray>, after);
        Rig r;
        r.link.answer = [info](const QByteArray& c) {
            return c == "+++++\n"        ? QByteArray("4G DTU Enter Config Mode OK\r\n")
                   : c == "AT+MINFO\r\n" ? info
                                         : QByteArray("OK\r\n");
        };
        UnitJob job;
        job.port = QStringLiteral("COM2");
        // This plan of seven commands must not be sent. It is there to show that the plan from
        // prepare takes its place.
        job.plan = planFor(ProtocolMQTT, 2);
        job.enterConfig = true;
        job.reboot = true;
        UnitEvents events;
        // Runs with the session already in configuration mode, so it can send its own query. A
        // filled refusal ends the unit's run, and its text comes back as the result's failure.
        events.prepare = [](const UnitJob&, DeviceSession& session) {
            const QByteArray answer = session.query(DeviceSession::Query::Info).answer;
            UnitPreparation p;
            if (!answer.contains("SN:A7")) {
                p.refusal = QStringLiteral("设备 B9 不在清单中。");
                return p;
            }
            p.plan.commands = {{"AT+CLRVAR?", "AT+CLRVAR?\r\n", 0, 0}};
            p.plan.step = 1;
            return p;
        };
        const UnitResult res = RunUnit(r.session, job, events);
        QCOMPARE(int(res.outcome), outcome);
        QCOMPARE(res.failure, failure);
        // The whole traffic is compared in order, so a stray command from the job's own plan would
        // fail the test.
        QCOMPARE(r.link.written, QList<QByteArray>({"+++++\n", "AT+MINFO\r\n"}) + after);
        // The session's port was open before, so it stays open.
        QVERIFY(r.session.active());
    }

    // What a window shows of a download run through the driver on its open
    // port: the bar's positions, the count, and the head of a command that the
    // fast exchange could not get acknowledged, before its standard resend.
    void unitEventsFollowTheRun() {
        Rig r;
        int sendsOfB = 0;
        r.link.answer = [&](const QByteArray& c) {
            // The left side is tested first, so only AT+B is counted. Its sends 1 to 3 stay
            // unanswered and the fourth gets OK.
            if (c == "AT+B\r\n" && ++sendsOfB <= 3) {
                return QByteArray(); // the three fast sends go unanswered
            }
            return QByteArray("\r\nOK\r\n");
        };
        UnitJob job;
        job.port = QStringLiteral("COM4");
        job.plan.commands = {
            {"AT+A", "AT+A\r\n", 0, 1}, {"AT+B", "AT+B\r\n", 0, 1}, {"AT+C", "AT+C\r\n", 1, 0}};
        job.plan.step = 250;
        job.options.mode = AckMode::Fast;
        QList<int> positions;
        QStringList seen;
        UnitEvents events;
        events.position = [&](const QString& port, int at) {
            QCOMPARE(port, QStringLiteral("COM4"));
            positions << at;
        };
        events.progress = [&](const QString&, int done, int total) {
            seen << QStringLiteral("%1/%2").arg(done).arg(total);
        };
        // Writes into the same list as progress, so the order of the two kinds of event can be
        // checked.
        events.fallback = [&](const QString&, const QByteArray& head) {
            seen << QString::fromLatin1(head) + QStringLiteral(" again");
        };
        const UnitResult res = RunUnit(r.session, job, events);
        QVERIFY(res.ok());
        // The slow command costs one fallback and does not spoil the result, which is still ok.
        QCOMPARE(res.fallbacks, 1);
        QCOMPARE(positions, (QList<int>{25, 50, 75}));
        // The fallback is reported after the first command is counted and before the second, so a
        // window can name AT+B while it is being sent again.
        QCOMPARE(seen, (QStringList{"1/3", "AT+B again", "2/3", "3/3"}));
        // Three fast sends plus one standard resend, which is answered at once.
        QCOMPARE(sendsOfB, 4);
        QVERIFY(r.session.active());
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_device_session.moc"
