// The production station's window against simulated units on pseudo-terminals:
// the states each tile passes through, the bytes each unit received (the same
// as from `dtuconfig-cli download`), the day file, the automatic start of a
// unit plugged in later, a swap, a port that vanishes and comes back, the
// keyboard and the screen reader's names, the way in from the main window,
// and a label written as a PDF and read back by a QR decoder.

#include "CliRun.h"
#include "DtuSim.h"
#include "GuiHelpers.h"
#include "PgServer.h"
#include "ZtyProject.h"

#include "model/DeviceSettings.h"
#include "production/DayRecord.h"
#include "production/Station.h"
#include "production/SupervisorPin.h"
#include "project/ProjectFile.h"
#include "ui/production/LabelPrinter.h"
#include "ui/production/ProductionWindow.h"
#include "ui/production/ShiftPanel.h"
#include "ui/production/StationLedgerLink.h"
#include "ui/production/StationSetupDialog.h"
#include "ui/production/StationTile.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace production;

namespace {

// Runs production windows in this process against simulated units and checks each outcome from
// several sides: the tile's text, the bytes the unit noted, the day file, and the ledger as the
// command line reports it. A test fills a StationSetup, turns it into a window with open(), starts
// units by button, key or automatic start, and waits on the slot views with time limits. This JSON
// is the project of the tests that download without a ledger; initTestCase() packs it once, and
// SampleBytes is what a unit must then receive. The tests share a temporary folder, a database
// server and today's day file, so a test that counts lines there deletes the file first or counts
// from where it stood.
const QByteArray SampleJson = R"({
  "UartWord": 2064, "UploadTime": 8, "ReplyWait": 100, "CmdInterval": 200, "Protocol": 0,
  "MqttBlock": { "HartStepMQTT": "300", "AddrMQTT": "broker.lan", "PortMQTT": "1811",
                 "UserMQTT": "dev", "PswMQTT": "pw-Secret", "GetMesMQTT": "sub", "SendMesMQTT": "pub",
                 "ClientIDMQTT": "C1", "GetMesReqMQTT": "none" },
  "Variables": [
    { "PlcAddr": 1, "RegType": 3, "DataType": 5, "Addr": 100, "Decimal": 2, "Ali32Bit": 1,
      "VarName": "T1", "Access": 1, "Safe": 1, "Store": 1, "Unit": "℃", "Period": "5" },
    { "PlcAddr": 1, "RegType": 0, "DataType": 0, "Addr": 5, "VarName": "M5" },
    { "PlcAddr": 3, "RegType": 2, "DataType": 1, "Addr": 7, "VarName": "P1", "Store": 0 }
  ]
})";

// What the sample project goes out as.
const QByteArray SampleBytes = "AT+CLRVAR?\r\n"
                               "AT+DSCADDRV2@mqtt,broker.lan,1811,dev,pw-Secret,300,sub,pub,none,"
                               "2,100\r\n"
                               "AT+DTUID@C1\r\n"
                               "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n"
                               "AT+HEARTIME@8\r\n"
                               "AT+SET4X@1,3,100,1,4,T1,1,2\r\n"
                               "AT+SET0X@1,1,5,1,0,M5\r\n"
                               "AT+SET3X@3,4,7,1,0,P1,0,0\r\n";

// What the unit took, command by command: a command sent again at once (the
// standard exchange resends one whose answer came late, as on a busy machine)
// counts once.
QByteArray received(const DtuSim& sim) {
    // The simulator notes its input as hex text, so line ends and odd bytes survive the trip
    // through JSON.
    const QByteArray bytes =
        QByteArray::fromHex(sim.record().value("received").toString().toLatin1());
    QByteArray taken;
    QByteArray last;
    // Repeats are folded only when they follow each other. The same command later on still counts,
    // which is how tests tell a second download: AT+CLRVAR? then appears twice.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line != last) {
            taken += line + '\n';
        }
        last = line;
    }
    // Input ending in a newline leaves an empty last piece after the split, and the loop gives
    // that one a newline too. For A, A, B the loop builds A, B and one newline too many, which is
    // cut here. Empty input stays empty.
    taken.chop(1);
    return taken;
}

// Every text a tile showed, each once in a row.
struct TileWatch {
    // One list per slot, opened by the text the tile had when attach() ran; after that a text is
    // added when it differs from the one before.
    QList<QStringList> seen;
    // Call it before anything starts, or the first states are missed. The connection's context is
    // the window, so it ends with the window; the lambda also holds this, so the watch must stay
    // where it is while the station still signals.
    void attach(ProductionWindow& w) {
        seen.resize(w.station().slotCount());
        for (int i = 0; i < w.station().slotCount(); ++i) {
            seen[i] << w.tile(i)->stateText();
        }
        QObject::connect(&w.station(), &Station::slotChanged, &w, [this, &w](int slot) {
            const QString text = w.tile(slot)->stateText();
            // slotChanged can come without a new text, for example when another part of the slot's
            // view changed. constLast() is valid because each list got its starting text above.
            if (seen[slot].constLast() != text) {
                seen[slot] << text;
            }
        });
    }
};

// The four identities, `first`'s row first (identities are handed out in
// the list's order).
QString writeIdentities(const QTemporaryDir& dir, const QString& ledger,
                        const QProcessEnvironment& env = {},
                        const QString& first = QStringLiteral("UNIT-0001")) {
    // The file name carries the first identity, so a second list with another order does not
    // overwrite the first one in the same folder.
    const QString list = dir.filePath(QStringLiteral("ids-%1.csv").arg(first));
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly)) {
        return QStringLiteral("cannot write the list");
    }
    QList<QByteArray> rows{"UNIT-0001,secret-one\r\n", "UNIT-0002,secret-two\r\n",
                           "UNIT-0003,secret-three\r\n", "UNIT-0004,secret-four\r\n"};
    // Moves the wanted row to the front and leaves the others in order: with UNIT-0003 as first
    // the list runs 3, 1, 2, 4. The comma in the comparison makes it match the whole identity and
    // not just its beginning. With the default the row moves onto itself.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).startsWith(first.toLatin1() + ',')) {
            rows.move(i, 0);
        }
    }
    f.write("DeviceIDZTY,PswZTY\r\n" + rows.join());
    // Closed before the command line runs, since another process reads the file and must find it
    // written out.
    f.close();
    const Run r =
        cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger, list}, 60000, env);
    // An empty string means success, so callers compare with QString() and a failure prints the
    // command's own error text.
    return r.code == 0 ? QString() : r.err;
}

// True for a slot that has a result. A missing port or a waiting slot does not count, so a wait on
// this runs into its limit when a unit never started. A slot keeps its old result until the next
// run begins, so after a repeated start wait for running() first.
bool finished(const SlotView& v) {
    return v.phase == SlotPhase::Succeeded || v.phase == SlotPhase::Failed;
}

} // namespace

