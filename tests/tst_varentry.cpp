// The rules of OK in the variable dialogs, without a window: the refusals in
// their order, and what lands in the slot.

#include "TestMode.h"

#include "model/VarEntry.h"

#include <QtTest>

namespace {

VarEntry entry(const QString& addr, const QString& name, const QString& plc) {
    VarEntry e;
    e.addrText = addr;
    e.name = name;
    e.plcAddrText = plc;
    e.period = QStringLiteral("5");
    return e;
}

} // namespace

class TestVarEntry : public QObject {
    Q_OBJECT
private slots:
    void refusalsInOrder_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plc");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("text");
        QTest::newRow("address above 65535") << "65536"
                                             << "A"
                                             << "1" << -1 << varentry::AddrRangeText;
        QTest::newRow("bad address before empty name")
            << "x"
            << ""
            << "y" << -1 << "'x' is not a valid integer value";
        QTest::newRow("empty name before bad station") << "1"
                                                       << ""
                                                       << "y" << -1 << varentry::NameEmptyText;
        QTest::newRow("taken name before bad station") << "1"
                                                       << "Used"
                                                       << "y" << -1 << varentry::NameExistsText;
        QTest::newRow("case counts") << "1"
                                     << "used"
                                     << "y" << -1 << "'y' is not a valid integer value";
        QTest::newRow("own slot skipped") << "1"
                                          << "Used"
                                          << "1" << 0 << "";
    }
    void refusalsInOrder() {
        QFETCH(QString, addr);
        QFETCH(QString, name);
        QFETCH(QString, plc);
        QFETCH(int, skip);
        QFETCH(QString, text);
        VarTable t;
        t[0].setVarName("Used");
        t.VarCount = 1;
        const VarTable before = t;
        const auto refusal = ApplyVarEntry(t, 1, skip, entry(addr, name, plc));
        QCOMPARE(refusal ? refusal->text : QString(), text);
        if (refusal) {
            QVERIFY(t.records == before.records);
        }
    }

    void writesOnlyTheFieldsBits() {
        VarTable t;
        VarRecord& r = t[0];
        r.bytes[3] = 0xC0; // reserved bits from a file
        r.bytes[4] = 0xE0;
        r.setVarName("ABCDE");
        VarEntry e = entry(QStringLiteral("-1"), QStringLiteral("XY"), QStringLiteral("300"));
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
        QCOMPARE(r.bytes[4], quint8(0xE0 | 0x12));
        QCOMPARE(r.bytes[3] & 0xC0, 0xC0);
        QCOMPARE(r.toByteArray().mid(5, 5), QByteArray("XY\0DE", 5));
        QCOMPARE(int(r.Access()), 1);
        QCOMPARE(int(r.Safe()), 0);
        QCOMPARE(r.unitText(), QStringLiteral("℃"));
        QCOMPARE(r.Period(), QByteArray("5"));
    }

    void listWithoutChoiceKeepsItsField() {
        VarTable t;
        VarRecord& r = t[0];
        r.setRegType(6);
        r.setDecimal(9);
        r.setAccess(2);
        VarEntry e = entry(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("1"));
        e.regType = -1;
        e.decimal = -1;
        e.access = -1;
        QVERIFY(!ApplyVarEntry(t, 0, 0, e));
        QCOMPARE(int(r.RegType()), 6);
        QCOMPARE(int(r.Decimal()), 9);
        QCOMPARE(int(r.Access()), 2);
    }
};

QTEST_GUILESS_MAIN(TestVarEntry)
#include "tst_varentry.moc"
