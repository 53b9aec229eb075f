// The variable record's bytes, the text fields and the table's compaction.

#include "TestMode.h"

#include "model/VarRecord.h"
#include "model/VarTable.h"
#include "text/GbkText.h"

#include <QtTest>

// Checks a byte-exact record layout by writing through setters and comparing raw bytes as well as
// getter results, so a setter and getter that are wrong in the same way still fail. The text cases
// pin how GBK strings are measured, cut and stored in fixed-width fields, and the last cases work
// on a table of such records and its count. Qt Test runs the private slots, feeding a slot the
// rows of its namesake ending in _data. The tests build their own records and tables, so order
// does not matter.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    void packedFields_data() {
        QTest::addColumn<int>("regType");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("plcAddr");
        QTest::addColumn<QByteArray>("bytes");
        // 0x4B is 01 001 011 in binary: register type 3 in the low three bits, data type 1 in the
        // next three, and the low two bits of station 1 on top.
        QTest::newRow("4X signed16 station1") << 3 << 1 << 1 << QByteArray::fromHex("4B00");
        // Station 255 straddles both bytes: its low two bits top 0xEA, and the other six give
        // 0x3F, which is 255 >> 2.
        QTest::newRow("3X float station255") << 2 << 5 << 255 << QByteArray::fromHex("EA3F");
    }
    void packedFields() {
        QFETCH(int, regType);
        QFETCH(int, dataType);
        QFETCH(int, plcAddr);
        QFETCH(QByteArray, bytes);
        VarRecord r;
        r.setRegType(quint8(regType));
        r.setDataType(quint8(dataType));
        r.setPlcAddr(quint8(plcAddr));
        QCOMPARE(r.toByteArray().mid(2, 2), bytes);
        QCOMPARE(int(r.RegType()), regType);
        QCOMPARE(int(r.DataType()), dataType);
        QCOMPARE(int(r.PlcAddr()), plcAddr);
    }

    void decimalByteAndReservedBits() {
        VarRecord r;
        r.setDecimal(2);
        r.setAli32Bit(1);
        // The decimal count 2 fills the low four bits and the flag is bit 4, hence 0x12.
        QCOMPARE(r.toByteArray().at(4), char(0x12));
        // Reserved bits that a file brought survive every setter.
        r.bytes[3] = 0xC0;
        // OR keeps the five bits set above and turns on the three reserved ones.
        r.bytes[4] = static_cast<quint8>(r.bytes[4] | 0xE0);
        r.setPlcAddr(255);
        // Seven fills the three-bit field, so a wrong mask or shift would spill into its
        // neighbours.
        r.setRegType(7);
        r.setDataType(7);
        r.setDecimal(15);
        r.setAli32Bit(0);
        QCOMPARE(r.bytes[3] & 0xC0, 0xC0);
        QCOMPARE(r.bytes[4] & 0xE0, 0xE0);
        QCOMPARE(int(r.PlcAddr()), 255);
        QCOMPARE(int(r.Decimal()), 15);
        QCOMPARE(int(r.Ali32Bit()), 0);
    }

    void addrIsUnsignedLittleEndian() {
        VarRecord r;
        r.setAddr(65535);
        QCOMPARE(r.Addr(), quint16(65535));
        r.setAddr(0x1234);
        QCOMPARE(r.toByteArray().left(2), QByteArray::fromHex("3412"));
    }

    void shorterTextLeavesTail() {
        VarRecord r;
        r.setVarName("ABCDE");
        r.setVarName("XY");
        const QByteArray b = r.toByteArray();
        // The explicit length keeps the bytes after the embedded zero in the comparison; D and E
        // remain from the first name.
        QCOMPARE(b.mid(5, 5), QByteArray("XY\0DE", 5));
        QCOMPARE(r.VarName(), QByteArray("XY"));
    }

    void periodOfEightBytes() {
        VarRecord r;
        r.setPeriod("12345678");
        // Eight characters still leave a zero at byte 56, and all eight read back.
        QCOMPARE(r.bytes[56], quint8(0));
        QCOMPARE(r.Period(), QByteArray("12345678"));
    }

    void fieldWithoutTerminatorStopsAtItsEnd() {
        VarRecord r;
        // Bytes 5 to 24 are the whole 20-byte name, filled here without a terminating zero.
        for (int i = 5; i < 25; ++i) {
            r.bytes[size_t(i)] = 'A';
        }
        r.bytes[25] = 'Z'; // Access: must not be read as part of the name
        QCOMPARE(r.VarName(), QByteArray(20, 'A'));
    }

    void gbkText() {
        QCOMPARE(gbk::byteLength(QStringLiteral("温度")), 4);
        QCOMPARE(gbk::byteLength(QStringLiteral("℃")), 2);
        // The emoji has no GBK form, so the result is -1 rather than a partial length.
        QCOMPARE(gbk::byteLength(QStringLiteral("a😀")), -1);
        QCOMPARE(gbk::decode(gbk::encode(QStringLiteral("温度T1"))), QStringLiteral("温度T1"));
        // Clipping never splits a double-byte character.
        QCOMPARE(gbk::clip(gbk::encode(QStringLiteral("a温度")), 4),
                 gbk::encode(QStringLiteral("a温")));
        QByteArray field(10, 'x');
        gbk::writeField(field, 0, 10, "abc");
        // One zero ends the text and the six bytes behind it keep their old x.
        QCOMPARE(field, QByteArray("abc\0xxxxxx", 10));
        QCOMPARE(gbk::readField(field, 0, 10), QByteArray("abc"));
    }

    void gbkBytesOfMixedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("mqtt.example.com:1883")
                               << QByteArray("mqtt.example.com:1883");
        QTest::newRow("control and delete") << QStringLiteral("a\tb\x7f") << QByteArray("a\tb\x7f");
        QTest::newRow("chinese") << QStringLiteral("温度") << QByteArray("\xce\xc2\xb6\xc8");
        QTest::newRow("ascii then chinese") << QStringLiteral("T1温") << QByteArray("T1\xce\xc2");
        QTest::newRow("degree sign") << QStringLiteral("℃") << QByteArray("\xa1\xe6");
    }

    // ASCII and the double-byte range, both ways, with and without a converter.
    void gbkBytesOfMixedText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Starts false so that the check below proves encode sets it.
        bool ok = false;
        QCOMPARE(gbk::encode(text, &ok), bytes);
        QVERIFY(ok);
        QCOMPARE(gbk::decode(bytes), text);
        QCOMPARE(gbk::byteLength(text), int(bytes.size()));
    }

    void removeKeepsStaleCopy() {
        VarTable t;
        for (int i = 0; i < 5; ++i) {
            t[i].setVarName(QByteArray("V") + QByteArray::number(i));
        }
        t.VarCount = 5;
        // Later records move down one slot, giving V0, V2, V3, V4, with the old V4 still in slot 4
        // beyond the count.
        t.removeAt(1);
        QCOMPARE(int(t.VarCount), 4);
        QCOMPARE(t[1].VarName(), QByteArray("V2"));
        QCOMPARE(t[3].VarName(), QByteArray("V4"));
        QCOMPARE(t[4].VarName(), QByteArray("V4")); // stale copy stays
    }

    void findNameIsCaseSensitiveAndSkips() {
        VarTable t;
        t[0].setVarName("T1");
        t[1].setVarName("t1");
        t.VarCount = 2;
        QCOMPARE(t.findName("t1"), 1);
        // The second argument is an index to pass over, here the sole match, so nothing is found.
        QCOMPARE(t.findName("t1", 1), -1);
        QCOMPARE(t.findName("T2"), -1);
    }
};

QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
