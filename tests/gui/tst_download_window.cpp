// The download button as the user meets it. The bar's figures and the outcome
// messages are driven against a scripted unit on a fake clock; the end-to-end
// cases send the real bytes through the serial link to the simulated unit on a
// pseudo-terminal and compare what it received.

#include "TestMode.h"

#include "DtuSim.h"
#include "FakeUnit.h"
#include "GuiHelpers.h"
#include "UserInput.h"
#include "device/SerialLink.h"
#include "device/Waiter.h"
#include "ui/widgets/GbkLineEdit.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

namespace {

// A unit that answers "OK" to every command unless told otherwise.
struct ScriptedLink : fake::AnsweringLink {
    // By default each send is acknowledged at once. A test that needs refusals replaces answer, as
    // barAndOutcome does.
    ScriptedLink() {
        answer = [](const QByteArray&) { return QByteArray("OK\r\n"); };
    }
};
using FakeClock = fake::Clock;

// Notes every time the bar is shown, and every position it is given.
class BarWatch : public QObject {
public:
    // The 50 is set before the signal is connected, so it does not appear in values. Because
    // valueChanged fires only on a real change, setting the same position twice leaves one entry,
    // and the expected lists hold no neighbouring repeats.
    explicit BarWatch(QProgressBar* bar) : bar_(bar) {
        bar->setValue(50); // so that setting it to 0 shows as a change
        bar->installEventFilter(this);
        connect(bar, &QProgressBar::valueChanged, this, [this](int v) { values << v; });
    }
    QList<int> values;
    // Counts Show events. Tests that expect no download compare it with 0, which also catches a
    // bar that was shown and hidden again before the check.
    int shows = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == bar_ && e->type() == QEvent::Show) {
            ++shows;
        }
        // Returning false lets the event travel on to the bar; returning true would swallow it and
        // change the widget being watched.
        return false;
    }

private:
    QProgressBar* bar_;
};

// Fills the first free slot, the one at index VarCount, and raises the count only after the fields
// are set. In endToEnd, the arguments 3, 5, 1, 100, "T1", 1, 2 go out as
// AT+SET4X@1,3,100,1,4,T1,1,2, so the register type picks the command and is not itself its
// number.
void addVariable(TFormMain& m, int regType, int dataType, int plcAddr, int addr,
                 const QByteArray& name, int ali = 0, int decimals = 0) {
    VarTable& t = m.varTable();
    VarRecord& r = t[t.VarCount];
    r.setRegType(quint8(regType));
    r.setDataType(quint8(dataType));
    r.setPlcAddr(quint8(plcAddr));
    r.setAddr(quint16(addr));
    r.setAli32Bit(quint8(ali));
    r.setDecimal(quint8(decimals));
    r.setVarName(name);
    ++t.VarCount;
}

// Each variable gets its own address and name (V0 at 0, V1 at 1), so no two neighbouring commands
// are equal. barAndOutcome depends on that: it takes a repeat of the last bytes for a resend. A
// count of 0 adds nothing.
void addVariables(TFormMain& m, int count) {
    for (int i = 0; i < count; ++i) {
        addVariable(m, 3, 1, 1, i, "V" + QByteArray::number(i));
    }
}

// What the window's default controls, password "pw", client "C01" and the four
// variables of endToEnd go out as, command by command.
const QList<QByteArray> EndToEndCommands = {
    "AT+CLRVAR?\r\n",
    "AT+DSCADDRV2@mqtt,mqtt.example.com,1811,user,pw,300,sub,pub,none,2,100\r\n",
    "AT+DTUID@C01\r\n",
    "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
    "AT+HEARTIME@8\r\n",
    "AT+SET0X@1,1,5,1,0,M5\r\n",
    "AT+SET4X@1,3,100,1,4,T1,1,2\r\n",
    "AT+SET3X@3,4,7,1,0,P1,0,0\r\n",
    "AT+SET1X@2,2,0,1,0,X0\r\n",
};

} // namespace

