// The download's command list byte for byte, its refusals, its progress figures
// and the PLC-side values derived from a settings block.

#include "TestMode.h"

#include "FakeUnit.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "text/GbkText.h"

#include <QtTest>

namespace {

// Fills a variable record the way the tests read it: register area, data type, station, address,
// name. The casts narrow silently, so 255 is the largest station and 65535 the largest address
// that arrive unchanged; 256 as a station would become 0.
VarRecord var(int regType, int dataType, int plcAddr, int addr, const QByteArray& name, int ali = 0,
              int decimals = 0) {
    VarRecord r;
    r.setRegType(quint8(regType));
    r.setDataType(quint8(dataType));
    r.setPlcAddr(quint8(plcAddr));
    r.setAddr(quint16(addr));
    r.setAli32Bit(quint8(ali));
    r.setDecimal(quint8(decimals));
    r.setVarName(name);
    return r;
}

// The slot at VarCount is written first and the count raised afterwards, so records keep the order
// of the calls. There is no bounds check here; the caller has to stay within the table's capacity.
void append(VarTable& t, const VarRecord& r) {
    t[t.VarCount] = r;
    ++t.VarCount;
}

// The texts differ from field to field, so two swapped fields show up in the expected command
// bytes. Tests that need a bad or unusual value take this result and overwrite one field of it.
DeviceSettings mqttSettings() {
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    // A reference, because the block must be changed inside the settings that are returned; a copy
    // would leave them untouched.
    QByteArray& k = s.MqttBlock;
    setFieldBytes(k, mqtt::HartStepMQTT, "300");
    setFieldBytes(k, mqtt::AddrMQTT, "mqtt.example.cn");
    setFieldBytes(k, mqtt::PortMQTT, "1811");
    setFieldBytes(k, mqtt::UserMQTT, "user");
    setFieldBytes(k, mqtt::PswMQTT, "psw");
    setFieldBytes(k, mqtt::GetMesMQTT, "sub");
    setFieldBytes(k, mqtt::SendMesMQTT, "pub");
    setFieldBytes(k, mqtt::ClientIDMQTT, "C01");
    setFieldBytes(k, mqtt::GetMesReqMQTT, "none");
    return s;
}

// The registration text "00" and the empty heartbeat come out as "00,," in the address command, so
// an empty field still has to keep its comma.
DeviceSettings tcpSettings() {
    DeviceSettings s;
    s.Protocol = ProtocolTCP;
    QByteArray& k = s.TcpBlock;
    setFieldBytes(k, tcp::HartTCP, "");
    setFieldBytes(k, tcp::HartStepTCP, "0");
    setFieldBytes(k, tcp::AddrTCP, "tcp.example.cn");
    setFieldBytes(k, tcp::PortTCP, "1811");
    // This setting is one raw byte and not a text, so it is stored by index. The block must
    // already be long enough to hold that offset.
    k[tcp::OffRegEnableTCP] = 0;
    setFieldBytes(k, tcp::REGPagTCP, "00");
    return s;
}

// The identity "D123" occurs in no other field, which lets ztyRepeatsTheDeviceIdentity count its
// occurrences in the finished commands.
DeviceSettings ztySettings() {
    DeviceSettings s;
    s.Protocol = ProtocolZTY;
    QByteArray& k = s.ZtyBlock;
    setFieldBytes(k, zty::AddrZTY, "zty.example.cn");
    setFieldBytes(k, zty::PortZTY, "1811");
    setFieldBytes(k, zty::DeviceIDZTY, "D123");
    setFieldBytes(k, zty::PswZTY, "key");
    return s;
}

// Reduces a plan to its bytes, leaving out heads and step counts. Comparing the resulting list
// checks the content, the order and the number of commands in one go.
QList<QByteArray> bytesOf(const DownloadPlan& plan) {
    QList<QByteArray> out;
    for (const PlannedCommand& c : plan.commands) {
        out << c.bytes;
    }
    return out;
}

// The bar positions that a run of the plan reports when the unit acknowledges
// every command: the runner itself steps, against a unit that says OK at once.
QList<int> positions(const DownloadPlan& plan) {
    fake::AnsweringLink link;
    fake::Clock clock;
    QList<int> out;
    DownloadCallbacks callbacks;
    callbacks.progress = [&out](int position) { out << position; };
    const DownloadRunResult r = RunDownload(link, clock, plan, callbacks);
    // A failed run gives an empty list. The size check in progress() then fails, since it expects
    // at least four positions, and the test ends before it asks that list for its last element.
    if (!r.ok) {
        return {};
    }
    return out;
}

} // namespace

