// The rules of OK in the variable dialogs, without a window: the refusals in
// their order, and what lands in the slot.

#include "TestMode.h"

#include "model/VarEntry.h"

#include <QtTest>

namespace {

// Sets the three typed texts and a period; the other fields keep the defaults of VarEntry. The
// arguments are all strings, so a swapped name and station would compile: the order is address,
// name, station.
VarEntry entry(const QString& addr, const QString& name, const QString& plc) {
    VarEntry e;
    e.addrText = addr;
    e.name = name;
    e.plcAddrText = plc;
    e.period = QStringLiteral("5");
    return e;
}

} // namespace

// Each test hands a VarEntry to ApplyVarEntry(), which either returns a refusal with text, caption
// and field, or writes the slot and returns nothing.
class TestVarEntry : public QObject {
    Q_OBJECT
private slots:
    void refusalsInOrder_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plc");
        // The slot left out of the search for a taken name, -1 for none.
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("field");
        // The fields are compared as ints, so that -1 can stand for "no refusal".
        const int addrField = int(VarEntryField::Addr);
        const int plcField = int(VarEntryField::PlcAddr);
        const int nameField = int(VarEntryField::Name);
        QTest::newRow("address above 65535") << "65536"
                                             << "A"
                                             << "1" << -1 << "变量地址超过范围，请修改！"
                                             << "变量地址错误！" << addrField;
        QTest::newRow("address -1") << "-1"
                                    << "A"
                                    << "1" << -1 << "变量地址超过范围，请修改！"
                                    << "变量地址错误！" << addrField;
        // 4294967296 is 2 to the power 32: cut to 32 bits it would be 0 and pass as a valid
        // address.
        QTest::newRow("address beyond 32 bits") << "4294967296"
                                                << "A"
                                                << "1" << -1 << "变量地址超过范围，请修改！"
                                                << "变量地址错误！" << addrField;
        // All three inputs are bad, and only the address is reported. The next rows repair one
        // input at a time to show the rest of the order: address, name, station.
        QTest::newRow("bad address before empty name")
            << "x"
            << ""
            << "y" << -1 << "变量地址“x”不是整数，请修改！"
            << "变量地址错误！" << addrField;
        QTest::newRow("empty address") << ""
                                       << "A"
                                       << "1" << -1 << "变量地址不允许为空，请修改！"
                                       << "变量地址错误！" << addrField;
        QTest::newRow("empty name before bad station")
            << "1"
            << ""
            << "y" << -1 << "变量名称不允许为空，请修改！"
            << "变量名称错误！" << nameField;
        QTest::newRow("taken name before bad station") << "1"
                                                       << "Used"
                                                       << "y" << -1 << "变量名称已经存在，请修改！"
                                                       << "变量名称错误！" << nameField;
        // "used" differs from the stored "Used", so the name passes and the bad station is the
        // next thing refused.
        QTest::newRow("case counts") << "1"
                                     << "used"
                                     << "y" << -1 << "站地址“y”不是整数，请修改！"
                                     << "站地址错误！" << plcField;
        // 256 would become 0 if it were cut to the one byte of the station.
        QTest::newRow("station 256") << "1"
                                     << "A"
                                     << "256" << -1 << "站地址超出范围（0 到 255），请修改！"
                                     << "站地址错误！" << plcField;
        QTest::newRow("station -1") << "1"
                                    << "A"
                                    << "-1" << -1 << "站地址超出范围（0 到 255），请修改！"
                                    << "站地址错误！" << plcField;
        // The name is taken by slot 0, but slot 0 is the one skipped, so the entry is accepted.
        QTest::newRow("own slot skipped") << "1"
                                          << "Used"
                                          << "1" << 0 << ""
                                          << "" << -1;
    }
    void refusalsInOrder() {
        QFETCH(QString, addr);
        QFETCH(QString, name);
        QFETCH(QString, plc);
        QFETCH(int, skip);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, field);
        VarTable t;
        t[0].setVarName("Used");
        t.VarCount = 1;
        const VarTable before = t;
        // The target is slot 1, the first past the count, as for a new variable. The existing name
        // sits in slot 0.
        const auto refusal = ApplyVarEntry(t, 1, skip, entry(addr, name, plc));
        QCOMPARE(refusal ? refusal->text : QString(), text);
        QCOMPARE(refusal ? refusal->caption : QString(), caption);
        QCOMPARE(refusal ? int(refusal->field) : -1, field);
        // A refusal must leave all slots as they were. After an acceptance slot 1 differs, so the
        // comparison is made only here.
        if (refusal) {
            QVERIFY(t.records == before.records);
        }
    }

    // The edges of both ranges are taken, with the number stored as typed.
    void rangeEdgesAccepted_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("plc");
        QTest::addColumn<int>("storedAddr");
        QTest::addColumn<int>("storedPlc");
        QTest::newRow("zeros") << "0"
                               << "0" << 0 << 0;
        QTest::newRow("tops") << "65535"
                              << "255" << 65535 << 255;
        // Both hexadecimal spellings are read, "$" and "0x": $FFFF is 65535 and 0xFF is 255.
        QTest::newRow("hex tops") << "$FFFF"
                                  << "0xFF" << 65535 << 255;
    }
    void rangeEdgesAccepted() {
        QFETCH(QString, addr);
        QFETCH(QString, plc);
        QFETCH(int, storedAddr);
        QFETCH(int, storedPlc);
        VarTable t;
        QVERIFY(!ApplyVarEntry(t, 0, -1, entry(addr, QStringLiteral("A"), plc)));
        QCOMPARE(int(t[0].Addr()), storedAddr);
        QCOMPARE(int(t[0].PlcAddr()), storedPlc);
    }

    // A bit variable is written with no decimals, whatever index the hidden
    // decimals list held; other types keep theirs, and so does the word order.
    void bitStoresNoDecimals_data() {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("decimal");
        QTest::addColumn<int>("storedDecimal");
        QTest::newRow("bit, list at 2") << 0 << 2 << 0;
        QTest::newRow("bit, list at 4") << 0 << 4 << 0;
        // For a bit, -1 also stores 0. For other types it leaves the old value, as
        // listWithoutChoiceKeepsItsField() checks.
        QTest::newRow("bit, list without choice") << 0 << -1 << 0;
        QTest::newRow("int16, 2 decimals") << 1 << 2 << 2;
        QTest::newRow("float, 4 decimals") << 5 << 4 << 4;
    }
    void bitStoresNoDecimals() {
        QFETCH(int, dataType);
        QFETCH(int, decimal);
        QFETCH(int, storedDecimal);
        VarTable t;
        // 9 is none of the expected results, so a field that was not written at all would show.
        t[0].setDecimal(9); // a file's value, under a list without choice
        VarEntry e = entry(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1"));
        // Area and type are chosen to go together: area 0 for a bit, 3 for the others.
        e.regType = dataType == 0 ? 0 : 3;
        e.dataType = dataType;
        e.decimal = decimal;
        e.ali32Bit = 1;
        QVERIFY(!ApplyVarEntry(t, 0, -1, e));
        QCOMPARE(int(t[0].Decimal()), storedDecimal);
        QCOMPARE(int(t[0].Ali32Bit()), 1);
    }

    void writesOnlyTheFieldsBits() {
        VarTable t;
        VarRecord& r = t[0];
        // The top two bits of byte 3 and the top three of byte 4 belong to none of the fields set
        // below. They must survive the write, so the setters have to mask instead of replacing the
        // whole byte.
        r.bytes[3] = 0xC0; // reserved bits from a file
        r.bytes[4] = 0xE0;
        r.setVarName("ABCDE");
        VarEntry e = entry(QStringLiteral("65535"), QStringLiteral("XY"), QStringLiteral("44"));
        e.regType = 3;
        e.dataType = 5;
        e.decimal = 2;
        e.ali32Bit = 1;
        e.access = 1;
        e.store = 1;
        e.unit = QStringLiteral("℃");
        QVERIFY(!ApplyVarEntry(t, 0, 0, e));
        QCOMPARE(r.Addr(), quint16(65535));
        QCOMPARE(int(r.PlcAddr()), 44);
        QCOMPARE(int(r.RegType()), 3);
        QCOMPARE(int(r.DataType()), 5);
        // 0x12 is the 2 decimals in the low four bits plus the word order 1 at 0x10. With the
        // untouched 0xE0 the byte becomes 0xF2.
        QCOMPARE(r.bytes[4], quint8(0xE0 | 0x12));
        QCOMPARE(r.bytes[3] & 0xC0, 0xC0);
        // The shorter name is written with its terminator over "ABCDE", and the bytes behind stay:
        // X, Y, 0, D, E. The length is given because the literal contains a zero.
        QCOMPARE(r.toByteArray().mid(5, 5), QByteArray("XY\0DE", 5));
        QCOMPARE(int(r.Access()), 1);
        QCOMPARE(int(r.Safe()), 0);
        QCOMPARE(r.unitText(), QStringLiteral("℃"));
        QCOMPARE(r.Period(), QByteArray("5"));
    }

    void listWithoutChoiceKeepsItsField() {
        VarTable t;
        VarRecord& r = t[0];
        // 6, 9 and 2 differ from what the entry would set, so each check below shows that the old
        // value was kept.
        r.setRegType(6);
        r.setDecimal(9);
        r.setAccess(2);
        VarEntry e = entry(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1"));
        // -1 is the index of a list with nothing chosen. It must not be stored as a number; the
        // field keeps what it had.
        e.regType = -1;
        e.dataType = 1; // not a bit: a bit is written with no decimals at all
        e.decimal = -1;
        e.access = -1;
        QVERIFY(!ApplyVarEntry(t, 0, 0, e));
        QCOMPARE(int(r.RegType()), 6);
        QCOMPARE(int(r.Decimal()), 9);
        QCOMPARE(int(r.Access()), 2);
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestVarEntry)
#include "tst_varentry.moc"
