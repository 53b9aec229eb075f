// The production station's rules without a window or a port: a slot's states
// as polls and runs arrive, what a failure tells the operator, the plan's
// fingerprint, the IMEI out of a unit's answer, the day file's lines, stable
// port names, the label's text and the setup kept per station.

#include "TestMode.h"

#include "device/UnitInfo.h"
#include "production/DayRecord.h"
#include "production/LabelText.h"
#include "production/SlotState.h"
#include "production/StablePorts.h"
#include "production/StationSetup.h"
#include "production/StationText.h"
#include "production/SupervisorPin.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace production;

namespace {

// Builds a run's end from its outcome alone: 8 of 8 steps acknowledged on success, 2 of 8
// otherwise. The failure text is set only for a run that did not succeed, and the slot later shows
// it as its details. The fixed 2.34 seconds is what slotWalk expects back in the view.
UnitResult result(UnitOutcome outcome, const QByteArray& lastReply = {}, bool linkLost = false) {
    UnitResult r;
    r.outcome = outcome;
    r.lastReply = lastReply;
    r.linkLost = linkLost;
    r.total = 8;
    r.acknowledged = outcome == UnitOutcome::Succeeded ? 8 : 2;
    r.seconds = 2.34;
    if (outcome != UnitOutcome::Succeeded) {
        r.failure = QStringLiteral("下载失败！");
    }
    return r;
}

// The three poll answers differ in two flags: port present and unit answering. Here both are true,
// Empty has only the first, and Gone has neither, so an IMEI goes only with an answering unit.
PollResult unit(const QString& imei) {
    return PollResult{true, true, imei};
}
const PollResult Empty{true, false, {}};
const PollResult Gone{false, false, {}};

} // namespace

