// Gathering the settings controls into the block and showing the block again,
// through a plain-value stand-in for the settings tab.

#include "TestMode.h"

#include "model/Defaults.h"
#include "model/Settings.h"
#include "text/GbkText.h"

#include <QHash>
#include <QtTest>
#include <algorithm>

namespace {

// Behaves like the settings tab: the lists hold their items, the reply wait
// doubles into the command interval, the upload time clamps, unticking the
// registration box puts "00" into its edit and disables it.
class FakeControls : public SettingsControls {
public:
    FakeControls() {
        for (int i = 0; i <= int(SettingText::PswZTY); ++i) {
            texts[SettingText(i)] = initialSettingText(SettingText(i));
        }
    }
    int comboIndex(SettingCombo w) const override { return index[int(w)]; }
    void setComboIndex(SettingCombo w, int i) override {
        index[int(w)] = (i >= 0 && i < counts[int(w)]) ? i : -1;
    }
    QString comboText(SettingCombo) const override { return {}; }
    double replyWaitValue() const override { return reply; }
    void setReplyWaitValue(double v) override {
        reply = v;
        interval = v * 2;
    }
    double cmdIntervalValue() const override { return interval; }
    void setCmdIntervalValue(double v) override { interval = v; }
    int uploadTimeValue() const override { return upload; }
    void setUploadTimeValue(int v) override { upload = std::clamp(v, 8, 3000); }
    QString uploadTimeText() const override { return QString::number(upload); }
    QString text(SettingText w) const override { return texts.value(w); }
    void setText(SettingText w, const QString& t) override { texts[w] = t; }
    bool regTicked() const override { return ticked; }
    void setRegTicked(bool t) override {
        if (t == ticked) {
            return;
        }
        ticked = t;
        regEnabled = t;
        if (!t) {
            texts[SettingText::REGPagTCP] = QStringLiteral("00");
        }
    }
    void setRegEditEnabled(bool e) override { regEnabled = e; }
    void showPanel(int p) override { panel = p; }

