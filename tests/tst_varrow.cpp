// The eleven texts of a variable list row, every branch of every column.

#include "TestMode.h"

#include "model/VarRow.h"
#include "text/GbkText.h"

#include <QtTest>

namespace {

// Plain ints and UTF-8 literals let each table row be one brace list, so the values must follow
// the order of these members; make() converts them to the record's own types.
struct Fields {
    int plc, reg, type;
    quint16 addr;
    int dec, ali;
    const char* name;
    const char* unit;
    int access, safe, store;
    const char* period;
};

// Texts are stored as GBK bytes, the form the record keeps them in. The int members are narrowed
// to quint8, so 256 would turn into 0; 255 is the highest value a row can usefully give for them.
VarRecord make(const Fields& s) {
    VarRecord r;
    r.setPlcAddr(quint8(s.plc));
    r.setRegType(quint8(s.reg));
    r.setDataType(quint8(s.type));
    r.setAddr(s.addr);
    r.setDecimal(quint8(s.dec));
    r.setAli32Bit(quint8(s.ali));
    r.setVarName(gbk::encode(QString::fromUtf8(s.name)));
    r.setUnit(gbk::encode(QString::fromUtf8(s.unit)));
    r.setAccess(quint8(s.access));
    r.setSafe(quint8(s.safe));
    r.setStore(quint8(s.store));
    r.setPeriod(gbk::encode(QString::fromUtf8(s.period)));
    return r;
}

} // namespace

// addColumn and QFETCH carry the record through QVariant, which needs this declaration, and it has
// to stand outside any namespace.
Q_DECLARE_METATYPE(VarRecord)

class TestVarRow : public QObject {
    Q_OBJECT
private slots:
    void row_data() {
        QTest::addColumn<VarRecord>("record");
        QTest::addColumn<QStringList>("texts");
        auto add = [](const char* tag, const Fields& s, QStringList texts) {
            QTest::newRow(tag) << make(s) << texts;
        };
        // The period is "5" but the last text is empty: a row that is not stored shows no period.
        add("bit 0X", {1, 0, 0, 5, 0, 0, "M5", "", 0, 0, 0, "5"},
            {"1", "位变量", "0X(M)5", "0", "NULL", "M5", "", "只读", "不启用", "不存储", ""});
        // The word order flag is 1 here and the text is still "NULL", because 16-bit and bit types
        // have no word order.
        add("1X", {2, 1, 0, 0, 0, 1, "X0", "", 1, 1, 1, "5"},
            {"2", "位变量", "1X(M)0", "0", "NULL", "X0", "", "读写", "启用", "存储", "5分钟"});
        add("3X signed16", {3, 2, 1, 7, 1, 0, "P1", "℃", 0, 0, 1, "10"},
            {"3", "有符号16位", "3X(D)7", "1", "NULL", "P1", "℃", "只读", "不启用", "存储",
             "10分钟"});
        add("4X unsigned16 max addr", {255, 3, 2, 65535, 0, 0, "A", "", 0, 0, 0, ""},
            {"255", "无符号16位", "4X(D)65535", "0", "NULL", "A", "", "只读", "不启用", "不存储",
             ""});
        add("signed32 high first", {1, 3, 3, 1, 0, 0, "S32", "", 0, 0, 0, ""},
            {"1", "有符号32位", "4X(D)1", "0", "高位前低位后", "S32", "", "只读", "不启用",
             "不存储", ""});
        add("unsigned32 low first", {1, 3, 4, 1, 0, 1, "U32", "", 0, 0, 0, ""},
            {"1", "无符号32位", "4X(D)1", "0", "低位前高位后", "U32", "", "只读", "不启用",
             "不存储", ""});
        add("float", {1, 3, 5, 100, 2, 1, "T1", "kPa", 1, 0, 1, "5"},
            {"1", "10进制浮点数", "4X(D)100", "2", "低位前高位后", "T1", "kPa", "读写", "不启用",
             "存储", "5分钟"});
        // With storing on and no period, the minute unit remains alone.
        add("stored empty period", {1, 0, 0, 1, 0, 0, "E", "", 0, 0, 1, ""},
            {"1", "位变量", "0X(M)1", "0", "NULL", "E", "", "只读", "不启用", "存储", "分钟"});
        add("flag bytes 2 count as set", {1, 0, 0, 1, 15, 0, "F", "", 2, 2, 2, "1"},
            {"1", "位变量", "0X(M)1", "15", "NULL", "F", "", "读写", "启用", "存储", "1分钟"});
        // Out-of-range codes give empty texts, while the word order still follows its flag for
        // types above 5.
        add("data type 6 and reg type 5", {4, 5, 6, 9, 0, 1, "Q", "u", 0, 0, 0, ""},
            {"4", "", "", "0", "低位前高位后", "Q", "u", "只读", "不启用", "不存储", ""});
        add("data type 7 reg type 7", {4, 7, 7, 9, 0, 0, "Q", "", 0, 0, 0, ""},
            {"4", "", "", "0", "高位前低位后", "Q", "", "只读", "不启用", "不存储", ""});
    }
    void row() {
        QFETCH(VarRecord, record);
        QFETCH(QStringList, texts);
        // Comparing whole lists checks the number and order of the columns as well as their texts.
        QCOMPARE(FillVarRow(record), texts);
    }
};

QTEST_GUILESS_MAIN(TestVarRow)
#include "tst_varrow.moc"