// The slots share no members: each builds its own objects and can run alone. A function ending in
// _data fills the table of rows for the test of the same name, which then runs once for each row.
class TestProduction : public QObject {
    Q_OBJECT
private slots:
    // A slot through a day's events: each step's input and the tile's text after it.
    void slotWalk() {
        // One machine is carried through the whole walk, so each step relies on the state left by
        // the one before. A step moved or removed changes what the later checks see. The return
        // value of polled() is the signal to start a run.
        SlotMachine m;
        QCOMPARE(PhaseText(m.view()), QStringLiteral("等待设备"));
        // A present port with nobody on it gives no reason to start and leaves the text alone.
        QVERIFY(!m.polled(Empty, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("等待设备"));
        // A unit answers: it starts by itself.
        QVERIFY(m.polled(unit(QStringLiteral("866123045678901")), true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("查询设备"));
        QCOMPARE(m.view().imei, QStringLiteral("866123045678901"));
        // No poll counts while it runs.
        QVERIFY(!m.polled(Gone, true));
        // Progress is what moves the text from querying to downloading; its two numbers are shown
        // as they are given, 3 of 8.
        m.progress(3, 8);
        QCOMPARE(PhaseText(m.view()), QStringLiteral("下载中 3/8"));
        // The identity arrives during the run, before finished(), and has to outlive it to be seen
        // next to the verdict.
        m.identified(QStringLiteral("UNIT-0001"));
        m.finished(result(UnitOutcome::Succeeded));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("成功 ✓"));
        QCOMPARE(m.view().identity, QStringLiteral("UNIT-0001"));
        QCOMPARE(m.view().seconds, 2.34);
        // A success leaves nothing for the operator to do, so the advice is empty rather than a
        // cheerful text.
        QCOMPARE(m.view().advice, QString());
        // The same unit still on the slot keeps the result and does not start again.
        QVERIFY(!m.polled(unit(QStringLiteral("866123045678901")), true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("成功 ✓"));
        // Swapped for the next unit: it starts.
        QVERIFY(m.polled(unit(QStringLiteral("866123045678902")), true));
        // The reply is readable text from the unit, so the contact is good and the advice is to
        // take the next unit. The details come from the failure text that result() fills in.
        m.finished(result(UnitOutcome::DownloadFailed, "ERROR\r\n"));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("失败 ✗"));
        QCOMPARE(m.view().advice, QStringLiteral("换下一台"));
        QCOMPARE(m.view().details, QStringLiteral("下载失败！"));
        // A failed unit left in place is not tried again by itself.
        QVERIFY(!m.polled(unit(QStringLiteral("866123045678902")), true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("失败 ✗"));
        // A moment's silence (a loose contact) keeps the verdict; taken away
        // (silent for three polls): back to waiting, the result gone with
        // the unit.
        QVERIFY(!m.polled(Empty, true));
        QVERIFY(!m.polled(Empty, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("失败 ✗"));
        // The third silent poll in a row is the one that clears the slot: after two the failure
        // still shows, after three the text is back to waiting and the IMEI is empty.
        QVERIFY(!m.polled(Empty, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("等待设备"));
        QCOMPARE(m.view().imei, QString());
        // The adapter unplugged, and back.
        QVERIFY(!m.polled(Gone, true));
        // With no verdict left to protect, a single poll without the port is enough to show it
        // missing, and a single poll with the port brings waiting back. Compare verdictsStay,
        // where a verdict holds this off for two polls.
        QCOMPARE(PhaseText(m.view()), QStringLiteral("端口不在"));
        QVERIFY(!m.polled(Empty, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("等待设备"));
        // The last unit put back on the slot is still the last one done.
        QVERIFY(!m.polled(unit(QStringLiteral("866123045678902")), true));
        // The IMEI ending in 902 was refused just before although the slot had been cleared and
        // unplugged in between; 903 starts at once. The memory of the last unit done is therefore
        // kept apart from what the tile shows.
        QVERIFY(m.polled(unit(QStringLiteral("866123045678903")), true));
    }

    // A verdict stays while the unit is on the slot: a port that vanishes
    // with a failure shows the failure first, a restarting unit keeps its
    // success, and a unit whose port was lost starts again by itself when
    // it is back.
    void verdictsStay() {
        SlotMachine m;
        QVERIFY(m.polled(unit(QStringLiteral("866123045678901")), true));
        UnitResult lost = result(UnitOutcome::DownloadFailed);
        // The lost link is what separates this unit from the failed one in slotWalk. That one is
        // not started again while its IMEI stays the same; this one never had a fair try, so the
        // same IMEI starts again below.
        lost.linkLost = true;
        m.finished(lost);
        QCOMPARE(PhaseText(m.view()), QStringLiteral("失败 ✗"));
        QVERIFY(!m.polled(Gone, true));
        QVERIFY(!m.polled(Gone, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("失败 ✗"));
        // Absent polls are counted like silent ones: two keep the failure on show, and the third
        // gives way to the missing port.
        QVERIFY(!m.polled(Gone, true));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("端口不在"));
        QVERIFY(m.polled(unit(QStringLiteral("866123045678901")), true));

        SlotMachine restarting;
        // Raises the number of silent polls a verdict survives, for a unit that goes quiet while
        // it restarts. With the default, seen in slotWalk, the success would be gone after three.
        restarting.setKeepFor(30);
        QVERIFY(restarting.polled(unit(QStringLiteral("866123045678902")), true));
        restarting.finished(result(UnitOutcome::Succeeded));
        // 29 silent polls are one short of the limit of 30, so the success must still be there.
        // When the same IMEI answers again it is neither cleared nor downloaded a second time.
        for (int i = 0; i < 29; ++i) {
            QVERIFY(!restarting.polled(Empty, true));
        }
        QCOMPARE(PhaseText(restarting.view()), QStringLiteral("成功 ✓"));
        QVERIFY(!restarting.polled(unit(QStringLiteral("866123045678902")), true));
        QCOMPARE(PhaseText(restarting.view()), QStringLiteral("成功 ✓"));
    }

    void autoStartOffAndStartedByHand() {
        SlotMachine m;
        // The second argument is the automatic start. With it off, an answering unit is no reason
        // to run and the slot goes on waiting for the operator.
        QVERIFY(!m.polled(unit(QStringLiteral("866123045678901")), false));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("等待设备"));
        // Started by hand, the unit's IMEI unknown: the unit that answers next
        // is the one just done, and it is not started a second time.
        m.started();
        // This run ends without an IMEI to remember. The next poll supplies it: the machine ties
        // the finished result to the IMEI that answers and returns false, even though automatic
        // start is now on.
        m.finished(result(UnitOutcome::Succeeded));
        QVERIFY(!m.polled(unit(QStringLiteral("866123045678901")), true));
        QCOMPARE(m.view().imei, QStringLiteral("866123045678901"));
        QCOMPARE(PhaseText(m.view()), QStringLiteral("成功 ✓"));
        // A different IMEI does start, which shows that the adoption above covers one unit only.
        // It also opens the run that the stop below ends.
        QVERIFY(m.polled(unit(QStringLiteral("866123045678909")), true));
        // A stopped unit is not done: it starts again when it answers.
        m.finished(result(UnitOutcome::Stopped));
        QCOMPARE(m.view().advice, QStringLiteral("已停止，按重试重新下载"));
        QVERIFY(!m.polled(Empty, true));
        // One silent poll is too short to clear the slot, yet the same IMEI starts again. Only the
        // stopped outcome explains it, since a unit that succeeded or failed would be held back
        // here.
        QVERIFY(m.polled(unit(QStringLiteral("866123045678909")), true));
    }

    // The rows separate a unit that answered in readable text, where replugging will not help,
    // from one that was silent, garbled or cut off, where the contact is the first suspect. The
    // outcome travels as an int and is cast back in the test, so the enum needs no registration
    // with Qt's meta-type system.
    void failureAdvice_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("lastReply");
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("advice");
        const QString replug = QStringLiteral("重新插好设备后按重试");
        const QString next = QStringLiteral("换下一台");
        const QString engineer = QStringLiteral("交给工程师");
        QTest::newRow("port") << int(UnitOutcome::PortFailed) << QByteArray() << false << QString()
                              << replug;
        QTest::newRow("silent") << int(UnitOutcome::DownloadFailed) << QByteArray() << false
                                << QString() << replug;
        // A lost link outweighs the last reply: "OK" is readable, but it was received before the
        // line went, so the advice is still to replug.
        QTest::newRow("lost") << int(UnitOutcome::DownloadFailed) << QByteArray("OK") << true
                              << QString() << replug;
        QTest::newRow("refused command") << int(UnitOutcome::DownloadFailed)
                                         << QByteArray("ERROR\r\n") << false << QString() << next;
        // A refusal need not say ERROR. Any readable word, here "busy", shows that the unit hears
        // and answers.
        QTest::newRow("config refused") << int(UnitOutcome::EnterConfigFailed) << QByteArray("busy")
                                        << false << QString() << next;
        // Bytes that are not plain text do not count as an answer, although the reply is not
        // empty. They point to the line, not to the unit's decision.
        QTest::newRow("garbled") << int(UnitOutcome::DownloadFailed) << QByteArray("\xff\x03O\x00K")
                                 << false << QString() << replug;
        // This row and the next are alike in outcome, reply and link; only the failure text
        // differs, so the advice has to be drawn from that text. Rewording either message where it
        // is produced can change the advice given here.
        QTest::newRow("no identity")
            << int(UnitOutcome::Refused) << QByteArray() << false
            << QStringLiteral("台账中已没有空闲的身份，本设备未下载。") << engineer;
        QTest::newRow("no info answer")
            << int(UnitOutcome::Refused) << QByteArray() << false
            << QStringLiteral("设备没有回答信息查询（AT+MINFO），未认领身份，未下载。") << replug;
    }
    void failureAdvice() {
        QFETCH(int, outcome);
        QFETCH(QByteArray, lastReply);
        QFETCH(bool, linkLost);
        QFETCH(QString, failure);
        QFETCH(QString, advice);
        UnitResult r = result(UnitOutcome(outcome), lastReply, linkLost);
        // result() has already put its own failure text in. Overwriting it, even with an empty
        // string, makes sure that the advice is judged on the row's text alone.
        r.failure = failure;
        QCOMPARE(FailureAdvice(r), advice);
    }

    void texts() {
        DownloadPlan plan;
        // The fingerprints are pinned as literals on purpose. They are written into the day file
        // and compared there by DoneUnits, so a change in how they are computed would make units
        // already done look undone.
        QCOMPARE(PlanFingerprint(plan), QStringLiteral("e3b0c442"));
        plan.commands << PlannedCommand{"AT+CLRVAR?", "AT+CLRVAR?\r\n", 0, 0}
                      << PlannedCommand{"AT+HEARTIME@", "AT+HEARTIME@8\r\n", 0, 0};
        QCOMPARE(PlanFingerprint(plan), QStringLiteral("49909368"));

        // A work order's fingerprint leaves out the identity fields: two
        // projects that differ only there have the same one, unlike their plans.
        {
            // Three projects: b differs from a only in the device ID, an identity field, and c
            // only in the server address, which belongs to the work order. The first change must
            // be invisible to the fingerprint and the second must not.
            DeviceSettings a;
            a.Protocol = ProtocolZTY;
            setFieldBytes(a.ZtyBlock, zty::AddrZTY, "cloud.lan");
            setFieldBytes(a.ZtyBlock, zty::PortZTY, "8080");
            setFieldBytes(a.ZtyBlock, zty::DeviceIDZTY, "test");
            setFieldBytes(a.ZtyBlock, zty::PswZTY, "psw");
            DeviceSettings b = a;
            setFieldBytes(b.ZtyBlock, zty::DeviceIDZTY, "UNIT-0042");
            DeviceSettings c = a;
            setFieldBytes(c.ZtyBlock, zty::AddrZTY, "other.lan");
            const VarTable table;
            const QStringList ids{QStringLiteral("DeviceIDZTY"), QStringLiteral("PswZTY")};
            QString why;
            const QString fa = WorkOrderFingerprint(a, table, ids, &why);
            QCOMPARE(fa.size(), 8);
            QCOMPARE(WorkOrderFingerprint(b, table, ids, &why), fa);
            QVERIFY(WorkOrderFingerprint(c, table, ids, &why) != fa);
            // The control for the check above: with no fields left out, the same a and b differ.
            // Their equality therefore comes from the list of identity fields, not from a
            // fingerprint that never looks at the device ID.
            QVERIFY(WorkOrderFingerprint(a, table, {}, &why) !=
                    WorkOrderFingerprint(b, table, {}, &why));
        }

        const QByteArray answer = "\r\n+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI 866123045678901,"
                                  "ICCID 89860321245312345678\r\n\r\nOK\r\n";
        // The answer holds two long runs of digits. The IMEI is the 15 after its own keyword; the
        // ICCID behind it has 20 and must not be picked up.
        QCOMPARE(ImeiOfAnswer(answer), QStringLiteral("866123045678901"));
        // The information line is cut free of the blank lines and the closing OK around it, but
        // nothing inside it is changed.
        QCOMPARE(InfoLine(answer), QStringLiteral("+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI "
                                                  "866123045678901,ICCID 89860321245312345678"));
        // The answer as the unit sends it, GBK: a full-width colon is 0xA3 0xBA.
        const std::pair<QByteArray, QString> imeis[] = {
            {"+MINFO: IMEI: 8661230456789012\r\nOK", QString()},
            {"+MINFO: RX20\r\nOK\r\n", QString()},
            {"IMEI:866123045678901\r\n", QStringLiteral("866123045678901")},
            {"IMEI\t866123045678901,", QStringLiteral("866123045678901")},
            {"\xc9\xe8\xb1\xb8 IMEI\xa3\xba"
             "866123045678902\r\nOK",
             QStringLiteral("866123045678902")},
            {"IMEI 86612304567890\r\n", QString()},
        };
        // An empty expectation means that no IMEI is accepted: 16 digits are not shortened to 15,
        // and 14 are not enough. A colon, a tab, a space or the full-width colon may stand before
        // the digits. In the GBK row the literal is split after \xba because a hex escape would
        // otherwise swallow the digits that follow.
        for (const auto& [bytes, imei] : imeis) {
            QCOMPARE(ImeiOfAnswer(bytes), imei);
        }
        QCOMPARE(ProtocolName(0), QStringLiteral("MQTT"));
        QCOMPARE(ProtocolName(2), QStringLiteral("组态云"));

        // One view is reused and only its phase changes, so these texts depend on nothing else.
        // The downloading text needs its two counts and is checked in slotWalk.
        SlotView v;
        for (const auto& [phase, text, symbol] :
             {std::tuple{SlotPhase::Waiting, "等待设备", "○"},
              std::tuple{SlotPhase::Querying, "查询设备", "…"},
              std::tuple{SlotPhase::Succeeded, "成功 ✓", "✓"},
              std::tuple{SlotPhase::Failed, "失败 ✗", "✗"},
              std::tuple{SlotPhase::PortMissing, "端口不在", "⚠"}}) {
            v.phase = phase;
            QCOMPARE(PhaseText(v), QString::fromUtf8(text));
            QCOMPARE(PhaseSymbol(phase), QString::fromUtf8(symbol));
        }
    }

    void dayFile() {
        DayEntry e;
        // A fixed offset of eight hours instead of local time keeps the "+08:00" in the expected
        // line the same on every machine.
        e.time = QDateTime(QDate(2026, 12, 17), QTime(9, 4, 26), QTimeZone(8 * 3600));
        e.station = QStringLiteral("ST-1");
        e.slot = 2;
        e.port = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
        e.identity = QStringLiteral("UNIT-0004");
        e.imei = QStringLiteral("866123045678901");
        e.outcome = QStringLiteral("download-failed");
        e.failedCommand = QStringLiteral("AT+DSCADDRV2@");
        // The reply echoes a secret. The line below is given that secret in its list and must
        // write "…" in its place while keeping the word before it.
        e.lastReply = QStringLiteral("ERROR k7Q2-four");
        e.seconds = 2.345;
        e.fingerprint = QStringLiteral("64b9a70d");
        // The whole line is compared, so the form of the file is fixed: keys in alphabetical
        // order, as QJsonObject keeps them, no spaces, and the seconds cut to one decimal, 2.345
        // becoming 2.3. The adjacent raw strings join into one line.
        QCOMPARE(DayRecordLine(e, {QStringLiteral("k7Q2-four")}),
                 QByteArray(R"({"failedCommand":"AT+DSCADDRV2@","fingerprint":"64b9a70d",)"
                            R"("identity":"UNIT-0004",)"
                            R"("imei":"866123045678901","lastReply":"ERROR …",)"
                            R"("outcome":"download-failed",)"
                            R"("port":"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",)"
                            R"("seconds":2.3,"slot":2,"station":"ST-1",)"
                            R"("time":"2026-12-17T09:04:26+08:00"})"));
        QCOMPARE(DayFileName(QDate(2026, 12, 17)), QStringLiteral("2026-12-17.jsonl"));

        QTemporaryDir dir;
        // Neither of the two folder levels exists yet, so the first append has to create both.
        const QString folder = dir.filePath(QStringLiteral("records/production"));
        QString why;
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        e.outcome = QStringLiteral("ok");
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        e.station = QStringLiteral("ST-2");
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        QFile f(folder + QStringLiteral("/2026-12-17.jsonl"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Four appends, four line ends: each call adds one line to the day's file and keeps the
        // earlier ones. The second station writes to the same file.
        QCOMPARE(f.readAll().count('\n'), 4);
        // Units, not downloads: the unit that failed and then passed twice is
        // one passed unit; a unit without an IMEI counts on its own.
        e.station = QStringLiteral("ST-1");
        e.imei.clear();
        e.outcome = QStringLiteral("no-answer");
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        // ST-1 has four of the five lines. Three belong to one IMEI, failed, ok, ok, and count as
        // one passed; the no-answer line has no IMEI and counts as one failed.
        const UnitTally c = TallyDay(folder, QDate(2026, 12, 17), QStringLiteral("ST-1"));
        QCOMPARE(c.succeeded(), 1);
        QCOMPARE(c.failed(), 1);
        // Done with this plan: the latest record a success with its fingerprint.
        const QDate day(2026, 12, 17);
        QCOMPARE(DoneUnits(folder, {day}, QStringLiteral("64b9a70d")).keys(),
                 QList<QString>{QStringLiteral("866123045678901")});
        // The result maps an IMEI to what was recorded for it, so the identity the unit was given
        // can be found again.
        QCOMPARE(DoneUnits(folder, {day}, QStringLiteral("64b9a70d"))
                     .value(QStringLiteral("866123045678901"))
                     .identity,
                 QStringLiteral("UNIT-0004"));
        // The same successes under another fingerprint do not count: a unit done with one plan is
        // not done with a different one.
        QVERIFY(DoneUnits(folder, {day}, QStringLiteral("ffffffff")).isEmpty());
        e.imei = QStringLiteral("866123045678901");
        e.outcome = QStringLiteral("download-failed");
        QVERIFY(AppendDayRecord(folder, e, {}, &why));
        // The newest line for this IMEI is now a failure with the same fingerprint, and the
        // earlier successes no longer help. The order of lines in the file therefore decides, not
        // whether a success exists somewhere.
        QVERIFY(DoneUnits(folder, {day}, QStringLiteral("64b9a70d")).isEmpty());
        // A folder that cannot be made is said, in Chinese.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        // A plain file stands where a folder would be needed, so creating "file/sub" fails
        // whatever rights the test runs with. Taking write permission away would not stop an
        // administrator account.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AppendDayRecord(dir.filePath(QStringLiteral("file/sub")), e, {}, &why));
        QVERIFY2(why.startsWith(QStringLiteral("无法建立记录文件夹")), qPrintable(why));
    }

    void stablePortNames() {
        QTemporaryDir dev;
        // A temporary folder plays the part of /dev and is handed to StablePortName as its second
        // argument, so the result does not depend on the adapters of the machine. Empty plain
        // files are enough, since no port is opened.
        QDir d(dev.path());
        QVERIFY(d.mkpath(QStringLiteral("serial/by-path")) &&
                d.mkpath(QStringLiteral("serial/by-id")));
        for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
            QFile f(d.filePath(QLatin1String(tty)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString usb0 = d.filePath(QStringLiteral("ttyUSB0"));
        const QString usb1 = d.filePath(QStringLiteral("ttyUSB1"));
        // ttyUSB0 gets a link of each kind, ttyUSB1 only one by ID and ttyS0 none. That covers the
        // order of choice: the name by path first, then the one by ID, then the name as it was
        // given.
        QVERIFY(
            QFile::link(usb0, d.filePath(QStringLiteral("serial/by-path/pci-usb-0:2:1.0-port0"))));
        QVERIFY(QFile::link(
            usb0, d.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"))));
        QVERIFY(QFile::link(
            usb1, d.filePath(QStringLiteral("serial/by-id/usb-Prolific_2303-if00-port0"))));
        QCOMPARE(StablePortName(usb0, dev.path()),
                 d.filePath(QStringLiteral("serial/by-path/pci-usb-0:2:1.0-port0")));
        QCOMPARE(StablePortName(usb1, dev.path()),
                 d.filePath(QStringLiteral("serial/by-id/usb-Prolific_2303-if00-port0")));
        const QString s0 = d.filePath(QStringLiteral("ttyS0"));
        QCOMPARE(StablePortName(s0, dev.path()), s0);
        // No serial folder at all (a machine without USB adapters).
        QTemporaryDir bare;
        // The port is asked about under a folder without any serial links, and its own name comes
        // back unchanged instead of an empty one.
        QCOMPARE(StablePortName(usb0, bare.path()), usb0);
    }

    // Every row checks both functions, also where the template is refused. LabelText thus has a
    // fixed result for a template that LabelTemplateProblem rejects, should it be used anyway.
    void labelTemplates_data() {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << "{key}" << QString() << "UNIT-0001";
        QTest::newRow("fields") << "ID={DeviceIDZTY};IMEI={imei}" << QString()
                                << "ID=DEV-77;IMEI=866123045678901";
        // A column may be written with its block in front; the part before the dot is dropped when
        // the value is looked up.
        QTest::newRow("with block") << "{ZtyBlock.DeviceIDZTY}" << QString() << "DEV-77";
        // Two barriers against a printed password: the template is reported as a problem, and the
        // text leaves the value out even if it is printed regardless. Only the key and the slash
        // remain.
        QTest::newRow("password") << "{key}/{PswZTY}"
                                  << QStringLiteral(
                                         "标签不能印出密码：请从二维码内容中去掉 {PswZTY}。")
                                  << "UNIT-0001/";
        // An unknown name becomes empty text. The message lists what may be used, and the password
        // column is left out of it although it is among the columns.
        QTest::newRow("unknown")
            << "{Serial}"
            << QStringLiteral("标签的二维码内容中的 {Serial} 不是台账的列；可用 {key}、{imei} 和 "
                              "{DeviceIDZTY}。")
            << "";
        // With an unmatched brace nothing is replaced and the template comes back as written.
        QTest::newRow("brace") << "{key"
                               << QStringLiteral("标签的二维码内容“{key”中的大括号不成对。")
                               << "{key";
        QTest::newRow("empty") << " " << QStringLiteral("标签的二维码内容不能为空，默认为 {key}。")
                               << " ";
    }
    void labelTemplates() {
        QFETCH(QString, tmpl);
        QFETCH(QString, problem);
        QFETCH(QString, text);
        const QStringList columns{QStringLiteral("DeviceIDZTY"), QStringLiteral("PswZTY")};
        QCOMPARE(LabelTemplateProblem(tmpl, columns), problem);
        LabelFields f;
        f.key = QStringLiteral("UNIT-0001");
        f.imei = QStringLiteral("866123045678901");
        // The password is really supplied here, so its absence from the label is LabelText's doing
        // and not a missing value.
        f.values = {{QStringLiteral("DeviceIDZTY"), QStringLiteral("DEV-77")},
                    {QStringLiteral("PswZTY"), QStringLiteral("k7Q2-one")}};
        QCOMPARE(LabelText(tmpl, f), text);
    }

    // The PIN kept only as a salted slow hash; five wrong in a row wait a minute.
    void supervisorPin() {
        const QString stored = HashPin(QStringLiteral("2468"));
        QVERIFY2(stored.startsWith(QStringLiteral("pbkdf2-sha256$120000$")), qPrintable(stored));
        QVERIFY(!stored.contains(QStringLiteral("2468")));
        QVERIFY(stored != HashPin(QStringLiteral("2468"))); // salted
        QVERIFY(PinMatches(QStringLiteral("2468"), stored));
        QVERIFY(!PinMatches(QStringLiteral("2469"), stored));
        // A stored value that is not in the hash's format never matches, not even when it equals
        // the PIN typed in.
        QVERIFY(!PinMatches(QStringLiteral("2468"), QStringLiteral("2468")));

        PinGate gate(stored);
        // The gate is told the time with each check, so the minute's wait is tested by moving the
        // clock forward instead of sleeping.
        const QDateTime t0(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC);
        QString why;
        // Each wrong try reports what is left of five: 4 after the first, down to 1 after the
        // fourth.
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(!gate.check(QStringLiteral("0000"), &why, t0));
            QCOMPARE(why, QStringLiteral("PIN 不对，还可以再试 %1 次。").arg(5 - i));
        }
        QVERIFY(!gate.check(QStringLiteral("0000"), &why, t0));
        QCOMPARE(why, QStringLiteral("PIN 连续输错 5 次，请 60 秒后再试。"));
        // Even the right PIN waits.
        QVERIFY(!gate.check(QStringLiteral("2468"), &why, t0.addSecs(50)));
        QCOMPARE(why, QStringLiteral("PIN 连续输错 5 次，请 10 秒后再试。"));
        // The wait is counted from the fifth wrong PIN. The try at 50 seconds was refused with 10
        // left and did not prolong it, so the right PIN passes at 61.
        QVERIFY(gate.check(QStringLiteral("2468"), &why, t0.addSecs(61)));
        // A gate built without a stored hash asks for nothing: a station with no PIN set is not
        // locked.
        QVERIFY(!PinGate().needed());
    }

    void setupPerStation() {
        QCOMPARE(SetupProblem(StationSetup{}), QStringLiteral("请选择工程文件。"));
        StationSetup s;
        // The slash is deliberate: QSettings treats it as a separator between groups, so a station
        // name used as a key unaltered would be split. The name has to come back whole from
        // RememberedStations below.
        s.station = QStringLiteral("ST/1");
        s.project = QStringLiteral("/line/zty.rorizo2");
        s.ports = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")};
        QCOMPARE(SetupProblem(s),
                 QStringLiteral("端口“/dev/ttyUSB0”给了两个工位：一个端口只能接一台设备。"));
        // One port under two names: a link and the file it leads to.
        QTemporaryDir dev;
        QFile tty(dev.filePath(QStringLiteral("ttyUSB3")));
        QVERIFY(tty.open(QIODevice::WriteOnly));
        tty.close();
        const QString link = dev.filePath(QStringLiteral("by-path-port0"));
        QVERIFY(QFile::link(tty.fileName(), link));
        // The two names differ as text, so comparing strings would let them pass. The link has to
        // be followed to its target to see that both are one port.
        s.ports = {link, tty.fileName()};
        QCOMPARE(SetupProblem(s), QStringLiteral("端口“%1”和“%2”是同一个串口（%2）：一个端口只能接"
                                                 "一台设备。")
                                      .arg(link, tty.fileName()));
        // Nine ports with the same name break two rules at once, and the expected message shows
        // that the count is checked before duplicates.
        s.ports = QStringList(9, QStringLiteral("p"));
        QCOMPARE(SetupProblem(s), QStringLiteral("最多 8 个工位。"));
        s.ports = {QStringLiteral("/dev/serial/by-path/a"), QStringLiteral("/dev/ttyUSB1")};
        s.ledger = QStringLiteral("postgresql://line@10.0.0.5/factory");
        s.reboot = true;
        // The opposite of the default, which the last checks show to be on. A value that was never
        // stored would come back as true and be noticed.
        s.autoStart = false;
        s.label.enabled = true;
        s.label.qrTemplate = QStringLiteral("{key}|{imei}");
        s.pinHash = HashPin(QStringLiteral("2468"));
        QCOMPARE(SetupProblem(s), QString());
        SaveSetup(s);
        {
            // The PIN's hash alone in the settings file.
            QSettings settings(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
            // The settings are read back as raw file bytes, not through QSettings, because the
            // question is what stands on the disk.
            settings.sync();
            QFile file(settings.fileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY(text.contains("pbkdf2-sha256"));
            QVERIFY(!text.contains("2468"));
        }
        // The second station is a copy with another name and port, saved after the first. Loading
        // the first one afterwards shows that the later save did not overwrite its ports.
        StationSetup other = s;
        other.station = QStringLiteral("ST-2");
        other.ports = {QStringLiteral("/dev/ttyACM0")};
        SaveSetup(other);
        const StationSetup back = LoadSetup(QStringLiteral("ST/1"));
        QCOMPARE(back.project, s.project);
        QCOMPARE(back.ports, s.ports);
        QCOMPARE(back.ledger, s.ledger);
        QCOMPARE(back.pinHash, s.pinHash);
        QCOMPARE(back.reboot, true);
        QCOMPARE(back.autoStart, false);
        QCOMPARE(back.label.enabled, true);
        QCOMPARE(back.label.qrTemplate, QStringLiteral("{key}|{imei}"));
        // The width was never set here, so this is the default value after a full save and load.
        QCOMPARE(back.label.widthMm, 50.0);
        QCOMPARE(LoadSetup(QStringLiteral("ST-2")).ports,
                 QStringList{QStringLiteral("/dev/ttyACM0")});
        QCOMPARE(RememberedStations(),
                 (QStringList{QStringLiteral("ST-2"), QStringLiteral("ST/1")}));
        // A station never set up starts from the defaults: automatic start on.
        QCOMPARE(LoadSetup(QStringLiteral("new")).autoStart, true);
        QCOMPARE(LoadSetup(QStringLiteral("new")).ports, QStringList());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProduction)
#include "tst_production.moc"