// Qt Test runs each function once per row of its _data partner, and each run builds a new
// gui::Fixture, so no window state passes between rows. The scripted tests swap in their own link
// and clock before clicking the button; endToEnd keeps the window's own serial link and needs the
// simulator.
class TestDownloadWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // --- against the scripted unit -------------------------------------------

    void barAndOutcome_data() {
        // Each row gives the setup (protocol, varCount, errorAt) and then what must be seen: every
        // change of the bar's position in order, the first line of the message, and the number of
        // raw sends, with resends included.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("varCount");
        QTest::addColumn<int>("errorAt"); // command number answered "ERROR", 0 never
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("sent");

        const QString ok = QStringLiteral("下载成功！");
        const QString failed = QStringLiteral("下载失败！");
        // The run's positions follow the count; a success then fills the bar.
        QTest::newRow("MQTT empty") << 0 << 0 << 0 << QList<int>{0, 20, 40, 60, 80, 100} << ok << 5;
        // One send fewer than the MQTT row but the same positions: TCP sends no identity command,
        // yet its bar still moves in fifths.
        QTest::newRow("TCP empty") << 1 << 0 << 0 << QList<int>{0, 20, 40, 60, 80, 100} << ok << 4;
        QTest::newRow("组态云 empty")
            << 2 << 0 << 0 << QList<int>{0, 20, 40, 60, 80, 100} << ok << 5;
        QTest::newRow("3 variables: 87 after the last, full at success")
            << 0 << 3 << 0 << QList<int>{0, 12, 25, 37, 50, 62, 75, 87, 100} << ok << 8;
        // With 133 commands the bar moves 0.7 per command, rounded down. Positions equal to the
        // one before are left out, since they raise no signal: i = 1 gives 0 and is dropped, 2
        // gives 1, 3 gives 2, 4 gives 2 again and is dropped, and 132 gives 92.
        QList<int> full{0};
        for (int i = 1; i <= 132; ++i) {
            if (full.last() != i * 7 / 10) {
                full << i * 7 / 10;
            }
        }
        full << 100;
        QTest::newRow("128 variables: 92 after the last, full at success")
            << 0 << 128 << 0 << full << ok << 133;
        // One command is accepted, then the second goes out three times, hence 1 + 3 sends. The
        // bar stays at 12, one eighth rounded down.
        QTest::newRow("cloud connection refused")
            << 0 << 3 << 2 << QList<int>{0, 12} << failed << 1 + 3;
        // Five fixed commands come before the variables, so the third variable is command 8 of 10.
        // Seven accepted commands bring the bar to 70, and 7 + 3 sends are made.
        QTest::newRow("third variable refused")
            << 0 << 5 << 8 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70} << failed << 7 + 3;
    }
    void barAndOutcome() {
        QFETCH(int, protocol);
        QFETCH(int, varCount);
        QFETCH(int, errorAt);
        QFETCH(QList<int>, values);
        QFETCH(QString, outcome);
        QFETCH(int, sent);

        gui::Fixture f;
        TFormMain& m = f.main();
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), protocol);
        // A unit's own identity, so no question about the placeholders comes first.
        gui::typeInto(gui::find<QLineEdit>(&m, "EditDeviceIDZTY"), QStringLiteral("UNIT-01"));
        gui::typeInto(gui::find<QLineEdit>(&m, "EditPswZTY"), QStringLiteral("k1"));
        gui::ownMqttLogin(m);
        addVariables(m, varCount);
        ScriptedLink link;
        FakeClock clock;
        // The window is given the addresses of local objects, so both must still exist when the
        // click below uses them.
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        // A resend is the same command again: count commands, not sends.
        QList<QByteArray> commands;
        // Runs for each send and decides the reply. A resend leaves the length of commands
        // unchanged, so with errorAt 2 all three sends of the second command are answered ERROR.
        // With errorAt 0 nothing matches, because the list already holds at least one entry when
        // it is compared.
        link.answer = [&](const QByteArray& bytes) {
            if (commands.isEmpty() || commands.last() != bytes) {
                commands << bytes;
            }
            return commands.size() == errorAt ? QByteArray("ERROR\r\n") : QByteArray("OK\r\n");
        };
        bool shownAtFirstSend = false;
        // The hook runs before the bytes are added to written, so an empty list marks the first
        // send. It proves that the bar is up and at 0 before anything reaches the unit.
        link.onWrite = [&] {
            if (link.written.isEmpty()) {
                shownAtFirstSend = gui::find<QProgressBar>(&m, "ProgressBar1")->isVisible() &&
                                   gui::find<QProgressBar>(&m, "ProgressBar1")->value() == 0;
            }
        };
        // Made before the window is shown and the button clicked, so that it sees the run from its
        // first position.
        BarWatch watch(gui::find<QProgressBar>(&m, "ProgressBar1"));
        bool shownWithMessage = false;
        int positionWithMessage = -1;
        // Samples the bar while the message is up. After the click returns the bar is hidden
        // again, so this moment could not be checked later.
        dialogs::test::setOnMessage([&](const dialogs::Shown&) {
            shownWithMessage = gui::find<QProgressBar>(&m, "ProgressBar1")->isVisible();
            positionWithMessage = gui::find<QProgressBar>(&m, "ProgressBar1")->value();
        });

        // isVisible is true only if the parents are visible too, so the window must be shown
        // before the hooks can find the bar visible.
        m.show();
        // The whole download runs inside this click, on the fake clock, so the checks can follow
        // without waiting.
        QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);

        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        // A failure's first line is the outcome; the details follow it.
        QCOMPARE(dialogs::test::lastMessage().section(QLatin1Char('\n'), 0, 0), outcome);
        QCOMPARE(dialogs::test::shownMessages().last().icon,
                 errorAt > 0 ? dialogs::Icon::Warning : dialogs::Icon::Information);
        QVERIFY(shownAtFirstSend);
        QVERIFY(shownWithMessage);
        // On success the bar stands at 100 behind the message; on failure it stays where the run
        // stopped, for example at 12 when the second command is refused.
        QCOMPARE(positionWithMessage, values.last());
        // isHidden asks whether the bar itself was hidden, whatever the state of its window.
        QVERIFY(gui::find<QProgressBar>(&m, "ProgressBar1")->isHidden());
        // Compares the whole history, so a skipped step, a step back or a reset to 0 after the run
        // would fail here.
        QCOMPARE(watch.values, values);
        QCOMPARE(link.written.size(), sent);
        if (errorAt > 0) {
            // The refused command went out three times and was the last one sent.
            QCOMPARE(link.written.mid(sent - 3), QList<QByteArray>(3, link.written.last()));
        }
        QVERIFY(!m.busy());
        // The hook refers to this function's locals, so it is removed before they go out of scope.
        dialogs::test::setOnMessage({});
    }

    // The placeholder logins, 组态云's "test" and "psw" and MQTT's "user" and
    // "psw", go to a unit only when the user says so; 取消 (the default) sends
    // nothing. Values that were changed, and TCP, which has no login, ask nothing.
    void placeholderIdentityAsksFirst_data() {
        // The id and key go into the login fields of the row's protocol. An empty question means
        // that the download must start without asking.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("question");
        QTest::newRow("both") << 2 << "test"
                              << "psw"
                              << "设备ID仍是默认值“test”，设备密钥仍是默认值“psw”，确定下载吗？";
        QTest::newRow("device ID") << 2 << "test"
                                   << "k1"
                                   << "设备ID仍是默认值“test”，确定下载吗？";
        QTest::newRow("device key") << 2 << "UNIT-01"
                                    << "psw"
                                    << "设备密钥仍是默认值“psw”，确定下载吗？";
        QTest::newRow("changed") << 2 << "UNIT-01"
                                 << "k1" << QString();
        QTest::newRow("MQTT both")
            << 0 << "user"
            << "psw"
            << "MQTT用户名仍是默认值“user”，MQTT密码仍是默认值“psw”，确定下载吗？";
        QTest::newRow("MQTT user") << 0 << "user"
                                   << "k1"
                                   << "MQTT用户名仍是默认值“user”，确定下载吗？";
        QTest::newRow("MQTT password") << 0 << "plant7"
                                       << "psw"
                                       << "MQTT密码仍是默认值“psw”，确定下载吗？";
        QTest::newRow("MQTT changed") << 0 << "plant7"
                                      << "k1" << QString();
        // The comparison with the defaults is exact: a capital letter or a trailing blank makes a
        // different value, so no question comes.
        QTest::newRow("MQTT, only alike") << 0 << "User"
                                          << "psw " << QString();
        QTest::newRow("TCP") << 1 << "user"
                             << "psw" << QString();
    }
    void placeholderIdentityAsksFirst() {
        QFETCH(int, protocol);
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QString, question);
        gui::Fixture f;
        TFormMain& m = f.main();
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), protocol);
        // The login of the chosen protocol (MQTT's also for TCP, which sends none).
        const bool zty = protocol == 2;
        gui::typeInto(gui::find<QLineEdit>(&m, zty ? "EditDeviceIDZTY" : "EditUserMQTT"), id);
        gui::typeInto(gui::find<QLineEdit>(&m, zty ? "EditPswZTY" : "EditPswMQTT"), key);
        // One variable makes six commands in all, or five for TCP; the count of sends below rests
        // on this.
        addVariables(m, 1);
        ScriptedLink link;
        FakeClock clock;
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        BarWatch watch(gui::find<QProgressBar>(&m, "ProgressBar1"));
        m.show();

        // First round: no answer is queued, so the question is declined and the test checks that
        // nothing happened. Rows without a question skip straight to the click that downloads.
        if (!question.isEmpty()) {
            QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"),
                              Qt::LeftButton); // answered 取消
            QCOMPARE(dialogs::test::shownMessages().size(), 1);
            const dialogs::Shown asked = dialogs::test::shownMessages().constFirst();
            QCOMPARE(asked.text, question);
            QCOMPARE(asked.caption, QStringLiteral("下载配置"));
            QCOMPARE(dialogs::test::lastChoiceButtons(), (QStringList{"下载", "取消"}));
            // The default is an index into the button list above: 1 is 取消.
            QCOMPARE(dialogs::test::lastChoiceDefault(), 1);
            QVERIFY(link.written.isEmpty());
            QCOMPARE(watch.shows, 0);
            QVERIFY(!m.busy());
            // Forgets the first question, so the count after the second click covers that click
            // alone. Then a yes is queued for the same question, which is asked again because the
            // earlier refusal is not remembered.
            dialogs::test::clear();
            dialogs::test::queueAnswer(true);
        }
        QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
        // Two messages are the question and the outcome; one is the outcome alone.
        QCOMPARE(dialogs::test::shownMessages().size(), question.isEmpty() ? 1 : 2);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("下载成功！"));
        QCOMPARE(link.written.size(), protocol == ProtocolTCP ? 5 : 6); // TCP sends no identity
        if (protocol == 2) {
            // The identity command is the third one sent, after the clear and the connection
            // commands, and carries the typed ID unchanged.
            QCOMPARE(link.written.at(2), "AT+DTUID@" + id.toLatin1() + "\r\n");
        }
    }

    void portClosed() {
        gui::Fixture f;
        TFormMain& m = f.main();
        ScriptedLink link;
        // An inactive link is how the window sees a closed port.
        link.active = false;
        FakeClock clock;
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        addVariables(m, 2);
        BarWatch watch(gui::find<QProgressBar>(&m, "ProgressBar1"));
        m.show();
        // The user name keeps its default here, yet only the port message is expected below: the
        // port is checked before the login question is asked.
        gui::typeInto(gui::find<QLineEdit>(&m, "EditPswMQTT"), QStringLiteral("gathered"));
        QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("请先打开串口！"));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QVERIFY(link.written.isEmpty());
        QCOMPARE(watch.shows, 0);
        QVERIFY(gui::find<QProgressBar>(&m, "ProgressBar1")->isHidden());
        // The settings are gathered even so.
        QCOMPARE(fieldBytes(m.deviceSettings().MqttBlock, mqtt::PswMQTT), QByteArray("gathered"));
    }

    // Settings that cannot be put into a command. Commas separate the fields of a command, so a
    // comma inside a value would shift the fields after it. The named column is the text the
    // message must contain to point the user to the cause.
    void unsendableConfiguration_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("varName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("named");
        QTest::newRow("comma in MQTT password")
            << 0 << QByteArray("V1") << QStringLiteral("p,w") << QStringLiteral("MQTT密码");
        QTest::newRow("comma in a variable name")
            << 0 << QByteArray("A,B") << QStringLiteral("pw") << QStringLiteral("“A,B”");
        QTest::newRow("no protocol chosen")
            << -1 << QByteArray("V1") << QStringLiteral("pw") << QStringLiteral("协议");
    }
    void unsendableConfiguration() {
        QFETCH(int, protocol);
        QFETCH(QByteArray, varName);
        QFETCH(QString, password);
        QFETCH(QString, named);
        gui::Fixture f;
        TFormMain& m = f.main();
        ScriptedLink link;
        FakeClock clock;
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        addVariable(m, 3, 1, 1, 0, varName);
        gui::typeInto(gui::find<QLineEdit>(&m, "EditPswMQTT"), password);
        // A negative protocol has no entry to pick in the combo box, so it is written into the
        // project directly.
        if (protocol >= 0) {
            gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), protocol);
        } else {
            m.project().setProtocol(protocol); // as a file with no protocol chosen leaves it
        }
        BarWatch watch(gui::find<QProgressBar>(&m, "ProgressBar1"));
        m.show();
        QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
        // One message only: the refusal comes without the login question, although the MQTT user
        // is still the default.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QVERIFY2(dialogs::test::lastMessage().contains(named),
                 qPrintable(dialogs::test::lastMessage()));
        QVERIFY(link.written.isEmpty());
        QCOMPARE(watch.shows, 0);
        QVERIFY(!m.busy());
    }

    // --- end to end, through the serial link to the simulated unit -----------

    void endToEnd_data() {
        // An empty outcome marks the row whose settings are refused before anything is sent;
        // endToEnd branches on it.
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("errorAt"); // the unit's command number answered "ERROR"
        QTest::addColumn<QString>("outcome");
        QTest::newRow("full download") << QStringLiteral("pw") << 0 << QStringLiteral("下载成功！");
        // Five fixed commands, then the variables: the third is command 8.
        QTest::newRow("ERROR at the third variable")
            << QStringLiteral("pw") << 8 << QStringLiteral("下载失败！");
        QTest::newRow("comma in MQTT password") << QStringLiteral("p,w") << 0 << QString();
    }
    void endToEnd() {
        QFETCH(QString, password);
        QFETCH(int, errorAt);
        QFETCH(QString, outcome);
        // Without a simulator named in the environment the row is skipped, not failed.
        if (qEnvironmentVariableIsEmpty("DTUSIM")) {
            QSKIP("DTUSIM names no simulated unit");
        }
        QStringList options{QStringLiteral("--config-mode")};
        if (errorAt > 0) {
            options << QStringLiteral("--error-at") << QString::number(errorAt);
        }
        DtuSim sim;
        const QString why = sim.start(options);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        gui::Fixture f;
        TFormMain& m = f.main();
        // One variable of each register type, 0 to 3, in the order in which EndToEndCommands lists
        // their commands. Changing a value or the order here means changing that list too.
        addVariable(m, 0, 0, 1, 5, "M5");
        addVariable(m, 3, 5, 1, 100, "T1", 1, 2);
        addVariable(m, 2, 1, 3, 7, "P1");
        addVariable(m, 1, 0, 2, 0, "X0");
        gui::typeInto(gui::find<QLineEdit>(&m, "EditPswMQTT"), password);
        gui::typeInto(gui::find<QLineEdit>(&m, "EditClientIDMQTT"), QStringLiteral("C01"));
        SerialLink& port = m.serialLink();
        // The port name and the line settings go in as one string. The simulator must be running
        // by now, since its path is taken from sim.
        port.setPortParams(sim.path + QStringLiteral(",9600,N,8,1"));
        QVERIFY2(port.setActive(true), qPrintable(port.errorString()));
        BarWatch watch(gui::find<QProgressBar>(&m, "ProgressBar1"));
        m.show();
        // The MQTT user is still the placeholder: the question comes first.
        dialogs::test::queueAnswer(true);
        QTest::mouseClick(gui::find<QPushButton>(&m, "ButtonDownload"), Qt::LeftButton);
        // The port is closed and the simulator stopped before the record is read, so the record
        // covers the whole session.
        port.setActive(false);

        QVERIFY(sim.stop());
        const QJsonObject record = sim.record();
        const QByteArray received =
            QByteArray::fromHex(record.value(QStringLiteral("received")).toString().toLatin1());
        if (outcome.isEmpty()) {
            // Refused before the first command: the unit heard nothing at all.
            QVERIFY(dialogs::test::lastMessage().contains(QStringLiteral("MQTT密码")));
            QCOMPARE(watch.shows, 0);
            // A missing key would also decode to an empty array, so the key is checked first;
            // otherwise the next comparison could pass with no record at all.
            QVERIFY(record.contains(QStringLiteral("received")));
            QCOMPARE(received, QByteArray());
            return;
        }
        QCOMPARE(dialogs::test::lastMessage().section(QLatin1Char('\n'), 0, 0), outcome);
        if (errorAt == 0) {
            // Each command ends in its own line break, so joining without a separator gives the
            // exact stream. A single resend would make this fail.
            QCOMPARE(received, EndToEndCommands.join());
            // Beyond the raw bytes, the unit must have understood them as four variables.
            QCOMPARE(record.value(QStringLiteral("config"))
                         .toObject()
                         .value(QStringLiteral("variables"))
                         .toArray()
                         .size(),
                     4);
            // 88 after the last variable, then full at success.
            QCOMPARE(watch.values.mid(watch.values.size() - 2), (QList<int>{88, 100}));
            return;
        }
        // The first two variables went through, the third three times, then nothing.
        const QByteArray third = EndToEndCommands.at(7);
        QCOMPARE(received, EndToEndCommands.mid(0, 7).join() + third + third + third);
        // The full text is compared because its figures come from the run: command 8 of 9, three
        // sends, seven accepted. It also warns that the old variables are already cleared, since
        // the first command went through.
        QCOMPARE(
            dialogs::test::lastMessage(),
            QStringLiteral("下载失败！\n第 8/9 条命令 AT+SET3X@ 未被确认（发送 3 次），前 7 条"
                           "已被设备接受。\n设备最后回复：ERROR\n提示：设备拒绝了这条命令。"
                           "请检查这条命令所带的设置。\n注意：AT+CLRVAR? 已被接受，设备上原有"
                           "的变量已被清除，现在的配置不完整。排除问题后请重新下载完整配置。"));
        // Seven of nine commands is 77.7, rounded down.
        QCOMPARE(watch.values.last(), 77);
    }
};

// The test class is declared in a source file, not a header, so the generated moc code has to be
// included after it for its Q_OBJECT to link.
QTEST_MAIN(TestDownloadWindow)
#include "tst_download_window.moc"