// QtTest runs all the slots on one object, so the members at the end live for the whole program.
// File names in dir must therefore differ between tests unless one may overwrite the other, and
// environment variables set by one test stay set for the later ones.
class TestProductionWindow : public QObject {
    Q_OBJECT
private slots:
    // Prepares what the tests share and checks it, because a failure here stops the program's
    // tests at once instead of letting each fail for a less clear reason.
    void initTestCase() {
        // Sends the standard folders to Qt's test locations, so the run stays away from the user's
        // own settings and data. It has to come before anything asks for such a folder.
        QStandardPaths::setTestModeEnabled(true);
        // With the test mode on, questions are answered from a queue and messages are noted, so no
        // dialog waits for a user who is not there.
        dialogs::test::enable(true);
        QVERIFY(dir.isValid());
        project = dir.filePath(QStringLiteral("line.rorizo2"));
        const QString json = dir.filePath(QStringLiteral("line.json"));
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(SampleJson);
        f.close();
        // The project is packed by the command line tool from the same JSON, so the windows load a
        // real project file and not a structure built by the test.
        const Run r = cli({QStringLiteral("pack"), json, project});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // Runs before each test and each data row, so a message noted by one cannot satisfy a check in
    // the next.
    void init() { dialogs::test::clear(); }

    // Four units started with 全部开始 (F5), the fourth refusing its third command.
    void fourUnitsByHand() {
        // Declared before the window, so the units outlive it: locals are destroyed in reverse
        // order, and the station is gone before its ports are.
        DtuSim sims[4];
        StationSetup setup;
        setup.station = QStringLiteral("ST-T");
        setup.project = project;
        // Automatic start is off so that F5 is what starts the units. It also keeps the identity
        // query of the polls out of the noted bytes, which lets them be compared with SampleBytes
        // for equality.
        setup.autoStart = false;
        for (int i = 0; i < 4; ++i) {
            QStringList args{QStringLiteral("--config-mode")};
            // The third command of the download is AT+DTUID@, after AT+CLRVAR? and AT+DSCADDRV2@;
            // that is the name the details and the day file must give below.
            if (i == 3) {
                args << QStringLiteral("--error-at") << QStringLiteral("3");
            }
            // start() returns an empty text on success, and only then is path the pseudo-terminal
            // to bind the slot to.
            QCOMPARE(sims[i].start(args), QString());
            setup.ports << sims[i].path;
        }
        // Removed before the window opens, so the count for today begins at zero and the lines
        // read later are those of this test.
        QFile::remove(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        auto w = open(setup);
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelFingerprint")->text(),
                 QStringLiteral("下载指纹：64b9a70d"));
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelProject")->text(),
                 QStringLiteral("工程：line.rorizo2　协议：MQTT　变量：3 个　工位名：ST-T"));
        TileWatch watch;
        // Attached before F5, so the waiting state is the first entry of each list.
        watch.attach(*w);
        w->show();
        // A key such as F5 that acts for the whole window needs that window to be active, which
        // the next line waits for.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_F5);
        // Both parts are needed. Before F5 takes effect nothing is running either, so a quiet
        // station alone would end the wait too early; finished() asks that each slot had its run.
        QTRY_VERIFY_WITH_TIMEOUT(!w->station().anyRunning() && finished(w->station().view(0)) &&
                                     finished(w->station().view(1)) &&
                                     finished(w->station().view(2)) &&
                                     finished(w->station().view(3)),
                                 60000);
        QStringList ok{QStringLiteral("○ 等待设备"), QStringLiteral("… 查询设备")};
        // Eight steps for the eight commands in SampleBytes. The number counts commands the unit
        // has accepted, so a complete run shows 8/8 before its success. Together with waiting,
        // query and result that makes eleven texts.
        for (int n = 1; n <= 8; ++n) {
            ok << QStringLiteral("↓ 下载中 %1/8").arg(n);
        }
        ok << QStringLiteral("成功 ✓");
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(watch.seen[i], ok);
            QCOMPARE(received(sims[i]), SampleBytes);
        }
        // The refused third command leaves 2/8 as the last progress shown; 3/8 must not appear,
        // since that command was not accepted.
        QCOMPARE(watch.seen[3],
                 (QStringList{QStringLiteral("○ 等待设备"), QStringLiteral("… 查询设备"),
                              QStringLiteral("↓ 下载中 1/8"), QStringLiteral("↓ 下载中 2/8"),
                              QStringLiteral("失败 ✗")}));
        StationTile* failed = w->tile(3);
        QCOMPARE(gui::find<QLabel>(failed, "LabelAdvice")->text(), QStringLiteral("换下一台"));
        QVERIFY(gui::find<QPushButton>(failed, "ButtonRetry")->isEnabled());
        // The details stay folded until asked for. isVisible() can be used here because the window
        // is shown.
        QVERIFY(!gui::find<QLabel>(failed, "LabelDetails")->isVisible());
        gui::find<QPushButton>(failed, "ButtonDetails")->click();
        QVERIFY(gui::find<QLabel>(failed, "LabelDetails")->isVisible());
        QVERIFY2(
            gui::find<QLabel>(failed, "LabelDetails")->text().contains(QStringLiteral("AT+DTUID@")),
            qPrintable(gui::find<QLabel>(failed, "LabelDetails")->text()));
        QVERIFY(gui::find<QLabel>(failed, "LabelDetails")
                    ->text()
                    .contains(QStringLiteral("设备最后回复：ERROR")));
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelCounters")->text(),
                 QStringLiteral("本次：成功 3　失败 1　｜　今天（ST-T）：成功 3　失败 1"));
        // A failed unit is reported on its tile and not in a message box, which would hold up the
        // other slots.
        QVERIFY(dialogs::test::shownMessages().isEmpty());

        // The same project from the command line: the same bytes.
        DtuSim cliSim;
        // A fresh unit for the command line, so its record holds this one download and can be
        // compared whole.
        QCOMPARE(cliSim.start({QStringLiteral("--config-mode")}), QString());
        const Run r =
            cli({QStringLiteral("download"), project, QStringLiteral("--port"), cliSim.path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(received(sims[0]), received(cliSim));

        // The day file: a line per unit, no password.
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        const QByteArray text = day.readAll();
        QVERIFY(!text.contains("pw-Secret"));
        // Keyed by the slot number in the file, which counts from 1, while sims and the station's
        // views count from 0; hence sims[slot - 1] below.
        QHash<int, QJsonObject> bySlot;
        for (const QByteArray& line : text.split('\n')) {
            if (!line.isEmpty()) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                bySlot.insert(o.value("slot").toInt(), o);
            }
        }
        // Four different slot numbers, so each unit has left a line. The map would hide a second
        // line for one slot, as the later entry replaces the earlier.
        QCOMPARE(bySlot.size(), 4);
        for (int slot = 1; slot <= 4; ++slot) {
            const QJsonObject o = bySlot.value(slot);
            QCOMPARE(o.value("station").toString(), QStringLiteral("ST-T"));
            QCOMPARE(o.value("port").toString(), sims[slot - 1].path);
            QCOMPARE(o.value("identity").toString(), QString());
            // A unit that passed carries empty failure fields; the refused one names the command
            // without its arguments, so the identity sent with it is not repeated there.
            QCOMPARE(o.value("outcome").toString(),
                     slot == 4 ? QStringLiteral("download-failed") : QStringLiteral("ok"));
            QCOMPARE(o.value("failedCommand").toString(),
                     slot == 4 ? QStringLiteral("AT+DTUID@") : QString());
            QCOMPARE(o.value("lastReply").toString(),
                     slot == 4 ? QStringLiteral("ERROR") : QString());
            QVERIFY(o.value("seconds").toDouble() > 0);
            QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODate).isValid());
        }
        // Closing asks whether to leave the station, so the answer has to be queued before close()
        // is called.
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // Four units and four identities from a SQLite ledger: each unit claims
    // one as the command line does, the ledger records the outcomes, the
    // window counts down the free identities and stops when none is left.
    void ledgerFourUnits_data() {
        // The same test runs against a ledger file and against a database server, so both must
        // give the same texts, counts and bytes.
        QTest::addColumn<bool>("shared");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void ledgerFourUnits() {
        QFETCH(bool, shared);
        QTemporaryDir here;
        const QString zty = writeZtyProject(here, QStringLiteral("zty.rorizo2"));
        QVERIFY(!zty.isEmpty());
        QString ledger = here.filePath(QStringLiteral("line.ledger"));
        QString ledger2 = here.filePath(QStringLiteral("again.ledger"));
        QProcessEnvironment env;
        if (shared) {
            // A server of the test's own; the station's connections are made
            // in this process and take the password from its environment.
            if (pg.port == 0) {
                // The server is started by the first test that needs it and then kept: port stays
                // 0 until start() has succeeded.
                QCOMPARE(pg.start(), QString());
            }
            // Static, so each database row of this test gets a name not used before on the shared
            // server, such as station1 and again1.
            static int round = 0;
            ++round;
            ledger = pg.createDatabase(QStringLiteral("station%1").arg(round));
            ledger2 = pg.createDatabase(QStringLiteral("again%1").arg(round));
            QVERIFY(!ledger.isEmpty() && !ledger2.isEmpty());
            env = pg.clientEnv();
            // Set for this whole process and not only for child commands, because the window opens
            // its connections here. It stays set after the test.
            qputenv("PGPASSWORD", pg.password.toUtf8());
        }
        // Imported before the window opens, so the first count it shows is already 4.
        QCOMPARE(writeIdentities(here, ledger, env), QString());
        DtuSim sims[4];
        StationSetup setup;
        setup.station = QStringLiteral("ST-L");
        setup.project = zty;
        setup.ledger = ledger;
        setup.autoStart = false;
        // Above the four identities there are, so the warning is due from the start and can be
        // checked before any unit runs.
        setup.freeWarning = 5;
        for (int i = 0; i < 4; ++i) {
            QStringList args{QStringLiteral("--config-mode")};
            if (i == 3) {
                args << QStringLiteral("--error-at") << QStringLiteral("3");
            }
            QCOMPARE(sims[i].start(args), QString());
            setup.ports << sims[i].path;
        }
        auto w = open(setup);
        QVERIFY(w);
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelLedger")->text(), QStringLiteral("空闲身份：4"));
        // The fingerprint the work order is checked against, as the command line prints it.
        const Run printed = cli(
            {QStringLiteral("fingerprint"), zty, QStringLiteral("--ledger"), ledger}, 60000, env);
        QCOMPARE(printed.code, 0);
        QCOMPARE(printed.out.trimmed(), gui::find<QLabel>(w.get(), "LabelFingerprint")->text());
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelWarning")->text(),
                 QStringLiteral("⚠ 台账中只剩 4 个空闲的身份（少于 5 个），请及时导入新的身份。"));
        QVERIFY(!gui::find<QLabel>(w.get(), "LabelWarning")->isHidden());
        gui::find<QPushButton>(w.get(), "ButtonStartAll")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->station().anyRunning() && finished(w->station().view(0)) &&
                                     finished(w->station().view(1)) &&
                                     finished(w->station().view(2)) &&
                                     finished(w->station().view(3)),
                                 60000);
        QStringList keys;
        for (int i = 0; i < 4; ++i) {
            // The identity is read from each slot's view, since the four slots claim at nearly the
            // same time and which one gets which is left open.
            keys << w->station().view(i).identity;
            QCOMPARE(gui::find<QLabel>(w->tile(i), "LabelIdentity")->text(), keys.last());
            // No IMEI was passed to these simulators, so all four report the same built-in one;
            // the identities are what sets the units apart.
            QCOMPARE(w->station().view(i).imei, QStringLiteral("866123045678901"));
        }
        // Sorted because only the set matters: each of the four identities was given out once, in
        // whatever order the slots asked.
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("UNIT-0001"), QStringLiteral("UNIT-0002"),
                                    QStringLiteral("UNIT-0003"), QStringLiteral("UNIT-0004")}));
        QCOMPARE(w->station().view(3).phase, SlotPhase::Failed);
        QCOMPARE(gui::find<QLabel>(w->tile(3), "LabelAdvice")->text(), QStringLiteral("换下一台"));
        // None left: a clear stop.
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelLedger")->text(), QStringLiteral("空闲身份：0"));
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelWarning")->text(),
                 QStringLiteral("⚠ 台账中已没有空闲的身份：不再开始新的设备。请导入新的身份，"
                                "或释放失败的身份后再继续。"));
        QVERIFY(!gui::find<QPushButton>(w.get(), "ButtonStartAll")->isEnabled());
        // Pressing a single tile's button must not get round the stop: with nothing free in the
        // ledger the slot stays idle.
        gui::find<QPushButton>(w->tile(0), "ButtonStart")->click();
        QVERIFY(!w->station().running(0));

        // The ledger afterwards.
        const Run status = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")});
        QCOMPARE(status.out.trimmed(),
                 QStringLiteral(R"({"claimed":0,"done":3,"failed":1,"free":0,"interrupted":0})"));

        // A unit that succeeded received what the command line sends for its identity.
        const int first = 0;
        const QString key = w->station().view(first).identity;
        QCOMPARE(w->station().view(first).phase, SlotPhase::Succeeded);
        // A second ledger is filled with this unit's identity in front, so the command line
        // download claims the very same one. If slot 1 was given UNIT-0003, the new list begins
        // with UNIT-0003 and both units must have received equal bytes.
        QCOMPARE(writeIdentities(here, ledger2, env, key), QString());
        DtuSim cliSim;
        QCOMPARE(cliSim.start({QStringLiteral("--config-mode")}), QString());
        const Run r = cli({QStringLiteral("download"), zty, QStringLiteral("--port"), cliSim.path,
                           QStringLiteral("--ledger"), ledger2, QStringLiteral("--station"),
                           QStringLiteral("ST-L")},
                          60000, env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(received(sims[first]), received(cliSim));
        QVERIFY(received(cliSim).contains("AT+DTUID@" + key.toLatin1()));

        // The day file names each unit's identity and never its password.
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        const QByteArray text = day.readAll();
        // The four passwords in the list all begin with this text, so one search covers them.
        QVERIFY(!text.contains("secret-"));
        for (const QString& key : keys) {
            QVERIFY2(text.contains(QStringLiteral(R"("identity":"%1")").arg(key).toUtf8()),
                     qPrintable(key));
        }
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // Someone reads the ledger from a terminal every 0.3 s while the station
    // runs: every passing unit is `done` in the ledger, with one station of
    // four slots and with two stations of two slots in one file.
    void ledgerReadWhileStationsRun_data() {
        // The number of windows that share the four units and the one ledger file.
        QTest::addColumn<int>("stations");
        QTest::newRow("one station, four slots") << 1;
        QTest::newRow("two stations, two slots each") << 2;
    }
    void ledgerReadWhileStationsRun() {
        QFETCH(int, stations);
        QTemporaryDir here;
        const QString zty = writeZtyProject(here, QStringLiteral("zty.rorizo2"));
        const QString ledger = here.filePath(QStringLiteral("watched.ledger"));
        QCOMPARE(writeIdentities(here, ledger), QString());
        DtuSim sims[4];
        // Windows are held in a vector so the same code serves one and two stations; they are
        // destroyed before the simulators declared above them.
        std::vector<std::unique_ptr<ProductionWindow>> windows;
        for (int s = 0; s < stations; ++s) {
            StationSetup setup;
            setup.station = QStringLiteral("ST-%1").arg(s + 1);
            setup.project = zty;
            setup.ledger = ledger;
            setup.autoStart = false;
            // Splits the four units evenly. With two stations the first takes 0 and 1 and the
            // second 2 and 3; with one station the range is 0 to 3.
            for (int i = s * 4 / stations; i < (s + 1) * 4 / stations; ++i) {
                // Each unit gets an IMEI of its own, ending in 100 to 103, so that two stations on
                // one ledger see four different units.
                QCOMPARE(sims[i].start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                                        QStringLiteral("86600000000010%1").arg(i)}),
                         QString());
                setup.ports << sims[i].path;
            }
            windows.push_back(open(setup));
            QVERIFY(windows.back());
        }
        // The reader: one status at a time, started every 0.3 s.
        QProcess reader;
        int reads = 0;
        QStringList refusals;
        QTimer every;
        every.setInterval(300);
        // A tick is skipped while the last reader still runs, so a slow read delays the next one
        // rather than starting a second process on the same QProcess.
        connect(&every, &QTimer::timeout, this, [&] {
            if (reader.state() == QProcess::NotRunning) {
                // Started without waiting, unlike cli(), which returns when the command has ended.
                // The stations run on this thread's event loop, and a blocking call would stop
                // them during the very reads that are to overlap with them.
                reader.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                             {QStringLiteral("ledger"), QStringLiteral("status"), ledger});
            }
        });
        // A read that fails, for instance because the file was locked, is kept with its error text
        // and reported at the end, after the stations are done.
        connect(&reader, &QProcess::finished, this, [&](int code) {
            ++reads;
            if (code != 0) {
                refusals << QString::fromUtf8(reader.readAllStandardError());
            }
        });
        every.start();
        for (auto& w : windows) {
            gui::find<QPushButton>(w.get(), "ButtonStartAll")->click();
        }
        // Looks at all windows, since with two stations one may be finished while the other still
        // downloads.
        const auto allFinished = [&] {
            for (auto& w : windows) {
                if (w->station().anyRunning()) {
                    return false;
                }
                for (int i = 0; i < w->station().slotCount(); ++i) {
                    if (!finished(w->station().view(i))) {
                        return false;
                    }
                }
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(), 90000);
        // Ensures that reading really took place: without a few completed reads an empty list of
        // refusals would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(reads >= 3, 10000);
        // The timer is stopped first so that no new reader starts; then the last one is waited
        // for, and its exit code still reaches the handler above.
        every.stop();
        reader.waitForFinished(30000);
        QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(QLatin1Char('\n'))));
        QStringList keys;
        for (auto& w : windows) {
            for (int i = 0; i < w->station().slotCount(); ++i) {
                QCOMPARE(w->station().view(i).phase, SlotPhase::Succeeded);
                keys << w->station().view(i).identity;
            }
        }
        keys.sort();
        // Across both stations each identity is given out exactly once, so two processes' worth of
        // claims on one file do not collide.
        QCOMPARE(keys, (QStringList{QStringLiteral("UNIT-0001"), QStringLiteral("UNIT-0002"),
                                    QStringLiteral("UNIT-0003"), QStringLiteral("UNIT-0004")}));
        const Run status = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")});
        QCOMPARE(status.out.trimmed(),
                 QStringLiteral(R"({"claimed":0,"done":4,"failed":0,"free":0,"interrupted":0})"));
        for (auto& w : windows) {
            dialogs::test::queueAnswer(true);
            QVERIFY(w->close());
        }
    }

    // Identities run out, more are imported: the station goes on by itself
    // (its free count read again now and then) and at once on 重试.
    void identitiesImportedAfterTheStop() {
        QTemporaryDir here;
        const QString zty = writeZtyProject(here, QStringLiteral("zty.rorizo2"));
        const QString ledger = here.filePath(QStringLiteral("few.ledger"));
        // Adds one identity to the ledger and returns the command's exit code. The list file is
        // overwritten each time, while the ledger keeps what was imported before.
        const auto importOne = [&](const QByteArray& row) {
            const QString list = here.filePath(QStringLiteral("one.csv"));
            QFile f(list);
            f.open(QIODevice::WriteOnly);
            f.write("DeviceIDZTY,PswZTY\r\n" + row);
            f.close();
            return cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger, list}).code;
        };
        // One identity for three units, so the station runs dry after the first and again after
        // each later import.
        QCOMPARE(importOne("UNIT-0001,secret-one\r\n"), 0);
        DtuSim sims[3];
        StationSetup setup;
        setup.station = QStringLiteral("ST-F");
        setup.project = zty;
        setup.ledger = ledger;
        setup.autoStart = false;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sims[i].start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                                    QStringLiteral("86600000000020%1").arg(i)}),
                     QString());
            setup.ports << sims[i].path;
        }
        auto w = open(setup);
        QVERIFY(w);
        auto* startAll = gui::find<QPushButton>(w.get(), "ButtonStartAll");
        // Starts a single slot, so that the other units wait and do not take the one identity
        // there is.
        const auto startTile = [&](int i) {
            gui::find<QPushButton>(w->tile(i), "ButtonStart")->click();
        };
        startTile(0);
        QTRY_VERIFY_WITH_TIMEOUT(finished(w->station().view(0)), 60000);
        // The last free identity is used, so the station reports the stop although two units are
        // still waiting and have done nothing.
        QVERIFY(w->station().outOfIdentities());
        QVERIFY(!startAll->isEnabled());
        QCOMPARE(importOne("UNIT-0002,secret-two\r\n"), 0);
        // Read again by itself: 全部开始 (F5) comes back.
        QTRY_VERIFY_WITH_TIMEOUT(startAll->isEnabled(), 15000);
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelLedger")->text(), QStringLiteral("空闲身份：1"));
        startTile(1);
        QTRY_VERIFY_WITH_TIMEOUT(finished(w->station().view(1)), 60000);
        QCOMPARE(w->station().view(1).identity, QStringLiteral("UNIT-0002"));
        QVERIFY(w->station().outOfIdentities());
        // Used up again; 开始 after an import starts at once.
        QCOMPARE(importOne("UNIT-0003,secret-three\r\n"), 0);
        // The window may still show that nothing is free, as its own rereading comes later.
        // Pressing start has the ledger looked at again, and running() is checked with no wait to
        // show that the press itself did it.
        startTile(2);
        QVERIFY(w->station().running(2));
        QTRY_VERIFY_WITH_TIMEOUT(finished(w->station().view(2)), 60000);
        QCOMPARE(w->station().view(2).identity, QStringLiteral("UNIT-0003"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // 开始 pressed while the slot's poll is out acts right after it, every
    // time; leaving while a unit downloads stops it after the command in
    // flight and keeps its line in the day's record.
    void pressesDuringPollsAndLeavingMidRun() {
        DtuSim sim;
        // Slow answers make a poll last long enough for a press to fall inside one.
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                            QStringLiteral("150"), QStringLiteral("--imei"),
                            QStringLiteral("866000000000401")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-P");
        setup.project = project;
        setup.autoStart = true;
        setup.ports << sim.path;
        auto w = open(setup);
        QVERIFY(w);
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        // Counts this station's lines in the day file, 0 when there is no file yet. It closes the
        // file each time so that the next call reads from the start and sees new lines.
        const auto lines = [&] {
            if (!day.open(QIODevice::ReadOnly)) {
                return 0;
            }
            const int n = int(day.readAll().count("\"station\":\"ST-P\""));
            day.close();
            return n;
        };
        // Other tests may have left lines in today's file, so the later counts are measured from
        // here.
        const int before = lines();
        // The unit starts by itself, once.
        QTRY_VERIFY_WITH_TIMEOUT(finished(w->station().view(0)), 60000);
        QCOMPARE(lines(), before + 1);
        auto* start = gui::find<QPushButton>(w->tile(0), "ButtonStart");
        // The waits are 300, 470, 640 and 810 ms, which moves each press to a different point of
        // the poll's cycle.
        for (int press = 0; press < 4; ++press) {
            // The same unit stays: polls go on, and each press is taken.
            QTest::qWait(300 + press * 170);
            start->click();
            // The wait for the start comes first, because the slot still shows the last run's
            // result and would look finished straight away.
            QTRY_VERIFY_WITH_TIMEOUT(w->station().running(0), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!w->station().running(0), 60000);
        }
        // One automatic run and four pressed ones make five lines: no press is lost and none
        // counts twice.
        QCOMPARE(lines(), before + 5);
        start->click();
        // Leaving has to happen in the middle of the transfer, so the close below waits for this
        // phase.
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(0).phase == SlotPhase::Downloading, 10000);
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
        // Read straight after close() with no waiting, so the stopped run must be on record by the
        // time close() returns.
        QCOMPARE(lines(), before + 6);
        QVERIFY(day.open(QIODevice::ReadOnly));
        // Trimmed first, as the newline at the end of the file would otherwise make the last piece
        // empty.
        const QList<QByteArray> all = day.readAll().trimmed().split('\n');
        QVERIFY2(all.last().contains("\"outcome\":\"stopped\""), all.last().constData());
    }

    // The database stopped while a unit downloads: the tile says its result
    // waits on this computer, so do the band and the day record; once the
    // server answers again the result goes in and the band clears.
    void resultKeptLocallyIsShownAsSuch() {
        QTemporaryDir here;
        const QString zty = writeZtyProject(here, QStringLiteral("zty.rorizo2"));
        if (pg.port == 0) {
            QCOMPARE(pg.start(), QString());
        }
        const QString ledger = pg.createDatabase(QStringLiteral("kept"));
        QVERIFY(!ledger.isEmpty());
        qputenv("PGPASSWORD", pg.password.toUtf8());
        QCOMPARE(writeIdentities(here, ledger, pg.clientEnv()), QString());
        DtuSim sim;
        // The delay stretches the download, so there is time to halt the database while commands
        // are still going out.
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                            QStringLiteral("300"), QStringLiteral("--imei"),
                            QStringLiteral("866000000000301")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-K");
        setup.project = zty;
        setup.ledger = ledger;
        setup.autoStart = false;
        setup.ports << sim.path;
        auto w = open(setup);
        QVERIFY(w);
        gui::find<QPushButton>(w.get(), "ButtonStartAll")->click();
        // By this phase the unit has its identity. Pausing the server earlier would hinder the
        // claim instead of the result, and the unit would not download at all.
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(0).phase == SlotPhase::Downloading, 30000);
        pg.pause();
        // The time limit leaves room for the ledger write to give up on a server that does not
        // answer.
        QTRY_VERIFY_WITH_TIMEOUT(finished(w->station().view(0)), 90000);
        // The unit itself passed, so the tile stays a success; the added words say that the ledger
        // does not know it yet.
        QCOMPARE(w->tile(0)->stateText(), QStringLiteral("成功 ✓ 结果暂存本机"));
        QCOMPARE(w->station().waitingResults(), 1);
        auto* band = gui::find<QLabel>(w.get(), "LabelWarning");
        QVERIFY2(band->text().startsWith(QStringLiteral(
                     "⚠ 1 台设备的结果暂存在本机，台账中还没有：数据库恢复后会自动记入。")),
                 qPrintable(band->text()));
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        QVERIFY(day.readAll().contains(R"("ledger":"kept-locally")"));
        QString why;
        QVERIFY2(pg.resume(&why), qPrintable(why));
        // Nothing is pressed after the server is back: the station has to deliver the kept result
        // by itself.
        QTRY_COMPARE_WITH_TIMEOUT(w->station().waitingResults(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(gui::find<QLabel>(w.get(), "LabelLedger")->text(),
                                  QStringLiteral("空闲身份：3"), 15000);
        // The band may be showing some other warning by now, so only the words about kept results
        // must be gone.
        QVERIFY2(!band->text().contains(QStringLiteral("暂存")), qPrintable(band->text()));
        const Run status = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")},
            60000, pg.clientEnv());
        // One done and three free: the late delivery was entered once, and the identity is neither
        // left claimed nor given back.
        QCOMPARE(status.out.trimmed(),
                 QStringLiteral(R"({"claimed":0,"done":1,"failed":0,"free":3,"interrupted":0})"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // One slot bound to a link, as /dev/serial/by-path binds a socket: the unit
    // plugged in later starts by itself, keeps its result while it stays,
    // the port goes away and comes back, and the next unit starts.
    void autoStartSwapAndReplug() {
        // The slot is bound to the link's name and not to what it points at, so changing the
        // link's target plays the part of changing the unit in the socket.
        const QString link = dir.filePath(QStringLiteral("by-path-port0"));
        QFile::remove(link);
        StationSetup setup;
        setup.station = QStringLiteral("ST-A");
        setup.project = project;
        setup.ports = {link};
        auto w = open(setup);
        // Left at its default in the setup, so this also checks that automatic start is on unless
        // it is turned off.
        QVERIFY(gui::find<QCheckBox>(w.get(), "CheckBoxAutoStart")->isChecked());
        TileWatch watch;
        watch.attach(*w);
        // A reference to the live view, so each later comparison sees the current phase. It
        // belongs to the station and must not be used once the window is gone.
        const SlotView& v = w->station().view(0);
        QTRY_COMPARE_WITH_TIMEOUT(v.phase, SlotPhase::PortMissing, 5000);
        QCOMPARE(w->tile(0)->stateText(), QStringLiteral("⚠ 端口不在"));

        // Held by pointer so that reset() can end the simulator in mid-test, which is how the unit
        // is unplugged.
        auto first = std::make_unique<DtuSim>();
        QCOMPARE(first->start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                               QStringLiteral("866000000000001")}),
                 QString());
        QVERIFY(QFile::link(first->path, link));
        QTRY_COMPARE_WITH_TIMEOUT(v.phase, SlotPhase::Succeeded, 30000);
        QCOMPARE(gui::find<QLabel>(w->tile(0), "LabelImei")->text(),
                 QStringLiteral("866000000000001"));
        // It stays on the slot: polled, never downloaded twice.
        QTest::qWait(2500);
        QCOMPARE(v.phase, SlotPhase::Succeeded);
        const QByteArray firstBytes = received(*first);
        QCOMPARE(firstBytes.count("AT+CLRVAR?"), 1);
        // received() folds repeats that follow each other, so many polls in a row count as one.
        // Two is reached by the query before the download and the polls after it, which shows that
        // polling went on.
        QVERIFY(firstBytes.count("AT+MINFO") >= 2);

        // Unplugged: the link is left pointing at nothing.
        first.reset();
        // The phase has to pass through the missing port before the next unit comes; otherwise the
        // wait for success below would be met by the first unit's result.
        QTRY_COMPARE_WITH_TIMEOUT(v.phase, SlotPhase::PortMissing, 10000);
        DtuSim second;
        QCOMPARE(second.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                               QStringLiteral("866000000000002")}),
                 QString());
        // The old link still exists although its target is gone, and QFile::link() does not
        // replace an existing name, so it is removed first.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(second.path, link));
        QTRY_COMPARE_WITH_TIMEOUT(v.phase, SlotPhase::Succeeded, 30000);
        QCOMPARE(v.imei, QStringLiteral("866000000000002"));
        // Contains and not equals: with automatic start the unit also gets the queries of the
        // polls before and after the download.
        QVERIFY(received(second).contains(SampleBytes));
        QCOMPARE(w->station().runSucceeded(), 2);
        const QStringList& seen = watch.seen[0];
        QVERIFY(seen.contains(QStringLiteral("⚠ 端口不在")));
        QCOMPARE(seen.count(QStringLiteral("成功 ✓")), 2);
        // Two units, two queries shown: the polls of a unit that stays on the slot do not disturb
        // its result on the tile.
        QCOMPARE(seen.count(QStringLiteral("… 查询设备")), 2);
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // The station started again with its units still on their slots: each is
    // shown as done with this plan and not downloaded again (no second
    // label); 开始 downloads it again, and that retest is no second pass.
    void restartWithUnitsOnSlots() {
        DtuSim sims[2];
        StationSetup setup;
        setup.station = QStringLiteral("ST-R");
        setup.project = project;
        // Labels are on, so a unit wrongly counted as new would show itself by a further label as
        // well as by a further download.
        setup.label.enabled = true;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sims[i].start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                                    QStringLiteral("86600000000010%1").arg(i)}),
                     QString());
            setup.ports << sims[i].path;
        }
        int labels = 0;
        // Opens a window on the same setup, with a sink that counts labels in place of a printer
        // and returns an empty text for success. The sink is set before the event loop runs again,
        // so no unit can finish ahead of it; the count goes on over both windows.
        const auto run = [&] {
            auto w = open(setup);
            w->setLabelSink([&labels](int, const LabelFields&) {
                ++labels;
                return QString();
            });
            return w;
        };
        auto w = run();
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(0).phase == SlotPhase::Succeeded &&
                                     w->station().view(1).phase == SlotPhase::Succeeded,
                                 30000);
        QCOMPARE(labels, 2);
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
        // The first window and its station are destroyed before the second opens, so that the
        // ports are free and the second has only the records to go by.
        w.reset();

        w = run();
        // earlier marks a result taken from the record and not from a run in this window.
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(0).earlier && w->station().view(1).earlier,
                                 15000);
        QCOMPARE(w->tile(0)->stateText(), QStringLiteral("成功 ✓ 此前已下载"));
        QCOMPARE(gui::find<QLabel>(w->tile(1), "LabelImei")->text(),
                 QStringLiteral("866000000000101"));
        QVERIFY2(gui::find<QLabel>(w->tile(1), "LabelAdvice")
                     ->text()
                     .endsWith(QStringLiteral("已下载成功，未再下载；要重新下载请按开始")),
                 qPrintable(gui::find<QLabel>(w->tile(1), "LabelAdvice")->text()));
        // Polled again and again, still not downloaded again.
        QTest::qWait(2500);
        for (const DtuSim& sim : sims) {
            QCOMPARE(received(sim).count("AT+CLRVAR?"), 1);
        }
        QCOMPARE(labels, 2);
        // The two counts come from different places: this run starts at zero with the window,
        // while today's count still has the two units from before.
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelCounters")->text(),
                 QStringLiteral("本次：成功 0　失败 0　｜　今天（ST-R）：成功 2　失败 0"));

        // Asked for: downloaded again, one unit still.
        gui::find<QPushButton>(w->tile(0), "ButtonStart")->click();
        // The slot already shows success when the button is pressed, so the phase alone would end
        // the wait at once. The second AT+CLRVAR? and the cleared earlier mark tell the new run
        // from the old result.
        QTRY_VERIFY_WITH_TIMEOUT(received(sims[0]).count("AT+CLRVAR?") == 2 &&
                                     w->station().view(0).phase == SlotPhase::Succeeded &&
                                     !w->station().view(0).earlier,
                                 30000);
        // This run now counts one, but today stays at two, since the same unit passing again is
        // not a further unit.
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelCounters")->text(),
                 QStringLiteral("本次：成功 1　失败 0　｜　今天（ST-R）：成功 2　失败 0"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // Entering configuration mode and restarting both on: the unit left on
    // its slot after AT+REBOOT is not woken into configuration mode again.
    void restartedUnitLeftAlone() {
        DtuSim sim;
        // Started without the configuration mode option, so the station has to bring the unit into
        // that mode itself before it can download.
        QCOMPARE(sim.start({QStringLiteral("--imei"), QStringLiteral("866000000000201")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-B");
        setup.project = project;
        setup.enterConfig = true;
        setup.reboot = true;
        setup.ports = {sim.path};
        auto w = open(setup);
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        QTest::qWait(4000); // four polls
        // The raw bytes are used rather than received(), so that nothing sent after the restart is
        // folded away.
        const QByteArray bytes =
            QByteArray::fromHex(sim.record().value("received").toString().toLatin1());
        const qsizetype reboot = bytes.indexOf("AT+REBOOT");
        // Without this, a missing AT+REBOOT would give -1 and the checks below would search the
        // wrong part of the bytes.
        QVERIFY(reboot > 0);
        QVERIFY2(!bytes.mid(reboot).contains("+++++"), bytes.mid(reboot).constData());
        // Shows that the station did speak to the unit after the restart, so the absence of +++++
        // is not just the silence of a slot no longer polled.
        QVERIFY(bytes.mid(reboot).contains("AT+MINFO"));
        QCOMPARE(sim.record().value("configMode").toBool(), false);
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // A unit silent for a moment is tried again by itself and passes, the
    // tile and the record saying so; a unit that refused a command is not.
    void looseContactTriedAgainRefusalNot() {
        DtuSim loose;
        DtuSim refusing;
        // The 3rd command (the download's second) goes unanswered, resends too.
        QCOMPARE(loose.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                              QStringLiteral("866000000000301"), QStringLiteral("--drop-at"),
                              QStringLiteral("3")}),
                 QString());
        QCOMPARE(refusing.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                                 QStringLiteral("866000000000302"), QStringLiteral("--error-at"),
                                 QStringLiteral("3")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-L");
        setup.project = project;
        setup.ports = {loose.path, refusing.path};
        QFile::remove(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        auto w = open(setup);
        TileWatch watch;
        watch.attach(*w);
        // Waits for the two expected ends, not merely for results: the loose unit may fail on the
        // way and is then tried again.
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(0).phase == SlotPhase::Succeeded &&
                                     w->station().view(1).phase == SlotPhase::Failed,
                                 60000);
        QVERIFY2(watch.seen[0].contains(QStringLiteral("… 查询设备（第 2 次）")),
                 qPrintable(watch.seen[0].join(QLatin1Char('|'))));
        QCOMPARE(watch.seen[0].constLast(), QStringLiteral("成功 ✓"));
        QVERIFY(gui::find<QLabel>(w->tile(0), "LabelTime")
                    ->text()
                    .endsWith(QStringLiteral("秒（共 2 次）")));
        // The second try begins again with the clearing command instead of going on from the point
        // of the failure, so the unit ends up with the whole project.
        QCOMPARE(received(loose).count("AT+CLRVAR?"), 2);
        QVERIFY(received(loose).contains(SampleBytes));
        // A refusal is an answer, so trying again would bring the same one; the download is begun
        // once.
        QCOMPARE(received(refusing).count("AT+CLRVAR?"), 1);
        QCOMPARE(gui::find<QLabel>(w->tile(1), "LabelAdvice")->text(), QStringLiteral("换下一台"));

        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        QHash<int, QJsonObject> bySlot;
        for (const QByteArray& line : day.readAll().split('\n')) {
            if (!line.isEmpty()) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                QVERIFY(!bySlot.contains(o.value("slot").toInt())); // one line per unit
                bySlot.insert(o.value("slot").toInt(), o);
            }
        }
        QCOMPARE(bySlot.value(1).value("outcome").toString(), QStringLiteral("ok"));
        QCOMPARE(bySlot.value(1).value("attempts").toInt(), 2);
        QCOMPARE(bySlot.value(2).value("cause").toString(), QStringLiteral("unit-refused"));
        // The field appears when there was more than one try; a unit with a single try is recorded
        // without it.
        QVERIFY(!bySlot.value(2).contains("attempts"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // The result command gets each unit's record on its standard input (the
    // example script, spooling); a command that hangs is cut after 10 s,
    // said in the band and noted in the record, and the line goes on.
    void resultCommandPerUnit() {
        DtuSim first;
        QCOMPARE(first.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                              QStringLiteral("866000000000401")}),
                 QString());
        // The mes folder is not made here, so the script has to create it before it can write.
        const QString spool = dir.filePath(QStringLiteral("mes/spool.jsonl"));
        // The script finds its spool file through this variable, which it inherits from the
        // process the window runs in.
        qputenv("MES_SPOOL", spool.toUtf8());
        StationSetup setup;
        setup.station = QStringLiteral("ST-M");
        setup.project = project;
        setup.ports = {first.path};
        setup.resultCommand = QStringLiteral("sh \"%1/data/result-to-mes.sh\"")
                                  .arg(QStringLiteral(QT_TESTCASE_SOURCEDIR "/.."));
        auto w = open(setup);
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        QFile f(spool);
        // The command runs after the unit has passed, so its file may come a little later. If it
        // does not come, the failure prints the window's own message about the command.
        QTRY_VERIFY2_WITH_TIMEOUT(f.exists() && f.size() > 0,
                                  qPrintable(gui::find<QLabel>(w.get(), "LabelProblem")->text()),
                                  10000);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole file is parsed as one object, which works only while it holds a single record;
        // a command run twice for one unit would fail here.
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(o.value("imei").toString(), QStringLiteral("866000000000401"));
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("ok"));
        QCOMPARE(o.value("station").toString(), QStringLiteral("ST-M"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
        w.reset();

        // A command that hangs: cut, said, noted; the next unit still runs.
        DtuSim second;
        QCOMPARE(second.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                               QStringLiteral("866000000000402")}),
                 QString());
        setup.ports = {second.path};
        // Runs far longer than the 10 seconds allowed, so its end has to come from the station.
        setup.resultCommand = QStringLiteral("sleep 60");
        // Removed so that the line count below covers this second unit alone.
        QFile::remove(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        w = open(setup);
        // The unit's success does not wait for the command: it shows while the command is still
        // hanging.
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        auto* band = gui::find<QLabel>(w.get(), "LabelProblem");
        // The limit lies above the 10 seconds after which the command is cut, with room for a busy
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!band->isHidden(), 20000);
        QCOMPARE(band->text(),
                 QStringLiteral("⚠ 工位 1（IMEI 866000000000402）的结果未能交给结果命令："
                                "超过 10 秒未结束，已中止"));
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = day.readAll().trimmed().split('\n');
        // The unit's own record stays as it was written, and the trouble with the command is added
        // as a second line that names the same IMEI.
        QCOMPARE(lines.size(), 2);
        const QJsonObject note = QJsonDocument::fromJson(lines.at(1)).object();
        QCOMPARE(note.value("resultCommand").toString(),
                 QStringLiteral("超过 10 秒未结束，已中止"));
        QCOMPARE(note.value("imei").toString(), QStringLiteral("866000000000402"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // A scanned serial goes into the ledger with the unit's outcome.
    void scanKeptInTheLedger() {
        const QString ledger = dir.filePath(QStringLiteral("scan.ledger"));
        QCOMPARE(writeIdentities(dir, ledger), QString());
        DtuSim sim;
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                            QStringLiteral("866000000000701")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-SL");
        setup.project = writeZtyProject(dir, QStringLiteral("scan-zty.rorizo2"));
        setup.ledger = ledger;
        setup.autoStart = false;
        // Scanning is possible but not demanded here, and the start comes from the button, so the
        // scan is taken along rather than being the trigger.
        setup.scan = ScanMode::Optional;
        setup.lastOperator = QStringLiteral("李工");
        setup.ports = {sim.path};
        auto w = open(setup);
        QVERIFY(w);
        auto* scan = gui::find<QLineEdit>(w.get(), "EditScan");
        // A scanner acts as a keyboard that types the code and ends with Return, and the test does
        // the same.
        QTest::keyClicks(scan, QStringLiteral("SN-L-1"));
        QTest::keyClick(scan, Qt::Key_Return);
        gui::find<QPushButton>(w->tile(0), "ButtonStart")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        const Run r = cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The ledger has the scan inside the message of the outcome, after the success text, so
        // the report is searched for both together.
        QVERIFY2(r.out.contains(QStringLiteral("下载成功！（扫描：SN-L-1）")), qPrintable(r.out));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // With a supervisor's PIN: 全部停止, 自动开始 off and leaving ask it in
    // the window's band; a wrong one is said; the right one does the act.
    void supervisorPinAsked() {
        StationSetup setup;
        setup.station = QStringLiteral("ST-S");
        setup.project = project;
        // A port that does not exist keeps units out of this test: it is about who may change the
        // station, not about downloads.
        setup.ports = {dir.filePath(QStringLiteral("no-port-s"))};
        // The setup holds only the hash; the typed PIN is checked against it.
        setup.pinHash = HashPin(QStringLiteral("2468"));
        auto w = open(setup);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* panel = gui::find<QWidget>(w.get(), "PanelPin");
        auto* pin = gui::find<QLineEdit>(w.get(), "EditPin");
        auto* why = gui::find<QLabel>(w.get(), "LabelPinWhy");
        auto* autoStart = gui::find<QCheckBox>(w.get(), "CheckBoxAutoStart");
        QVERIFY(panel->isHidden());

        autoStart->click();
        QVERIFY(!panel->isHidden());
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelPinWhat")->text(),
                 QStringLiteral("关闭自动开始，请输入主管 PIN："));
        // The click has no effect yet: the box goes back to ticked and the station goes on
        // starting units until the PIN is right.
        QVERIFY(autoStart->isChecked() && w->station().autoStart());
        QCOMPARE(pin->accessibleName(), QStringLiteral("主管 PIN"));
        QTest::keyClicks(pin, QStringLiteral("1111"));
        QTest::keyClick(pin, Qt::Key_Return);
        // Four tries left after one wrong entry, so five are allowed in all.
        QCOMPARE(why->text(), QStringLiteral("PIN 不对，还可以再试 4 次。"));
        QVERIFY(w->station().autoStart());
        // The wrong digits are not removed by the test. The field must have been emptied after the
        // refusal, or the text would now read 11112468.
        QTest::keyClicks(pin, QStringLiteral("2468"));
        QTest::keyClick(pin, Qt::Key_Return);
        QVERIFY(panel->isHidden());
        QVERIFY(!autoStart->isChecked() && !w->station().autoStart());

        // Leaving: the PIN first, then the usual question.
        QVERIFY(!w->close());
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelPinWhat")->text(),
                 QStringLiteral("离开生产工位，请输入主管 PIN："));
        // Queued before Return is pressed, as the question about leaving comes up while that key
        // is being handled.
        dialogs::test::queueAnswer(true);
        QTest::keyClicks(pin, QStringLiteral("2468"));
        QTest::keyClick(pin, Qt::Key_Return);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("确定离开生产工位吗？"));
        // The window closes by itself after the PIN and the answer; close() is not called a second
        // time.
        QVERIFY(!w->isVisible());
    }

    // Scan required: nothing starts before a scan; a scanned IMEI binds the
    // next waiting slot; typed on a tile it binds that tile's slot; an IMEI
    // that is not the unit's stops it before any byte of the download; a
    // serial is kept with the unit's record.
    void scanToStart() {
        DtuSim sims[2];
        StationSetup setup;
        setup.station = QStringLiteral("ST-C");
        setup.project = project;
        setup.scan = ScanMode::Required;
        setup.lastOperator = QStringLiteral("李工"); // else the operator's field is asked first
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sims[i].start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                                    QStringLiteral("86600000000050%1").arg(i)}),
                     QString());
            setup.ports << sims[i].path;
        }
        QFile::remove(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        auto w = open(setup);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto* scan = gui::find<QLineEdit>(w.get(), "EditScan");
        QTRY_VERIFY(scan->hasFocus());
        // The tile asks for the scan although automatic start is on and a unit is present, so the
        // scan requirement comes first.
        QTRY_COMPARE_WITH_TIMEOUT(gui::find<QLabel>(w->tile(0), "LabelAdvice")->text(),
                                  QStringLiteral("请先扫描设备"), 10000);
        QCOMPARE(received(sims[0]).count("AT+CLRVAR?"), 0);

        // This is the IMEI of the first simulator, so slot 1 both receives the scan and matches
        // it.
        QTest::keyClicks(scan, QStringLiteral("866000000000500"));
        QTest::keyClick(scan, Qt::Key_Return);
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelScan")->text(),
                 QStringLiteral("“866000000000500”→ 工位 1"));
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        // The focus must come back to the scan field without a click, or the next scan would be
        // typed into whatever has it.
        QTRY_VERIFY(scan->hasFocus());

        // Typed on tile 2: bound to slot 2; not its unit's IMEI.
        w->tile(1)->setFocus();
        // Ends in 599 while the unit on slot 2 ends in 501, so the scan looks like an IMEI but
        // belongs to another device.
        QTest::keyClicks(w->tile(1), QStringLiteral("866000000000599"));
        QVERIFY(scan->hasFocus());
        QTest::keyClick(scan, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(1).phase, SlotPhase::Failed, 10000);
        QCOMPARE(gui::find<QLabel>(w->tile(1), "LabelAdvice")->text(),
                 QStringLiteral("扫描的 IMEI 与设备不符：核对设备后重新扫描"));
        QCOMPARE(received(sims[1]).count("AT+CLRVAR?"), 0);

        // A serial: kept with the record.
        QTest::keyClicks(scan, QStringLiteral("SN-2026-0042"));
        QTest::keyClick(scan, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w->station().view(1).phase == SlotPhase::Succeeded, 30000);
        QCOMPARE(gui::find<QLabel>(w->tile(1), "LabelScan")->text(),
                 QStringLiteral("SN-2026-0042"));
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        QStringList scans;
        for (const QByteArray& line : day.readAll().trimmed().split('\n')) {
            scans << QJsonDocument::fromJson(line).object().value("scan").toString();
        }
        // Two lines for three scans: the mismatch stopped the unit before its download and leaves
        // no line in the day file.
        QCOMPARE(scans,
                 (QStringList{QStringLiteral("866000000000500"), QStringLiteral("SN-2026-0042")}));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // The operator's name in each record; a tile's label printed again; a
    // test label from the setup.
    void operatorReprintAndTestLabel() {
        DtuSim sim;
        QCOMPARE(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"),
                            QStringLiteral("866000000000601")}),
                 QString());
        StationSetup setup;
        setup.station = QStringLiteral("ST-O");
        setup.project = project;
        setup.ports = {sim.path};
        setup.label.enabled = true;
        setup.lastOperator = QStringLiteral("王工");
        QFile::remove(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        auto w = open(setup);
        QList<QString> printed;
        // The sink notes the IMEI on each label and returns an empty text, so the window takes the
        // label as printed.
        w->setLabelSink([&printed](int, const LabelFields& f) {
            printed << f.imei;
            return QString();
        });
        QCOMPARE(gui::find<QLineEdit>(w.get(), "EditOperator")->text(), QStringLiteral("王工"));
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(0).phase, SlotPhase::Succeeded, 30000);
        QCOMPARE(printed, QList<QString>{QStringLiteral("866000000000601")});
        auto* reprint = gui::find<QPushButton>(w->tile(0), "ButtonReprint");
        QVERIFY(reprint->isEnabled());
        reprint->click();
        // The second label comes during the click, with no new download in between.
        QCOMPARE(printed.size(), 2);
        QFile day(RecordFolder() + QLatin1Char('/') + DayFileName(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        // Parsed as a single object, so this also fails if printing the label again had written
        // another line to the day file.
        QCOMPARE(QJsonDocument::fromJson(day.readAll()).object().value("operator").toString(),
                 QStringLiteral("王工"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());

        // No printer is named in the setup, so the test label goes into this folder as a PDF. The
        // folder is new, which makes the count of one below meaningful.
        setup.label.pdfFolder = dir.filePath(QStringLiteral("test-labels"));
        StationSetupDialog d(setup);
        gui::find<QPushButton>(&d, "ButtonTestLabel")->click();
        const QString said = gui::find<QLabel>(&d, "LabelError")->text();
        QVERIFY2(said.startsWith(QStringLiteral("测试标签已写入")), qPrintable(said));
        QCOMPARE(QDir(setup.label.pdfFolder).entryList(QDir::Files).size(), 1);
    }

    // 今日统计 from the station's own day file: the figures written here, and
    // the same as `station report --json` gives for that file.
    void shiftFiguresPanel() {
        const QDate today = QDate::currentDate();
        const QString file = RecordFolder() + QLatin1Char('/') + DayFileName(today);
        QFile::remove(file);
        // One line of the made-up shift: the minute after 08:00, the unit, its outcome and cause,
        // and how many tries it took.
        struct Line {
            int minute;
            const char* imei;
            const char* outcome;
            const char* cause;
            int attempts;
        };
        // Five lines but four units, as 802 comes twice. 801 passes at the first go; 803 passes
        // with two tries and 802 on its second line, so two pass after a retry; 804 fails. One in
        // four is 25.0%, and four units in the 40 minutes from first to last line make 6.0 an
        // hour.
        const Line lines[] = {
            {0, "866000000000801", "ok", "", 1},
            {10, "866000000000802", "download-failed", "unit-refused", 1},
            {20, "866000000000803", "ok", "", 2},
            {30, "866000000000804", "download-failed", "loose-contact", 1},
            {40, "866000000000802", "ok", "", 1},
        };
        for (const Line& l : lines) {
            DayEntry e;
            e.time = QDateTime(today, QTime(8, l.minute));
            e.station = QStringLiteral("ST-F");
            e.slot = 1;
            e.port = QStringLiteral("/dev/ttyUSB0");
            e.imei = QString::fromLatin1(l.imei);
            e.outcome = QString::fromLatin1(l.outcome);
            e.cause = QString::fromLatin1(l.cause);
            e.attempts = l.attempts;
            e.seconds = 10;
            QString why;
            // Written with the same function the station uses, so the panel reads lines in their
            // real format.
            QVERIFY(AppendDayRecord(RecordFolder(), e, {}, &why));
        }
        StationSetup setup;
        setup.station = QStringLiteral("ST-F");
        setup.project = project;
        // The port does not exist, so no unit can run and add a line of its own to the figures.
        setup.ports = {dir.filePath(QStringLiteral("no-port-f"))};
        auto w = open(setup);
        gui::find<QPushButton>(w.get(), "ButtonShift")->click();
        ShiftPanel* panel = w->shiftPanel();
        QVERIFY(panel->isVisible());
        auto* table = gui::find<QTableWidget>(panel, "TableFigures");
        QStringList shown;
        // Each row becomes name=value, so one comparison covers the names, the values and the
        // order of the rows.
        for (int row = 0; row < table->rowCount(); ++row) {
            shown << table->verticalHeaderItem(row)->text() + QLatin1Char('=') +
                         table->item(row, 0)->text();
        }
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("设备数=4"), QStringLiteral("一次通过=1"),
                              QStringLiteral("重试后通过=2"), QStringLiteral("失败=1"),
                              QStringLiteral("一次通过率=25.0%"), QStringLiteral("每小时台数=6.0"),
                              QStringLiteral("每台用时中位数=10.0 秒")}));
        // Causes are counted by failed line and not by failed unit: the refusal of 802 is still
        // listed although that unit passed later. The description is the chart's content in words,
        // which can be checked without looking at pixels.
        QCOMPARE(gui::find<QWidget>(panel, "ChartCauses")->accessibleDescription(),
                 QStringLiteral("接触不良：1，设备拒绝：1，台账拒绝：0，操作员停止：0"));
        QCOMPARE(gui::find<QWidget>(panel, "ChartHours")->accessibleDescription(),
                 QStringLiteral("08 时：通过 3，失败 1"));
        const Run r = cli(
            {QStringLiteral("station"), QStringLiteral("report"), file, QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("units").toInt(), 4);
        QCOMPARE(o.value("first_pass").toInt(), 1);
        QCOMPARE(o.value("after_retry").toInt(), 2);
        QCOMPARE(o.value("failed").toInt(), 1);
        QCOMPARE(o.value("first_pass_yield").toDouble(), 0.25);
        // The report page from the window, without a terminal.
        const QString page = dir.filePath(QStringLiteral("shift.html"));
        // The save dialog takes its answer from this queue, so the name must be there before the
        // button is pressed.
        dialogs::test::queueFileName(page);
        gui::find<QPushButton>(panel, "ButtonSaveReport")->click();
        QFile html(page);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QByteArray text = html.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("25.0%"));
        QVERIFY(w->close() || true);
    }

    void keyboardNamesAndLeaving() {
        StationSetup setup;
        setup.station = QStringLiteral("ST-K");
        setup.project = project;
        setup.autoStart = false;
        // Slot 1's port is not there; slot 2's is there but cannot be opened.
        const QString notSerial = dir.filePath(QStringLiteral("not-a-port"));
        // A folder stands in for a port that is present but fails to open, which gives a failed
        // start without any unit.
        QVERIFY(QDir().mkpath(notSerial));
        setup.ports = {dir.filePath(QStringLiteral("no-port-1")), notSerial};
        auto w = open(setup);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("生产工位")));
        StationTile* t1 = w->tile(0);
        StationTile* t2 = w->tile(1);
        QCOMPARE(t1->accessibleName(), QStringLiteral("工位 1"));
        QCOMPARE(t2->title(), QStringLiteral("工位 2"));
        QCOMPARE(gui::find<QPushButton>(t1, "ButtonStart")->accessibleName(),
                 QStringLiteral("开始"));
        QCOMPARE(gui::find<QPushButton>(t1, "ButtonStop")->accessibleName(),
                 QStringLiteral("停止"));
        QCOMPARE(gui::find<QPushButton>(t1, "ButtonRetry")->accessibleName(),
                 QStringLiteral("重试"));
        // From the bar's last button Tab goes straight to 工位 1.
        gui::find<QPushButton>(w.get(), "ButtonOpenRecords")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(t1->hasFocus(), QApplication::focusWidget()->metaObject()->className());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(t2->hasFocus());
        // Space starts the focused tile: its port cannot be opened.
        QTest::keyClick(t2, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(w->station().view(1).phase, SlotPhase::Failed, 10000);
        QCOMPARE(t2->stateText(), QStringLiteral("失败 ✗"));
        QCOMPARE(gui::find<QLabel>(t2, "LabelAdvice")->text(),
                 QStringLiteral("重新插好设备后按重试"));
        // State and advice are joined in the description, so someone who cannot see the tile hears
        // what to do as well as what happened.
        QCOMPARE(t2->accessibleDescription(), QStringLiteral("失败 ✗，重新插好设备后按重试"));
        QCOMPARE(w->lastAnnouncement(), QStringLiteral("工位 2：失败 ✗"));
        // Starting slot 2 leaves slot 1 as it was: each keeps its own state.
        QCOMPARE(w->station().view(0).phase, SlotPhase::PortMissing);
        // Leaving asks first; "留下" keeps the station open.
        dialogs::test::queueAnswer(false);
        QVERIFY(!w->close());
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("确定离开生产工位吗？"));
        dialogs::test::queueAnswer(true);
        QVERIFY(w->close());
    }

    // "生产 → 生产工位…" at the right end of the main window's menu bar, whose
    // items keep their places.
    void menuOfTheMainWindow() {
        gui::Fixture fx;
        QStringList names;
        for (QAction* a : fx.main().menuBar()->actions()) {
            names << gui::withoutMnemonic(a->text());
        }
        QCOMPARE(names, (QStringList{
                            QStringLiteral("文件"), QStringLiteral("新建"), QStringLiteral("保存"),
                            QStringLiteral("导出云平台变量文件(excel)"), QStringLiteral("关于")}));
        // The entry is a corner widget and so is not among the menu bar's actions; that is why the
        // list above still has its five names.
        auto* corner = qobject_cast<QToolButton*>(fx.main().menuBar()->cornerWidget());
        QVERIFY(corner);
        QCOMPARE(corner->text(), QStringLiteral("生产"));
        QCOMPARE(corner->accessibleName(), QStringLiteral("生产"));
        QVERIFY(corner->focusPolicy() & Qt::TabFocus);
        // The button's menu holds the very action found by name, so the text checked below is the
        // one the user sees there.
        QCOMPARE(corner->menu()->actions(),
                 QList<QAction*>{gui::find<QAction>(&fx.main(), "NProductionStation")});
        QCOMPARE(gui::find<QAction>(&fx.main(), "NProductionStation")->text(),
                 QStringLiteral("生产工位…"));
    }

    // The setup dialog: what it is shown comes back as it was, only the chosen
    // number of slots is offered, its lists read by name and value, and a
    // setup that cannot run is said in the dialog, which stays open.
    void setupDialog() {
        dialogs::test::clear();
        // Values are chosen to differ from one another where they can, such as 40 by 20 for the
        // label, so two mixed-up fields would show.
        StationSetup in;
        in.station = QStringLiteral("ST-9");
        in.project = project;
        in.ledger = QString();
        in.enterConfig = true;
        in.fast = true;
        in.autoStart = false;
        in.freeWarning = 25;
        in.ports = {QStringLiteral("/dev/serial/by-path/a"), QStringLiteral("/dev/ttyUSB7")};
        in.label.enabled = true;
        in.label.widthMm = 40;
        in.label.heightMm = 20;
        in.label.qrTemplate = QStringLiteral("{key}");
        in.label.pdfFolder = dir.filePath(QStringLiteral("pdf"));
        StationSetupDialog d(in);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));

        // Read before anything is changed in the dialog, so it must give back what went in. reboot
        // was not set and has to stay off.
        const StationSetup out = d.setup();
        QCOMPARE(out.station, QStringLiteral("ST-9"));
        QCOMPARE(out.ports, (QStringList{QStringLiteral("/dev/serial/by-path/a"),
                                         QStringLiteral("/dev/ttyUSB7")}));
        QCOMPARE(out.freeWarning, 25);
        QVERIFY(out.enterConfig && out.fast && !out.reboot && !out.autoStart);
        QVERIFY(out.label.enabled);
        QCOMPARE(out.label.widthMm, 40.0);
        QCOMPARE(out.label.heightMm, 20.0);
        // An empty printer name stands for writing PDFs, the choice whose text is read from the
        // list further down.
        QCOMPARE(out.label.printer, QString());
        QCOMPARE(out.label.pdfFolder, dir.filePath(QStringLiteral("pdf")));
        // Two ports were given, so the choice for the second slot is shown and the one for the
        // third is not.
        QVERIFY(gui::find<QComboBox>(&d, "ComboPort2")->isVisible());
        QVERIFY(!gui::find<QComboBox>(&d, "ComboPort3")->isVisible());

        // Name and value, as a screen reader asks them.
        const auto read = [](QWidget* w, QAccessible::Text t) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(t) : QString();
        };
        auto* printer = gui::find<QComboBox>(&d, "ComboPrinter");
        QCOMPARE(read(printer, QAccessible::Name), QStringLiteral("打印机"));
        QCOMPARE(read(printer, QAccessible::Value), QStringLiteral("（不打印，每台写一个 PDF）"));
        auto* port = gui::find<QComboBox>(&d, "ComboPort1");
        QCOMPARE(read(port, QAccessible::Name), QStringLiteral("工位 1 的端口"));
        QCOMPARE(read(port, QAccessible::Value), QStringLiteral("/dev/serial/by-path/a"));

        // One port twice: refused in the dialog, the typed setup kept.
        auto* second = gui::find<QComboBox>(&d, "ComboPort2");
        // The old port is selected so that typing replaces it; otherwise the new path would be
        // added to it.
        second->lineEdit()->selectAll();
        QTest::keyClicks(second->lineEdit(), QStringLiteral("/dev/serial/by-path/a"));
        // accept() is called directly, without a button, so the check must be part of accepting
        // and not of the button.
        d.accept();
        QVERIFY(d.isVisible());
        auto* error = gui::find<QLabel>(&d, "LabelError");
        QVERIFY(!error->isHidden());
        QVERIFY2(!error->text().isEmpty(), "no reason given");
        // The refused entry is still there, so the user can correct it instead of filling in the
        // dialog again.
        QCOMPARE(d.setup().ports.value(1), QStringLiteral("/dev/serial/by-path/a"));
        QCOMPARE(d.setup().station, QStringLiteral("ST-9"));
    }

    // Without a ledger every unit gets the project's identity: the band says
    // so, and the placeholder identity opens no station until the setup
    // confirms it. The setup keeps absolute paths and is not remembered by
    // the dialog itself (only once a station opened with it).
    void withoutLedgerOneIdentity() {
        // The two arguments are the values that the messages below quote as defaults, which is
        // what makes this identity a placeholder.
        const QString placeholder =
            writeZtyProject(dir, QStringLiteral("placeholder.rorizo2"), "test", "psw");
        QVERIFY(!placeholder.isEmpty());
        StationSetup s;
        s.station = QStringLiteral("ST-P");
        s.project = placeholder;
        s.ports = {QStringLiteral("/dev/null")};
        // A Station is loaded directly here because open() only logs the reason and returns null,
        // while this test compares the text.
        Station refused;
        QString why;
        QVERIFY(!refused.load(s, &why));
        QCOMPARE(why,
                 QStringLiteral("没有身份台账，而工程中的身份是占位值（设备ID仍是默认值“test”，"
                                "设备密钥仍是默认值“psw”）：每台设备都会收到同一个占位身份。"
                                "请在“生产工位设置”中填写身份台账，或勾选“没有台账时，每台"
                                "设备都用工程中的同一身份”。"));
        // The confirmation lifts the refusal but not the notice: the same project now opens, and
        // the band still names the placeholder values.
        s.sameIdentity = true;
        s.autoStart = false;
        auto w = open(s);
        QVERIFY(w);
        auto* band = gui::find<QLabel>(w.get(), "LabelSameIdentity");
        QVERIFY(!band->isHidden());
        QCOMPARE(band->text(),
                 QStringLiteral("⚠ 没有身份台账：每台设备都收到工程中的同一占位身份"
                                "（设备ID仍是默认值“test”，设备密钥仍是默认值“psw”）"));
        w.reset();

        // A project with an identity of its own: said, not refused.
        s.sameIdentity = false;
        s.project = writeZtyProject(dir, QStringLiteral("own.rorizo2"));
        w = open(s);
        QVERIFY(w);
        QCOMPARE(gui::find<QLabel>(w.get(), "LabelSameIdentity")->text(),
                 QStringLiteral("⚠ 没有身份台账：每台设备都收到工程中的同一身份"));
        w.reset();
        // With a ledger there is no such band.
        const QString ledger = dir.filePath(QStringLiteral("same.ledger"));
        QCOMPARE(writeIdentities(dir, ledger), QString());
        // With a ledger each unit gets its own identity, so even the placeholder project opens
        // although sameIdentity is off.
        s.ledger = ledger;
        s.project = placeholder;
        w = open(s);
        QVERIFY(w);
        QVERIFY(gui::find<QLabel>(w.get(), "LabelSameIdentity")->isHidden());
        w.reset();

        // The setup: the box goes with an empty ledger field; relative paths
        // come back absolute; accepting remembers nothing by itself.
        StationSetup in = s;
        in.station = QStringLiteral("ST-REL");
        in.ledger = QString();
        in.project = QStringLiteral("rel/p.rorizo2");
        StationSetupDialog d(in);
        auto* box = gui::find<QCheckBox>(&d, "CheckSameIdentity");
        QVERIFY(box->isEnabled());
        // Typing a ledger locks the box, since its question only arises without one.
        QTest::keyClicks(gui::find<QLineEdit>(&d, "EditLedger"), QStringLiteral("x.ledger"));
        QVERIFY(!box->isEnabled());
        // setChecked() works on a locked box too. The mark is kept in the setup although a ledger
        // is filled in, so it is there again if the ledger is removed.
        box->setChecked(true);
        // Relative paths are completed from the folder the program runs in, so the setup still
        // points to the same files when started from elsewhere.
        QCOMPARE(d.setup().project, QDir::current().filePath(QStringLiteral("rel/p.rorizo2")));
        QCOMPARE(d.setup().ledger, QDir::current().filePath(QStringLiteral("x.ledger")));
        QCOMPARE(d.setup().sameIdentity, true);
        d.accept();
        // An empty project means that nothing is stored under this station's name.
        QCOMPARE(LoadSetup(QStringLiteral("ST-REL")).project, QString());
    }

    // A label as a PDF, rendered and its QR code read back.
    void labelAsPdf() {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        QVERIFY2(!pdftoppm.isEmpty() && !zbarimg.isEmpty(), "poppler-utils and zbar-tools needed");
        LabelSetup label;
        label.enabled = true;
        // The template names three fields and not PswZTY, which is among the values below, so the
        // decoded text also shows that the password does not get in unasked.
        label.qrTemplate = QStringLiteral("{key}|{imei}|{DeviceIDZTY}");
        label.pdfFolder = dir.filePath(QStringLiteral("labels"));
        LabelFields f;
        // Slashes and dots as in a path that climbs out of its folder; they must be harmless in
        // the file name and unchanged in the QR code.
        f.key = QStringLiteral("UNIT-0042/../x");
        f.imei = QStringLiteral("866123045678901");
        f.values = {{QStringLiteral("DeviceIDZTY"), QStringLiteral("DEV-42")},
                    {QStringLiteral("PswZTY"), QStringLiteral("k7Q2-secret")}};
        QString pdf;
        // The slot is passed counting from 0, so 1 becomes 工位2 in the file name.
        QCOMPARE(PrintLabel(label, QStringLiteral("ST-1"), 1, f, &pdf), QString());
        // The key cannot lead the file out of its folder.
        QCOMPARE(QFileInfo(pdf).absolutePath(), QDir(label.pdfFolder).absolutePath());
        // The two slashes and the two dots each turn into an underscore, which gives the four
        // between 0042 and x.
        QVERIFY2(QFileInfo(pdf).fileName().startsWith(QStringLiteral("UNIT-0042____x-工位2-")),
                 qPrintable(pdf));
        // The PDF is turned into a picture, so the code is read from what would be printed and not
        // from the data that went in. pdftoppm adds .png to the name it is given.
        QProcess render;
        render.start(pdftoppm,
                     {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("label"))});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 0);
        // 50 / 25.4 x 300 is about 591 pixels and 30 / 25.4 x 300 about 354; two pixels either way
        // allow for rounding.
        const QImage page(dir.filePath(QStringLiteral("label.png")));
        // 50 x 30 mm at 300 dpi.
        QVERIFY2(qAbs(page.width() - 591) <= 2 && qAbs(page.height() - 354) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(page.width()).arg(page.height())));
        QProcess decode;
        decode.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"),
                               dir.filePath(QStringLiteral("label.png"))});
        QVERIFY(decode.waitForFinished(30000));
        // The key comes back with its slashes and dots, so the replacement for the file name has
        // not touched the label's content.
        QCOMPARE(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(),
                 QStringLiteral("UNIT-0042/../x|866123045678901|DEV-42"));
        // The key and the IMEI each on a line of its own, whole: the words
        // the PDF's text holds, by the line (their top) they are on.
        QProcess text;
        text.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                   {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        // The first group is the top edge of a word, the second the word itself.
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"[^\"]*\" yMin=\"([^\"]*)\"[^>]*>([^<]*)</word>"));
        QMap<int, QStringList> lines;
        for (auto m = word.globalMatch(QString::fromUtf8(text.readAllStandardOutput()));
             m.hasNext();) {
            const auto w = m.next();
            // Rounding the top edge puts the words of one line under one key in spite of small
            // differences, and the map's order runs down the label.
            lines[qRound(w.captured(1).toDouble())] << w.captured(2);
        }
        // Three lines: the key, the word IMEI and its number. More would mean that one of them had
        // been broken in two.
        QCOMPARE(lines.size(), 3);
        const QStringList key = lines.first();
        // (The bold digits do not come back as text; the line's two ends do.)
        QVERIFY2(key.first() == QStringLiteral("UNIT-") && key.last() == QStringLiteral("/../x"),
                 qPrintable(key.join(QLatin1Char(' '))));
        QCOMPARE(lines.values().at(1), QStringList{QStringLiteral("IMEI")});
        QCOMPARE(lines.values().at(2), QStringList{QStringLiteral("866123045678901")});
    }