// The slots build a table, a settings block and PLC-side values, hand them to PlanDownload and
// compare the outcome. A slot whose name ends in _data fills the rows for the slot of the same
// name, which Qt Test then runs once per row. No unit is needed except in progress(), where
// positions() plays the plan against a fake one.
class TestDownloadPlan : public QObject {
    Q_OBJECT
private slots:
    // The areas are appended as 0, 1, 3, 2 to show that variables go out in table order and are
    // not sorted by area. The area picks the command name: 2 gives SET3X and 3 gives SET4X, and
    // the number sent after the station is the area plus one.
    void mqttWithEveryRegisterArea() {
        VarTable t;
        append(t, var(0, 0, 1, 5, "M5"));
        append(t, var(1, 0, 2, 0, "X0"));
        // Data type 5 goes out as 4: for the word areas the number sent is one lower than the one
        // stored. The 1 and 2 at the end are the word order and the decimals, which the bit
        // commands above do not carry.
        append(t, var(3, 5, 1, 100, "T1", 1, 2));
        append(t, var(2, 1, 3, 7, "P1", 0, 0));
        const DownloadPlan plan = PlanDownload(t, mqttSettings(), PlcSideValues{});
        // Checked before the commands are indexed, so that a refused plan shows its error text and
        // never reaches at() on an empty list.
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        const QList<QByteArray> expected{
            "AT+CLRVAR?\r\n",
            "AT+DSCADDRV2@mqtt,mqtt.example.cn,1811,user,psw,300,sub,pub,none,2,100\r\n",
            "AT+DTUID@C01\r\n",
            "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
            "AT+HEARTIME@8\r\n",
            "AT+SET0X@1,1,5,1,0,M5\r\n",
            "AT+SET1X@2,2,0,1,0,X0\r\n",
            "AT+SET4X@1,3,100,1,4,T1,1,2\r\n",
            "AT+SET3X@3,4,7,1,0,P1,0,0\r\n",
        };
        QCOMPARE(bytesOf(plan), expected);
        // The head is the command up to and including the "@", without the arguments. Index 7 is
        // the third variable, after five fixed commands and two bit variables.
        QCOMPARE(plan.commands.at(1).head, QByteArray("AT+DSCADDRV2@"));
        QCOMPARE(plan.commands.at(7).head, QByteArray("AT+SET4X@"));
    }

    // This protocol is sent as "mqtt" too: the device ID takes the user's place, the key takes the
    // password's, and three topics are built around the same ID.
    void ztyRepeatsTheDeviceIdentity() {
        const DownloadPlan plan = PlanDownload(VarTable{}, ztySettings(), PlcSideValues{});
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        QCOMPARE(plan.commands.size(), 5);
        QCOMPARE(plan.commands.at(1).bytes,
                 QByteArray("AT+DSCADDRV2@mqtt,zty.example.cn,1811,D123,key,20,"
                            "sys/device/D123/write_variant,sys/device/D123/variant_data,"
                            "sys/device/D123/write_variant_reply,2,100\r\n"));
        QCOMPARE(plan.commands.at(2).bytes, QByteArray("AT+DTUID@D123\r\n"));
        // Four occurrences belong to the address command, one as the user and three in the topics,
        // and the fifth is the DTUID command. Counting over the whole plan also catches an ID that
        // turns up in another command.
        int ids = 0;
        for (const QByteArray& b : bytesOf(plan)) {
            ids += int(b.count("D123"));
        }
        QCOMPARE(ids, 5);
    }

    // Without a DTUID command the list is one shorter, so the UARTCFG command sits at index 2 and
    // HEARTIME at 3, where the other protocols have them at 3 and 4.
    void tcpSendsNoIdentity() {
        const DownloadPlan plan = PlanDownload(VarTable{}, tcpSettings(), PlcSideValues{});
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        const QList<QByteArray> expected{
            "AT+CLRVAR?\r\n",
            "AT+DSCADDRV2@tcp,tcp.example.cn,1811,00,,0,2\r\n",
            "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
            "AT+HEARTIME@8\r\n",
        };
        QCOMPARE(bytesOf(plan), expected);
    }