    int index[5] = {0, 1, 0, 0, 0};
    int counts[5] = {5, 2, 3, 2, 3};
    double reply = 100;
    double interval = 200;
    int upload = 8;
    QHash<SettingText, QString> texts;
    bool ticked = false;
    bool regEnabled = false;
    int panel = 0;
};

QByteArray filled(int size, char c) {
    return QByteArray(size, c);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initialControls() {
        FakeControls c;
        DeviceSettings s;
        GatherSettings(c, s);
        QCOMPARE(s.UartWord, quint16(2064));
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.ReplyWait, quint16(100));
        QCOMPARE(s.CmdInterval, quint16(200));
        QCOMPARE(s.Protocol, quint16(0));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::HartStepMQTT), QStringLiteral("300"));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::PortMQTT), QStringLiteral("1811"));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::GetMesReqMQTT), QStringLiteral("none"));
        QCOMPARE(s.TcpBlock, filled(tcp::BlockSize, 0));
        QCOMPARE(s.ZtyBlock, filled(zty::BlockSize, 0));
    }

    void uartWord_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("word");
        QTest::newRow("initial") << 0 << 1 << 0 << 0 << 2064;
        QTest::newRow("115200 8 EVEN 2") << 4 << 1 << 2 << 1 << 9241;
        QTest::newRow("19200 7 ODD 1") << 1 << 0 << 1 << 0 << (4 * 1024 + 4);
        QTest::newRow("38400") << 2 << 1 << 0 << 0 << (5 * 1024 + 16);
        QTest::newRow("57600") << 3 << 1 << 0 << 0 << (7 * 1024 + 16);
    }
    void uartWord() {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(int, check);
        QFETCH(int, stop);
        QFETCH(int, word);
        FakeControls c;
        c.index[0] = baud;
        c.index[1] = bits;
        c.index[2] = check;
        c.index[3] = stop;
        DeviceSettings s;
        GatherSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
        // Showing it again chooses the same items.
        FakeControls shown;
        ShowSettings(s, shown);
        QCOMPARE(shown.index[0], baud);
        QCOMPARE(shown.index[1], bits);
        QCOMPARE(shown.index[2], check);
        QCOMPARE(shown.index[3], stop);
    }

    // Codes that no list item stands for leave the list without a choice, and
    // the next gathering keeps those bits: opening and saving changes nothing.
    void unshowableCodesSurvive_data() {
        QTest::addColumn<int>("word");
        QTest::newRow("baud code 0") << (0 * 1024 + 16);
        QTest::newRow("bits index 2") << (2 * 1024 + 32);
        QTest::newRow("parity index 3") << (2 * 1024 + 16 + 12);
        QTest::newRow("stop index 3") << (2 * 1024 + 16 + 3);
    }
    void unshowableCodesSurvive() {
        QFETCH(int, word);
        DeviceSettings s;
        s.UartWord = quint16(word);
        FakeControls c;
        ShowSettings(s, c);
        GatherSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
    }

    // The word held a baud code before; a list without a choice replaces it with
    // 0, while the other lists' choices are packed as usual.
    void baudWithoutChoiceGivesCodeZero_data() {
        QTest::addColumn<int>("oldWord");
        QTest::addColumn<int>("word");
        QTest::newRow("9600 before") << 2064 << (0 * 1024 + 16 + 8);
        QTest::newRow("115200 before") << 9241 << (0 * 1024 + 16 + 8);
        QTest::newRow("unknown code 3 before") << (3 * 1024 + 16) << (0 * 1024 + 16 + 8);
    }
    void baudWithoutChoiceGivesCodeZero() {
        QFETCH(int, oldWord);
        QFETCH(int, word);
        DeviceSettings s;
        s.UartWord = quint16(oldWord);
        FakeControls c;
        c.index[0] = -1;
        c.index[2] = 2;
        GatherSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
    }

    void tcpGatherLeavesOtherBlocks() {
        FakeControls c;
        c.index[4] = ProtocolTCP;
        DeviceSettings s;
        s.MqttBlock = filled(mqtt::BlockSize, 'm');
        s.ZtyBlock = filled(zty::BlockSize, 'z');
        s.TcpBlock = filled(tcp::BlockSize, 't');
        GatherSettings(c, s);
        QCOMPARE(s.Protocol, quint16(1));
        QCOMPARE(s.MqttBlock, filled(mqtt::BlockSize, 'm'));
        QCOMPARE(s.ZtyBlock, filled(zty::BlockSize, 'z'));
        QCOMPARE(s.TcpBlock[tcp::OffRegEnableTCP], char(0));
        QCOMPARE(fieldText(s.TcpBlock, tcp::REGPagTCP), QStringLiteral("00"));
        QCOMPARE(fieldText(s.TcpBlock, tcp::HartStepTCP), QStringLiteral("0"));
        // Behind each terminator the old bytes stay.
        QCOMPARE(s.TcpBlock.at(tcp::REGPagTCP.offset + 3), 't');
        c.ticked = true;
        c.texts[SettingText::REGPagTCP] = QStringLiteral("REG1");
        GatherSettings(c, s);
        QCOMPARE(s.TcpBlock[tcp::OffRegEnableTCP], char(1));
        QCOMPARE(fieldText(s.TcpBlock, tcp::REGPagTCP), QStringLiteral("REG1"));
    }

    void shorterTextLeavesTail() {
        FakeControls c;
        DeviceSettings s;
        c.texts[SettingText::AddrMQTT] = QStringLiteral("abcdefghij");
        GatherSettings(c, s);
        c.texts[SettingText::AddrMQTT] = QStringLiteral("xyz");
        GatherSettings(c, s);
        QCOMPARE(s.MqttBlock.mid(mqtt::AddrMQTT.offset, 11), QByteArray("xyz\0efghij\0", 11));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::AddrMQTT), QStringLiteral("xyz"));
    }

    void longestTextsFit() {
        FakeControls c;
        DeviceSettings s;
        c.texts[SettingText::PortMQTT] = QString(9, QLatin1Char('9'));
        c.texts[SettingText::AddrMQTT] = QString(49, QLatin1Char('a'));
        c.texts[SettingText::UserMQTT] = QString(49, QChar(0x6E29)); // 98 GBK bytes
        GatherSettings(c, s);
        QCOMPARE(fieldText(s.MqttBlock, mqtt::PortMQTT), QString(9, QLatin1Char('9')));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::AddrMQTT), QString(49, QLatin1Char('a')));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::UserMQTT), QString(49, QChar(0x6E29)));
        QCOMPARE(s.MqttBlock.at(mqtt::PortMQTT.offset + 9), char(0));
    }

    void showOrderAndClamping() {
        DeviceSettings s;
        s.UartWord = 2064;
        s.UploadTime = 5;
        s.ReplyWait = 100;
        s.CmdInterval = 300;
        FakeControls c;
        ShowSettings(s, c);
        QCOMPARE(c.upload, 8);
        QCOMPARE(c.interval, 300.0); // the stored interval, not twice the reply wait
        GatherSettings(c, s);
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.CmdInterval, quint16(300));
    }

    void showTcpKeepsRegistrationText() {
        DeviceSettings s;
        s.Protocol = ProtocolTCP;
        setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "ABC");
        s.TcpBlock[tcp::OffRegEnableTCP] = 0;
        FakeControls c;
        c.ticked = true; // unticking on show writes "00" first
        c.regEnabled = true;
        c.texts[SettingText::AddrMQTT] = QStringLiteral("keep");
        ShowSettings(s, c);
        QCOMPARE(c.index[4], 1);
        QCOMPARE(c.panel, 1);
        QVERIFY(!c.ticked);
        QVERIFY(!c.regEnabled);
        QCOMPARE(c.texts[SettingText::REGPagTCP], QStringLiteral("ABC"));
        QCOMPARE(c.texts[SettingText::AddrMQTT], QStringLiteral("keep"));
    }

    void noProtocolTouchesNothing() {
        DeviceSettings s;
        s.Protocol = ProtocolNone;
        FakeControls c;
        c.panel = 2;
        c.texts[SettingText::AddrZTY] = QStringLiteral("z");
        ShowSettings(s, c);
        QCOMPARE(c.index[4], -1);
        QCOMPARE(c.panel, 2);
        QCOMPARE(c.texts[SettingText::AddrZTY], QStringLiteral("z"));

        DeviceSettings before;
        before.MqttBlock = filled(mqtt::BlockSize, 'm');
        DeviceSettings after = before;
        GatherSettings(c, after);
        QCOMPARE(after.Protocol, quint16(0xFFFF));
        QCOMPARE(after.MqttBlock, before.MqttBlock);
        QCOMPARE(after.TcpBlock, before.TcpBlock);
        QCOMPARE(after.ZtyBlock, before.ZtyBlock);
    }

    void fieldWithoutTerminatorStaysInside() {
        DeviceSettings s;
        s.MqttBlock = filled(mqtt::BlockSize, 'q');
        QCOMPARE(fieldBytes(s.MqttBlock, mqtt::HartStepMQTT), filled(10, 'q'));
        QCOMPARE(fieldBytes(s.MqttBlock, mqtt::GetMesReqMQTT), filled(100, 'q'));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