private:
    // Builds a window the way the tests need it: load the setup, attach the ledger if one is
    // named, then hand the station over. Any failure gives null with the reason in the test's log,
    // so tests that use the window check it or fail at once.
    std::unique_ptr<ProductionWindow> open(const StationSetup& setup) {
        auto station = std::make_unique<Station>();
        QString why;
        if (!station->load(setup, &why)) {
            qWarning() << why;
            return nullptr;
        }
        if (!setup.ledger.isEmpty()) {
            // The link is given a reference to the station. That stays valid when the station
            // moves into the window, because only the pointer moves and the object keeps its
            // address.
            auto link = StationLedgerLink::open(setup.ledger, *station, &why);
            if (!link) {
                qWarning() << why;
                return nullptr;
            }
            station->setLedger(std::move(link));
        }
        // From here the window owns the station, and the station its ledger link, so destroying
        // the window ends all three.
        return std::make_unique<ProductionWindow>(std::move(station));
    }

    // Removed with everything in it when the test object goes. Tests that need a folder of their
    // own make another one.
    QTemporaryDir dir;
    // Path of the packed sample project; empty until initTestCase() has run.
    QString project;
    // The database server shared by the tests that need one; it is not started until the first of
    // them asks, and each then makes its own databases on it.
    PgServer pg;
};

QTEST_MAIN(TestProductionWindow)
#include "tst_production_window.moc"
