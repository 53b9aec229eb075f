// The values given for one download (--set, --set-per-port, a ledger
// identity) put straight into a unit's settings and table: the bytes they
// write, and every refusal in the words of `pack` for the same key, with
// nothing changed.

#include "TestMode.h"
#include "model/SettingKeys.h"

#include <QtTest>
#include <memory>

using settingkeys::Override;

namespace {

// Checks that values given as key=value texts land in a project's settings block or variable
// record, and that a refused set leaves both alone. A test builds a small project, turns the texts
// into a list of overrides, and hands that list to applyOverrides in a single call together with
// the settings and the table. Success is judged by the bytes written, failure by the exact message
// and by comparison with a second project built the same way. The struct keeps settings and table
// together, because applyOverrides may write to either.
struct Unit {
    DeviceSettings settings;
    std::unique_ptr<VarTable> table = std::make_unique<VarTable>();
};

// A 组态云 project (a TCP one when asked) with one variable.
Unit project(quint16 protocol = ProtocolZTY) {
    // Because the table sits behind a unique_ptr, a Unit can be moved out of here but not copied;
    // a test that needs a reference state calls project() again.
    Unit u;
    u.settings.Protocol = protocol;
    if (protocol == ProtocolZTY) {
        setFieldBytes(u.settings.ZtyBlock, zty::DeviceIDZTY, "test");
    }
    (*u.table)[0].setRegType(3);
    (*u.table)[0].setDataType(1);
    (*u.table)[0].setVarName("T1");
    (*u.table)[0].setPeriod("5");
    // With a count of 1, index 0 is the only valid one. The refusal for Variables[1] quotes this
    // count.
    u.table->VarCount = 1;
    return u;
}

// Texts that do not parse are left out and their error is dropped, so callers should pass
// well-formed key=value texts; otherwise the test runs with fewer values than it lists.
QList<Override> overrides(const QStringList& texts) {
    QList<Override> list;
    for (const QString& text : texts) {
        Override o;
        QString error;
        // The first argument names where the value came from, and the expected refusals repeat it
        // in front of the key, as in “--set Protocol=1”.
        if (settingkeys::parseOverride(QStringLiteral("--set"), text, o, &error)) {
            list << o;
        }
    }
    return list;
}

} // namespace

class TestSettingKeys : public QObject {
    Q_OBJECT
private slots:
    // What an accepted value writes, the field's tail zeroed as pack writes it.
    void acceptedValuesWriteTheirField() {
        Unit u = project();
        // A longer old value, so that its tail would show if it stayed.
        setFieldBytes(u.settings.ZtyBlock, zty::DeviceIDZTY, "OLD-IDENTITY");
        QString why;
        // One call mixes the three ways to name a place: a bare field name, a name with its block
        // in front, and a field of a variable by index.
        QVERIFY2(settingkeys::applyOverrides(
                     overrides({"DeviceIDZTY=U-7", "ZtyBlock.PswZTY=温度", "UploadTime=30",
                                "Variables[0].Addr=77", "Variables[0].VarName=Level",
                                // A later value for the same place wins, even over a bad one.
                                "CmdInterval=70000", "CmdInterval=5"}),
                     u.settings, *u.table, &why),
                 qPrintable(why));
        // The old text had 12 characters, so 13 bytes cover it and its terminator: 3 new bytes and
        // then 10 zeros. The explicit length is needed because the literal contains zero bytes.
        QCOMPARE(u.settings.ZtyBlock.mid(zty::DeviceIDZTY.offset, 13),
                 QByteArray("U-7\0\0\0\0\0\0\0\0\0\0", 13));
        // Text is stored as GBK, two bytes for a Chinese character, so 温度 becomes four bytes.
        QCOMPARE(fieldBytes(u.settings.ZtyBlock, zty::PswZTY), QByteArray("\xCE\xC2\xB6\xC8"));
        QCOMPARE(u.settings.UploadTime, quint16(30));
        QCOMPARE(u.settings.CmdInterval, quint16(5));
        QCOMPARE((*u.table)[0].Addr(), quint16(77));
        QCOMPARE((*u.table)[0].varNameText(), QStringLiteral("Level"));
        QCOMPARE((*u.table)[0].RegType(), quint8(3)); // the rest of the record as it was

        Unit tcp = project(ProtocolTCP);
        QVERIFY2(settingkeys::applyOverrides(overrides({"TcpBlock.RegEnableTCP=255"}), tcp.settings,
                                             *tcp.table, &why),
                 qPrintable(why));
        // The block holds plain chars, which may be signed; without the cast, 255 could read back
        // as -1.
        QCOMPARE(quint8(tcp.settings.TcpBlock[tcp::OffRegEnableTCP]), quint8(255));
    }