    // Texts go out as GBK bytes up to their first zero byte; numbers unsigned.
    void textsAndNumbers() {
        DeviceSettings s = mqttSettings();
        // A shorter text over a longer one leaves the old tail behind the zero.
        setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "longpassword");
        setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "pw");
        // The emptied user must leave ",," behind it in the address command. Dropping the field
        // together with its comma would move the password into the user's place.
        setFieldBytes(s.MqttBlock, mqtt::UserMQTT, "");
        // The block holds encoded bytes, and the expected command is built with the same encoding,
        // so the name has to pass through without being converted again.
        setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, gbk::encode(QStringLiteral("设备一")));
        VarTable t;
        const QByteArray name = gbk::encode(QStringLiteral("温度"));
        // A bit variable keeps decimals and word order it does not send.
        append(t, var(0, 0, 255, 65535, name, 1, 3));
        // 40000 lies above 32767, so a signed 16-bit conversion would print -25536. Data type 4 is
        // sent as 3, and here the word order and decimals do go out.
        append(t, var(3, 4, 0, 40000, "U32", 1, 4));
        PlcSideValues plc;
        plc.baudText = QStringLiteral("115200");
        plc.parityIndex = 2;
        plc.stopText = QStringLiteral("2");
        // The fraction is cut off and not rounded: 1999.9 is sent as 1999, and 3999.9 below as
        // 3999. Rounding would give 2000 and 4000.
        plc.replyWait = 1999.9;
        plc.cmdInterval = 3999.9;
        plc.uploadTimeText = QStringLiteral("3000");
        const DownloadPlan plan = PlanDownload(t, s, plc);
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        QCOMPARE(
            plan.commands.at(1).bytes,
            QByteArray("AT+DSCADDRV2@mqtt,mqtt.example.cn,1811,,pw,300,sub,pub,none,2,100\r\n"));
        QCOMPARE(plan.commands.at(2).bytes,
                 "AT+DTUID@" + gbk::encode(QStringLiteral("设备一")) + "\r\n");
        QCOMPARE(plan.commands.at(3).bytes,
                 QByteArray("AT+UARTCFG@115200,8,2,2,1999,1024,0,3999\r\n"));
        QCOMPARE(plan.commands.at(4).bytes, QByteArray("AT+HEARTIME@3000\r\n"));
        QCOMPARE(plan.commands.at(5).bytes, "AT+SET0X@255,1,65535,1,0," + name + "\r\n");
        QCOMPARE(plan.commands.at(6).bytes, QByteArray("AT+SET4X@0,3,40000,1,3,U32,1,4\r\n"));
    }

    // A row holds the settings, the second variable of the table, the parity index and a fragment
    // the error must contain. An empty fragment turns the row round: the plan must then be
    // accepted.
    void refusals_data() {
        QTest::addColumn<DeviceSettings>("settings");
        QTest::addColumn<VarRecord>("variable");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QString>("named");

        // A valid variable for the rows whose fault lies in the settings or the parity, so that
        // the refusal can have one cause alone.
        const VarRecord ok = var(3, 1, 1, 0, "V1");
        // The settings are built afresh before the next field is spoiled, so a bad value does not
        // carry over into a later row. Streaming them into a row stores a copy, which makes it
        // fine to reuse the variable.
        DeviceSettings s = mqttSettings();
        setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "a,b");
        QTest::newRow("comma in MQTT password") << s << ok << 0 << QStringLiteral("MQTT密码");
        s = mqttSettings();
        setFieldBytes(s.MqttBlock, mqtt::ClientIDMQTT, "id\r");
        QTest::newRow("CR in client id") << s << ok << 0 << QStringLiteral("客户ID");
        s = tcpSettings();
        setFieldBytes(s.TcpBlock, tcp::HartTCP, "ping\n");
        QTest::newRow("LF in TCP heartbeat") << s << ok << 0 << QStringLiteral("心跳包");
        s = tcpSettings();
        setFieldBytes(s.TcpBlock, tcp::REGPagTCP, "1,2");
        QTest::newRow("comma in registration") << s << ok << 0 << QStringLiteral("注册包");
        s = ztySettings();
        setFieldBytes(s.ZtyBlock, zty::DeviceIDZTY, "D,1");
        QTest::newRow("comma in device id") << s << ok << 0 << QStringLiteral("设备ID");
        s = ztySettings();
        setFieldBytes(s.ZtyBlock, zty::PswZTY, "k\r\n");
        QTest::newRow("CRLF in device key") << s << ok << 0 << QStringLiteral("设备密钥");

        // Every other control character is refused as well, with the field named.
        s = mqttSettings();
        // The expected fragment runs from the field's name over its closing quote to the word for
        // the tab, so the row fails if the message names another field or shows the character as a
        // bare code.
        setFieldBytes(s.MqttBlock, mqtt::UserMQTT, "us\ter");
        QTest::newRow("TAB in MQTT user")
            << s << ok << 0 << QStringLiteral("MQTT用户名”中含有制表符");
        s = mqttSettings();
        // The hex escape ends at "[" because that is not a hex digit. A letter from a to f or a
        // digit in its place would be taken into the escape and change the byte.
        setFieldBytes(s.MqttBlock, mqtt::AddrMQTT, "mq\x1b[2Jtt");
        QTest::newRow("ESC in MQTT address")
            << s << ok << 0 << QStringLiteral("含有控制字符（0x1B）");
        s = tcpSettings();
        setFieldBytes(s.TcpBlock, tcp::HartTCP, "ping\x01");
        QTest::newRow("0x01 in TCP heartbeat")
            << s << ok << 0 << QStringLiteral("心跳包”中含有控制字符（0x01）");
        s = ztySettings();
        // 0x7F lies above the printable characters, so a test for values below 0x20 would let it
        // through; this row keeps the upper case covered.
        setFieldBytes(s.ZtyBlock, zty::PswZTY, "k\x7f");
        QTest::newRow("DEL in device key")
            << s << ok << 0 << QStringLiteral("含有控制字符（0x7F）");
        // 0x1F is the last value before the space, 0x20, and so marks the upper edge of the low
        // control characters.
        QTest::newRow("0x1F in variable name") << mqttSettings() << var(3, 1, 1, 0, "A\x1f") << 0
                                               << QStringLiteral("的名称中含有控制字符（0x1F）");

        // The message counts from one. refusals() puts a good variable in front, so the faulty one
        // has index 1 and must be reported as the second.
        QTest::newRow("comma in variable name")
            << mqttSettings() << var(3, 1, 1, 0, "A,B") << 0 << QStringLiteral("第2个变量");
        // The areas 0 to 3 are accepted in mqttWithEveryRegisterArea, which makes 4 the first
        // value beyond them.
        QTest::newRow("register area 4")
            << mqttSettings() << var(4, 1, 1, 0, "R4") << 0 << QStringLiteral("第2个变量“R4”");
        QTest::newRow("register area 7")
            << mqttSettings() << var(7, 0, 1, 0, "R7") << 0 << QStringLiteral("“R7”");
        // Data type 0 is accepted for the bit areas 0 and 1 but has to be refused for a word area.
        // The type is therefore judged together with the area and not alone.
        QTest::newRow("4X bit type")
            << mqttSettings() << var(3, 0, 1, 0, "B4") << 0 << QStringLiteral("“B4”");
        QTest::newRow("3X type 6")
            << mqttSettings() << var(2, 6, 1, 0, "T6") << 0 << QStringLiteral("“T6”");
        QTest::newRow("4X type 7")
            << mqttSettings() << var(3, 7, 1, 0, "T7") << 0 << QStringLiteral("“T7”");

        s = mqttSettings();
        s.Protocol = ProtocolNone;
        QTest::newRow("no protocol") << s << ok << 0 << QStringLiteral("协议");
        // Just the protocol number changes here; the texts stay valid, so the refusal can come
        // from nothing else.
        s.Protocol = 3;
        QTest::newRow("protocol 3") << s << ok << 0 << QStringLiteral("协议");
        // An index of -1 means that no choice was made. It has to stop the plan, since it would
        // otherwise be sent as a number in the UARTCFG command.
        QTest::newRow("no parity chosen") << mqttSettings() << ok << -1 << QStringLiteral("校验位");

        // Texts of the protocols not chosen are not sent, so they are not checked.
        s = tcpSettings();
        setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "a,b");
        QTest::newRow("other protocol's comma ignored") << s << ok << 0 << QString();
    }
    void refusals() {
        QFETCH(DeviceSettings, settings);
        QFETCH(VarRecord, variable);
        QFETCH(int, parity);
        QFETCH(QString, named);
        VarTable t;
        // A good variable ahead of the faulty one proves that a late fault refuses the whole plan,
        // not just the command it belongs to.
        append(t, var(0, 0, 1, 1, "first"));
        append(t, variable);
        PlcSideValues plc;
        plc.parityIndex = parity;
        const DownloadPlan plan = PlanDownload(t, settings, plc);
        if (named.isEmpty()) {
            QVERIFY2(plan.ok(), qPrintable(plan.error));
            return;
        }
        QVERIFY(!plan.ok());
        // A refusal must leave no commands behind, not even the fixed ones that were in order, so
        // that a partial list cannot be sent.
        QVERIFY(plan.commands.isEmpty());
        QVERIFY2(plan.error.contains(named), qPrintable(plan.error));
    }

    // The step is 1000 divided by the variable count plus five, with the remainder dropped, and a
    // position is the sum of the steps divided by ten. One variable gives 1000 / 6 = 166, so the
    // sums 166, 332, 498 and 664 show as 16, 33, 49 and 66.
    void progress_data() {
        QTest::addColumn<int>("varCount");
        QTest::addColumn<quint16>("protocol");
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<int>>("head"); // the positions of the fixed commands
        QTest::addColumn<int>("last");

        // Four steps of 200 end at 80, so the bar of an empty table does not reach 100 through the
        // run itself.
        const QList<int> empty{20, 40, 60, 80};
        QTest::newRow("empty MQTT") << 0 << quint16(ProtocolMQTT) << 200 << empty << 80;
        QTest::newRow("empty TCP") << 0 << quint16(ProtocolTCP) << 200 << empty << 80;
        QTest::newRow("empty 组态云") << 0 << quint16(ProtocolZTY) << 200 << empty << 80;
        QTest::newRow("1 variable")
            << 1 << quint16(ProtocolMQTT) << 166 << QList<int>{16, 33, 49, 66} << 83;
        QTest::newRow("3 variables TCP")
            << 3 << quint16(ProtocolTCP) << 125 << QList<int>{12, 25, 37, 50} << 87;
        QTest::newRow("95 variables")
            << 95 << quint16(ProtocolMQTT) << 10 << QList<int>{1, 2, 3, 4} << 99;
        // 1000 / 133 gives 7, so the first command adds less than one position and the bar reports
        // 0. The 132 steps sum to 924, which shows as 92.
        QTest::newRow("128 variables TCP")
            << 128 << quint16(ProtocolTCP) << 7 << QList<int>{0, 1, 2, 2} << 92;
    }
    void progress() {
        QFETCH(int, varCount);
        QFETCH(quint16, protocol);
        QFETCH(int, step);
        QFETCH(QList<int>, head);
        QFETCH(int, last);
        VarTable t;
        for (int i = 0; i < varCount; ++i) {
            append(t, var(3, 1, 1, i, "V" + QByteArray::number(i)));
        }
        // The protocols other than TCP and ZTY fall through to the MQTT settings, so a new
        // protocol in the rows needs a branch of its own here.
        DeviceSettings s = protocol == ProtocolTCP   ? tcpSettings()
                           : protocol == ProtocolZTY ? ztySettings()
                                                     : mqttSettings();
        const DownloadPlan plan = PlanDownload(t, s, PlcSideValues{});
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        QCOMPARE(plan.step, step);
        // The step stored in the plan and the one computed from the count alone must agree, or a
        // caller using DownloadStep would show other positions than the run.
        QCOMPARE(DownloadStep(varCount), step);
        const QList<int> seen = positions(plan);
        // The fixed commands give four moves whatever the protocol, although TCP has one command
        // fewer, and each variable adds one.
        QCOMPARE(seen.size(), 4 + varCount);
        QCOMPARE(seen.mid(0, 4), head);
        QCOMPARE(seen.last(), last);
        // Nothing after the upload time; one step before every variable.
        const int heartime = protocol == ProtocolTCP ? 3 : 4;
        QCOMPARE(plan.commands.at(heartime).stepsAfter, 0);
        for (int i = heartime + 1; i < plan.commands.size(); ++i) {
            QCOMPARE(plan.commands.at(i).stepsBefore, 1);
            QCOMPARE(plan.commands.at(i).stepsAfter, 0);
        }
    }

    // The rows spell out the word's layout: bits 0-1 hold the stop index, 2-3 the parity, 4-5 the
    // data bits and the bits from 10 up the baud code. 0x2419 splits into baud code 9, data bits
    // index 1, parity 2 and stop index 1, which gives "115200,8,2,2".
    void plcSideFromSettings_data() {
        QTest::addColumn<int>("uartWord");
        QTest::addColumn<int>("uploadTime");
        QTest::addColumn<QByteArray>("uartcfg"); // empty: refused
        QTest::addColumn<QByteArray>("heartime");

        QTest::newRow("initial gathering")
            << 0x0810 << 8 << QByteArray("9600,8,0,1,150,1024,0,300") << QByteArray("8");
        QTest::newRow("115200 8 EVEN 2")
            << 0x2419 << 600 << QByteArray("115200,8,2,2,150,1024,0,300") << QByteArray("600");
        // The upload time 5 is raised to 8, the lower limit. The next row lowers 5000 to the upper
        // limit of 3000, while 600 above passes unchanged.
        QTest::newRow("57600 7 ODD 1")
            << ((7 << 10) | 4) << 5 << QByteArray("57600,7,1,1,150,1024,0,300") << QByteArray("8");
        QTest::newRow("19200 upload clamped")
            << (4 << 10) << 5000 << QByteArray("19200,7,0,1,150,1024,0,300") << QByteArray("3000");
        QTest::newRow("38400") << ((5 << 10) | 0x10) << 8
                               << QByteArray("38400,8,0,1,150,1024,0,300") << QByteArray("8");
        QTest::newRow("no baud") << 0x0010 << 8 << QByteArray() << QByteArray("");
        // Code 3 lies between the accepted codes 2 and 4, so the codes cannot be checked by range
        // alone.
        QTest::newRow("baud code 3") << ((3 << 10) | 0x10) << 8 << QByteArray() << QByteArray("");
        // From here on the baud code is the accepted 2 and one other index is out of range, which
        // pins the refusal to that index: 0x20 is data bits index 2, 0x0C parity 3 and 2 stop
        // index 2.
        QTest::newRow("bits index 2") << (2 << 10 | 0x20) << 8 << QByteArray() << QByteArray("");
        QTest::newRow("parity index 3") << (2 << 10 | 0x0C) << 8 << QByteArray() << QByteArray("");
        QTest::newRow("stop index 2") << (2 << 10 | 2) << 8 << QByteArray() << QByteArray("");
    }
    void plcSideFromSettings() {
        QFETCH(int, uartWord);
        QFETCH(int, uploadTime);
        QFETCH(QByteArray, uartcfg);
        QFETCH(QByteArray, heartime);
        DeviceSettings s = mqttSettings();
        s.UartWord = quint16(uartWord);
        s.UploadTime = quint16(uploadTime);
        // These two values are the same for all rows and return as the 150 and the 300 in the
        // expected UARTCFG arguments.
        s.ReplyWait = 150;
        s.CmdInterval = 300;
        QString error;
        const std::optional<PlcSideValues> plc = PlcSideFromSettings(s, &error);
        if (uartcfg.isEmpty()) {
            QVERIFY(!plc);
            // The message has to quote the word in decimal, so 0x0010 must appear as 16.
            QVERIFY(error.contains(QString::number(uartWord)));
            return;
        }
        // The optional is tested before it is dereferenced below, since reading an empty one is
        // undefined behaviour.
        QVERIFY(plc);
        const DownloadPlan plan = PlanDownload(VarTable{}, s, *plc);
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        QCOMPARE(plan.commands.at(3).bytes, "AT+UARTCFG@" + uartcfg + "\r\n");
        QCOMPARE(plan.commands.at(4).bytes, "AT+HEARTIME@" + heartime + "\r\n");
    }
};

// The generated main creates a QCoreApplication, so the tests run without a display. The moc
// output is included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestDownloadPlan)
#include "tst_download_plan.moc"
