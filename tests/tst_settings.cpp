// The settings tab's values: the rules between them, storing them into the
// block and loading the block back, all without a window.

#include "TestMode.h"

#include "model/Defaults.h"
#include "model/Settings.h"
#include "text/GbkText.h"

#include "device/DownloadPlan.h"

#include <QtTest>
#include <algorithm>

namespace {

// The form of a fresh project: the lists at their first items (8 data bits),
// the built-in texts.
SettingsForm fresh() {
    return settings::builtInForm();
}

// Gives a reference, so tests can assign to a text directly and bypass the rules that the settings
// functions apply.
QString& text(SettingsForm& f, SettingText which) {
    return f.texts[size_t(which)];
}

// Tests fill blocks with a recognisable letter, so that a byte that was written stands out from
// one that was left alone.
QByteArray filled(int size, char c) {
    return QByteArray(size, c);
}

} // namespace

// The tests move values between a SettingsForm and a DeviceSettings: StoreSettings writes the form
// into the stored values, LoadSettings goes the other way, and the functions in the settings
// namespace apply the rules that hold while a user edits. Slots ending in _data supply the rows
// for the slot of the same name, which Qt Test runs once for each row.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initialControls() {
        SettingsForm c = fresh();
        DeviceSettings s;
        StoreSettings(c, s);
        // 2064 is 2 * 1024 + 16: baud code 2 for the first baud item, and index 1 in the data bits
        // list.
        QCOMPARE(s.UartWord, quint16(2064));
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.ReplyWait, quint16(100));
        QCOMPARE(s.CmdInterval, quint16(200));
        QCOMPARE(s.Protocol, quint16(0));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::HartStepMQTT), QStringLiteral("300"));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::PortMQTT), QStringLiteral("1811"));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::GetMesReqMQTT), QStringLiteral("none"));
        // Only the block of the chosen protocol is written. The form starts at protocol 0, so the
        // MQTT texts are stored and the other two blocks stay zero.
        QCOMPARE(s.TcpBlock, filled(tcp::BlockSize, 0));
        QCOMPARE(s.ZtyBlock, filled(zty::BlockSize, 0));
    }

    // The word is baud code * 1024 + bits index * 16 + check index * 4 + stop index. The baud part
    // is a code and not the list index: indexes 0 to 4 stand for codes 2, 4, 5, 7 and 9.
    void uartWord_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("word");
        QTest::newRow("initial") << 0 << 1 << 0 << 0 << 2064;
        // 9 * 1024 + 1 * 16 + 2 * 4 + 1 = 9241, the one row in which all four parts are non-zero.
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
        SettingsForm c = fresh();
        c.baudIndex = baud;
        c.bitsIndex = bits;
        c.checkIndex = check;
        c.stopIndex = stop;
        DeviceSettings s;
        StoreSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
        // Showing it again chooses the same items.
        SettingsForm shown = fresh();
        // Loading has to undo the packing exactly, including the step from baud code back to list
        // index.
        LoadSettings(s, shown);
        QCOMPARE(shown.baudIndex, baud);
        QCOMPARE(shown.bitsIndex, bits);
        QCOMPARE(shown.checkIndex, check);
        QCOMPARE(shown.stopIndex, stop);
    }

    // Codes that no list item stands for leave the list without a choice, and
    // the next gathering keeps those bits: opening and saving changes nothing.
    void unshowableCodesSurvive_data() {
        QTest::addColumn<int>("word");
        // A baud list without a choice stores code 0, so this code comes back unchanged; other
        // unlisted baud codes do not, as baudWithoutChoiceGivesCodeZero shows.
        QTest::newRow("baud code 0") << (0 * 1024 + 16);
        // 32 is 2 * 16, one past the two data bits items at indexes 0 and 1.
        QTest::newRow("bits index 2") << (2 * 1024 + 32);
        // 12 is 3 * 4, one past the highest check index used in uartWord_data.
        QTest::newRow("parity index 3") << (2 * 1024 + 16 + 12);
        QTest::newRow("stop index 3") << (2 * 1024 + 16 + 3);
    }
    void unshowableCodesSurvive() {
        QFETCH(int, word);
        DeviceSettings s;
        s.UartWord = quint16(word);
        SettingsForm c = fresh();
        LoadSettings(s, c);
        // The kept bits come from the word already in s, so the store must go into the same
        // settings that were loaded; a fresh DeviceSettings would have nothing to keep.
        StoreSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
    }

    // The word held a baud code before; a list without a choice replaces it with
    // 0, while the other lists' choices are packed as usual.
    void baudWithoutChoiceGivesCodeZero_data() {
        QTest::addColumn<int>("oldWord");
        QTest::addColumn<int>("word");
        QTest::newRow("9600 before") << 2064 << (0 * 1024 + 16 + 8);
        // 9241 also carries stop index 1, but the fresh form has a choice in that list, index 0,
        // so the result is 16 + 8 = 24 and not 25.
        QTest::newRow("115200 before") << 9241 << (0 * 1024 + 16 + 8);
        // Code 3 belongs to no item, and still it is not kept: the baud part does not follow the
        // rule that preserves unlisted bits, parity and stop values.
        QTest::newRow("unknown code 3 before") << (3 * 1024 + 16) << (0 * 1024 + 16 + 8);
    }
    void baudWithoutChoiceGivesCodeZero() {
        QFETCH(int, oldWord);
        QFETCH(int, word);
        DeviceSettings s;
        s.UartWord = quint16(oldWord);
        SettingsForm c = fresh();
        // -1 stands for a list without a choice.
        c.baudIndex = -1;
        c.checkIndex = 2;
        StoreSettings(c, s);
        QCOMPARE(int(s.UartWord), word);
    }

    // Three different fill letters show which block a store touched. The MQTT and ZTY blocks must
    // come back whole, while the TCP block changes only where its fields are written.
    void tcpGatherLeavesOtherBlocks() {
        SettingsForm c = fresh();
        c.protocolIndex = ProtocolTCP;
        DeviceSettings s;
        s.MqttBlock = filled(mqtt::BlockSize, 'm');
        s.ZtyBlock = filled(zty::BlockSize, 'z');
        s.TcpBlock = filled(tcp::BlockSize, 't');
        StoreSettings(c, s);
        QCOMPARE(s.Protocol, quint16(1));
        QCOMPARE(s.MqttBlock, filled(mqtt::BlockSize, 'm'));
        QCOMPARE(s.ZtyBlock, filled(zty::BlockSize, 'z'));
        QCOMPARE(s.TcpBlock[tcp::OffRegEnableTCP], char(0));
        QCOMPARE(fieldText(s.TcpBlock, tcp::REGPagTCP), QStringLiteral("00"));
        QCOMPARE(fieldText(s.TcpBlock, tcp::HartStepTCP), QStringLiteral("0"));
        // Behind each terminator the old bytes stay.
        QCOMPARE(s.TcpBlock.at(tcp::REGPagTCP.offset + 3), 't');
        // The field is set directly, not through setRegTicked, so the edit state does not follow;
        // the store needs only the byte and the text.
        c.regEnable = 1;
        text(c, SettingText::REGPagTCP) = QStringLiteral("REG1");
        StoreSettings(c, s);
        QCOMPARE(s.TcpBlock[tcp::OffRegEnableTCP], char(1));
        QCOMPARE(fieldText(s.TcpBlock, tcp::REGPagTCP), QStringLiteral("REG1"));
    }

    // The form's store and the override path differ here: this one writes text and terminator and
    // leaves the rest, while applyOverrides zeroes the field's tail.
    void shorterTextLeavesTail() {
        SettingsForm c = fresh();
        DeviceSettings s;
        text(c, SettingText::AddrMQTT) = QStringLiteral("abcdefghij");
        StoreSettings(c, s);
        text(c, SettingText::AddrMQTT) = QStringLiteral("xyz");
        StoreSettings(c, s);
        // "xyz" and its terminator replace "abcd"; "efghij" and the old terminator remain, 11
        // bytes in all. Readers must therefore stop at the first zero.
        QCOMPARE(s.MqttBlock.mid(mqtt::AddrMQTT.offset, 11), QByteArray("xyz\0efghij\0", 11));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::AddrMQTT), QStringLiteral("xyz"));
    }

    // Limits count GBK bytes and not characters: 49 Chinese characters take 98 bytes, twice as
    // many as 49 Latin letters.
    void longestTextsFit() {
        SettingsForm c = fresh();
        DeviceSettings s;
        text(c, SettingText::PortMQTT) = QString(9, QLatin1Char('9'));
        text(c, SettingText::AddrMQTT) = QString(49, QLatin1Char('a'));
        text(c, SettingText::UserMQTT) = QString(49, QChar(0x6E29)); // 98 GBK bytes
        StoreSettings(c, s);
        QCOMPARE(fieldText(s.MqttBlock, mqtt::PortMQTT), QString(9, QLatin1Char('9')));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::AddrMQTT), QString(49, QLatin1Char('a')));
        QCOMPARE(fieldText(s.MqttBlock, mqtt::UserMQTT), QString(49, QChar(0x6E29)));
        // Nine digits leave the tenth byte of the port field for the terminator.
        QCOMPARE(s.MqttBlock.at(mqtt::PortMQTT.offset + 9), char(0));
    }

    // Loading applies the range of the upload time, so a stored 5 is shown as 8 and the next store
    // writes 8. The interval is different: setting a reply wait of 100 would make it 200, so the
    // stored 300 must be what remains after the reply wait is loaded.
    void showOrderAndClamping() {
        DeviceSettings s;
        s.UartWord = 2064;
        s.UploadTime = 5;
        s.ReplyWait = 100;
        s.CmdInterval = 300;
        SettingsForm c = fresh();
        LoadSettings(s, c);
        QCOMPARE(c.uploadTime, 8);
        QCOMPARE(c.cmdInterval, 300.0); // the stored interval, not twice the reply wait
        StoreSettings(c, s);
        QCOMPARE(s.UploadTime, quint16(8));
        QCOMPARE(s.CmdInterval, quint16(300));
    }

    // The order inside the load matters: if the tick were cleared after the text was loaded, "00"
    // would replace "ABC".
    void showTcpKeepsRegistrationText() {
        DeviceSettings s;
        s.Protocol = ProtocolTCP;
        setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "ABC");
        s.TcpBlock[tcp::OffRegEnableTCP] = 0;
        SettingsForm c = fresh();
        c.regEnable = 1; // unticking on show writes "00" first
        c.regEditEnabled = true;
        text(c, SettingText::AddrMQTT) = QStringLiteral("keep");
        LoadSettings(s, c);
        QCOMPARE(c.protocolIndex, 1);
        QCOMPARE(c.shownPanel, 1);
        QVERIFY(!c.regTicked());
        QVERIFY(!c.regEditEnabled);
        QCOMPARE(text(c, SettingText::REGPagTCP), QStringLiteral("ABC"));
        // Only the block of the stored protocol is loaded, so texts typed for another protocol
        // stay in the form.
        QCOMPARE(text(c, SettingText::AddrMQTT), QStringLiteral("keep"));
    }

    // Without a known protocol there is no block to read or write. The panel and the texts stay as
    // they were on load, and a store leaves all three blocks unchanged.
    void noProtocolTouchesNothing() {
        DeviceSettings s;
        s.Protocol = ProtocolNone;
        SettingsForm c = fresh();
        c.shownPanel = 2;
        text(c, SettingText::AddrZTY) = QStringLiteral("z");
        LoadSettings(s, c);
        QCOMPARE(c.protocolIndex, -1);
        QCOMPARE(c.shownPanel, 2);
        QCOMPARE(text(c, SettingText::AddrZTY), QStringLiteral("z"));

        DeviceSettings before;
        before.MqttBlock = filled(mqtt::BlockSize, 'm');
        DeviceSettings after = before;
        StoreSettings(c, after);
        // The index -1 is stored as a 16-bit unsigned number, which gives 0xFFFF.
        QCOMPARE(after.Protocol, quint16(0xFFFF));
        QCOMPARE(after.MqttBlock, before.MqttBlock);
        QCOMPARE(after.TcpBlock, before.TcpBlock);
        QCOMPARE(after.ZtyBlock, before.ZtyBlock);
    }

    // --- the rules between the tab's values ------------------------------------

    void replyWaitDoublesIntoInterval_data() {
        QTest::addColumn<double>("wait");
        QTest::addColumn<double>("interval");
        QTest::newRow("500") << 500.0 << 1000.0;
        QTest::newRow("5000 as typed") << 5000.0 << 10000.0;
        QTest::newRow("2000 on leaving") << 2000.0 << 4000.0;
    }
    // The interval follows the reply wait at twice its value. This happens when the wait is set
    // through setReplyWait; an interval that was loaded keeps its own value.
    void replyWaitDoublesIntoInterval() {
        QFETCH(double, wait);
        QFETCH(double, interval);
        SettingsForm f = fresh();
        settings::setReplyWait(f, wait);
        QCOMPARE(f.replyWait, wait);
        QCOMPARE(f.cmdInterval, interval);
    }

    // Values are held between 8 and 3000, both included: 5 rises to 8 and 65535 drops to 3000.
    void uploadTimeHeldInRange_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("sent");
        QTest::newRow("5") << 5 << 8 << QStringLiteral("8");
        QTest::newRow("8") << 8 << 8 << QStringLiteral("8");
        // The text must be plain digits; a locale that groups thousands would otherwise turn it
        // into something like 1,234.
        QTest::newRow("1234, no separator") << 1234 << 1234 << QStringLiteral("1234");
        QTest::newRow("3000") << 3000 << 3000 << QStringLiteral("3000");
        QTest::newRow("65535") << 65535 << 3000 << QStringLiteral("3000");
    }
    void uploadTimeHeldInRange() {
        QFETCH(int, value);
        QFETCH(int, held);
        QFETCH(QString, sent);
        SettingsForm f = fresh();
        settings::setUploadTime(f, value);
        QCOMPARE(f.uploadTime, held);
        QCOMPARE(settings::plcSide(f).uploadTimeText, sent);
    }

    void protocolChoosesPanel_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("panel");
        QTest::newRow("TCP") << 1 << 1;
        QTest::newRow("组态云") << 2 << 2;
        // An index of -1 changes the chosen protocol but not the panel, so panel 1 from the first
        // setProtocol call is still shown.
        QTest::newRow("typed text naming none") << -1 << 1;
    }
    void protocolChoosesPanel() {
        QFETCH(int, index);
        QFETCH(int, panel);
        SettingsForm f = fresh();
        settings::setProtocol(f, 1);
        // A copy, not a reference; otherwise the comparison below would check the texts against
        // themselves.
        const auto texts = f.texts;
        settings::setProtocol(f, index);
        QCOMPARE(f.protocolIndex, index);
        QCOMPARE(f.shownPanel, panel);
        QCOMPARE(f.texts, texts); // switching clears no text
    }

    // Clearing the tick discards what was typed: "REG" becomes "00" and editing is switched off.
    // That is why LoadSettings must restore a stored text after it has set the tick.
    void registrationTick() {
        SettingsForm f = fresh();
        settings::setRegTicked(f, true);
        QCOMPARE(f.regEnable, quint8(1));
        QVERIFY(f.regEditEnabled);
        text(f, SettingText::REGPagTCP) = QStringLiteral("REG");
        settings::setRegTicked(f, false);
        QCOMPARE(f.regEnable, quint8(0));
        QVERIFY(!f.regEditEnabled);
        QCOMPARE(f.text(SettingText::REGPagTCP), QStringLiteral("00"));
    }

    // Any non-zero registration byte shows ticked and is stored back as it was.
    void registrationByteKept_data() {
        QTest::addColumn<int>("byte");
        QTest::newRow("2") << 2;
        QTest::newRow("255") << 255;
        QTest::newRow("1") << 1;
    }
    // The form keeps the byte itself and not a yes or no. If it were reduced to a tick, 2 and 255
    // would be written back as 1, and opening and saving would alter the project.
    void registrationByteKept() {
        QFETCH(int, byte);
        DeviceSettings s;
        s.Protocol = ProtocolTCP;
        s.TcpBlock[tcp::OffRegEnableTCP] = char(byte);
        setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "R1");
        SettingsForm f = fresh();
        LoadSettings(s, f);
        QVERIFY(f.regTicked());
        QVERIFY(f.regEditEnabled);
        QCOMPARE(f.text(SettingText::REGPagTCP), QStringLiteral("R1"));
        DeviceSettings out = s;
        StoreSettings(f, out);
        QCOMPARE(quint8(out.TcpBlock[tcp::OffRegEnableTCP]), quint8(byte));
    }

    // Typing is held to the field's size in GBK bytes; a text that came longer
    // (or with characters GBK cannot hold) may be shortened but not grown.
    void fieldLimit_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const int port = int(SettingText::PortMQTT); // 10 bytes: 9 of text
        const QString nine(9, QLatin1Char('9'));
        QTest::newRow("9 bytes fit") << port << QString() << nine << true;
        QTest::newRow("10 bytes do not") << port << nine << nine + QLatin1Char('9') << false;
        // Four characters take 8 bytes, within the 9 allowed; a fifth makes 10 and is refused in
        // the next row.
        QTest::newRow("4 Chinese characters fit")
            << port << QString() << QStringLiteral("端口号码") << true;
        QTest::newRow("5 Chinese characters do not")
            << port << QStringLiteral("端口号码") << QStringLiteral("端口号码甲") << false;
        // The character is new here, as the previous text was empty. The row with a foreign
        // character that may stay differs because its previous text already held one.
        QTest::newRow("not GBK") << port << QString() << QStringLiteral("a😀") << false;
        QTest::newRow("full field shortened")
            << port << QString(10, QLatin1Char('x')) << QString(9, QLatin1Char('y')) << true;
        // Ten bytes are over the limit, but the previous text was just as long, so an edit that
        // does not add length is accepted.
        QTest::newRow("full field kept at its length")
            << port << QString(10, QLatin1Char('x')) << QString(10, QLatin1Char('y')) << true;
        QTest::newRow("full field not grown")
            << port << QString(10, QLatin1Char('x')) << QString(11, QLatin1Char('x')) << false;
        QTest::newRow("foreign character may stay")
            << port << QStringLiteral("a�b") << QStringLiteral("a�") << true;
        QTest::newRow("49 bytes fit the address")
            << int(SettingText::AddrMQTT) << QString() << QString(49, QLatin1Char('a')) << true;
    }
    // The enum travels through the table as an int and is cast back here. The fetched variable
    // text hides the helper function of that name inside this slot.
    void fieldLimit() {
        QFETCH(int, which);
        QFETCH(QString, previous);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(settings::acceptsText(SettingText(which), previous, text), accepted);
    }

    // The result mixes forms: baud, data bits and stop bits arrive as the shown texts, parity as
    // its list index, and the two times as numbers.
    void plcSideAsShown() {
        SettingsForm f = fresh();
        f.baudIndex = 4;
        f.checkIndex = 2;
        f.stopIndex = 1;
        // Goes through setReplyWait, so the interval expected below is 2 * 150 = 300.
        settings::setReplyWait(f, 150);
        const PlcSideValues plc = settings::plcSide(f);
        QCOMPARE(plc.baudText, QStringLiteral("115200"));
        QCOMPARE(plc.bitsText, QStringLiteral("8"));
        QCOMPARE(plc.stopText, QStringLiteral("2"));
        QCOMPARE(plc.parityIndex, 2);
        QCOMPARE(plc.replyWait, 150.0);
        QCOMPARE(plc.cmdInterval, 300.0);
        f.baudIndex = -1;
        // A list without a choice gives an empty text, not that of the first item.
        QCOMPARE(settings::plcSide(f).baudText, QString());
    }

    // The block holds no zero byte at all, so the field's size is the only thing that can end the
    // read: 10 bytes for one field and 100 for the other. Without that limit, a full field would
    // run on into its neighbour.
    void fieldWithoutTerminatorStaysInside() {
        DeviceSettings s;
        s.MqttBlock = filled(mqtt::BlockSize, 'q');
        QCOMPARE(fieldBytes(s.MqttBlock, mqtt::HartStepMQTT), filled(10, 'q'));
        QCOMPARE(fieldBytes(s.MqttBlock, mqtt::GetMesReqMQTT), filled(100, 'q'));
    }
};

// The form is plain data, so a core application is enough to run these tests.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