    // The expected texts have two shapes. One quotes a single override and then gives its fault;
    // the other names the given values, says 未被接受, and then gives the fault. A new row must use
    // the shape that belongs to its kind of fault.
    void refusalsInPacksWords_data() {
        QTest::addColumn<quint16>("protocol");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("expected");
        // One byte more than the 99 that the field can hold as text. The message cuts the value
        // short and states its full length instead.
        const QString id100(100, QLatin1Char('d'));
        QTest::newRow("protocol") << quint16(ProtocolZTY) << QStringList{"Protocol=1"}
                                  << "“--set Protocol=1”：协议不能在下载时改变，请另存一个工程。";
        QTest::newRow("not a number") << quint16(ProtocolZTY) << QStringList{"UploadTime=soon"}
                                      << "“--set UploadTime=soon”：“UploadTime”的值须为整数。";
        QTest::newRow("out of range")
            << quint16(ProtocolZTY) << QStringList{"UploadTime=70000"}
            << "--set UploadTime=70000 未被接受：“UploadTime”超出范围（0 到 65535）。";
        QTest::newRow("no such variable")
            << quint16(ProtocolZTY) << QStringList{"Variables[1].Addr=1"}
            << "“--set Variables[1].Addr=1”：工程只有 1 个变量（从 0 数起）。";
        // The index does not fit in 32 bits, yet it has to be reported like Variables[1], not as
        // an unknown key or as a wrapped-around number.
        QTest::newRow("an index past any number is no variable either")
            << quint16(ProtocolZTY) << QStringList{"Variables[99999999999].Addr=1"}
            << "“--set Variables[99999999999].Addr=1”：工程只有 1 个变量（从 0 数起）。";
        QTest::newRow("no such field")
            << quint16(ProtocolZTY) << QStringList{"Variables[0].Colour=1"}
            << "“--set Variables[0].Colour=1”：变量没有“Colour”这一项。";
        QTest::newRow("unknown key")
            << quint16(ProtocolZTY) << QStringList{"Nope=1"}
            << "“--set Nope=1”：“Nope”不是认识的项目名称（用 show 列出的名称）。";
        // The bare name is found in a block that the project's protocol does not use, so the
        // message names that block instead of calling the key unknown.
        QTest::newRow("another protocol's key")
            << quint16(ProtocolZTY) << QStringList{"AddrTCP=10.0.0.1"}
            << "“--set AddrTCP=10.0.0.1”：“AddrTCP”属于TcpBlock，不是本工程所选协议的参数。";
        QTest::newRow("a full field leaves no room for the terminator")
            << quint16(ProtocolZTY) << QStringList{"DeviceIDZTY=" + id100}
            << "“--set DeviceIDZTY=dddddddddddddddddddddddddddddddd…（共 100 个字符）”："
               "太长：最多 99 字节（一个汉字占 2 字节），现有 100 字节。";
        // The key was given without its block, but this refusal shows the full name,
        // ZtyBlock.DeviceIDZTY.
        QTest::newRow("not GBK")
            << quint16(ProtocolZTY) << QStringList{"DeviceIDZTY=😀"}
            << "--set DeviceIDZTY=😀 未被接受：“ZtyBlock.DeviceIDZTY”含有 GBK 编码无法表示的字符。";
        QTest::newRow("a variable's text")
            << quint16(ProtocolZTY)
            << QStringList{"Variables[0].Unit=" + QString(21, QLatin1Char('u'))}
            << "--set Variables[0].Unit=uuuuuuuuuuuuuuuuuuuuu 未被接受：“Variables[0].Unit”太长："
               "最多 19 字节（一个汉字占 2 字节），现有 21 字节。";
        // One above the 255 that acceptedValuesWriteTheirField stores in the same byte; together
        // the two tests pin the upper limit.
        QTest::newRow("the byte of the TCP block")
            << quint16(ProtocolTCP) << QStringList{"RegEnableTCP=256"}
            << "--set RegEnableTCP=256 未被接受：“TcpBlock.RegEnableTCP”超出范围（0 到 255）。";
        // The order given does not decide which fault is told: UploadTime comes second here but is
        // the one explained.
        QTest::newRow("of two faults, the one pack reads first; every value named")
            << quint16(ProtocolZTY) << QStringList{"Variables[0].PlcAddr=300", "UploadTime=70000"}
            << "--set Variables[0].PlcAddr=300，--set UploadTime=70000 未被接受："
               "“UploadTime”超出范围（0 到 65535）。";
        // UploadTime=70000 is refused when alone, but here the unknown key is reported first and
        // is the only override named.
        QTest::newRow("a key's fault before any value's")
            << quint16(ProtocolZTY) << QStringList{"UploadTime=70000", "Nope=1"}
            << "“--set Nope=1”：“Nope”不是认识的项目名称（用 show 列出的名称）。";
    }
    void refusalsInPacksWords() {
        QFETCH(quint16, protocol);
        QFETCH(QStringList, given);
        QFETCH(QString, expected);
        Unit u = project(protocol);
        const Unit before = project(protocol);
        QString why;
        QVERIFY(!settingkeys::applyOverrides(overrides(given), u.settings, *u.table, &why));
        QCOMPARE(why, expected);
        // Both halves are compared, since a value accepted before the faulty one must not remain
        // in the settings or in a record.
        QVERIFY(u.settings == before.settings);
        QVERIFY(u.table->records == before.table->records);
    }
};

// Runs with a core application only, so no display is needed. The moc file included after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingKeys)
#include "tst_setting_keys.moc"
