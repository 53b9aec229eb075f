// The variable table sheet: export and import of .xlsx and .csv, files made by
// other programs, and the refusals of an import (every failing row and column
// named, nothing taken).

#include "XlsxReadBack.h"
#include "model/VarTable.h"
#include "project/TableCsv.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"
#include "project/TableXlsx.h"
#include "text/GbkText.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <zip.h>

namespace {

// One variable as plain literals. The ints are narrowed and the unit and period re-encoded in
// record(), so a test table can hold Chinese text and numbers side by side. The order is
// positional: data type comes before address here, the reverse of the order in fields().
struct Var {
    int plc, reg, type, addr, dec, ali;
    const char* name;
    int access, safe, store;
    const char* unit;
    const char* period;
};

// Goes through the record's setters, so bytes no setter touches stay as a fresh VarRecord has
// them; roundTrip relies on that when it compares whole records. The casts narrow silently: a
// station of 256 in a literal would become 0, so literals must already be in range.
VarRecord record(const Var& v) {
    VarRecord r;
    r.setPlcAddr(quint8(v.plc));
    r.setRegType(quint8(v.reg));
    r.setDataType(quint8(v.type));
    r.setAddr(quint16(v.addr));
    r.setDecimal(quint8(v.dec));
    r.setAli32Bit(quint8(v.ali));
    r.setVarName(v.name);
    r.setAccess(quint8(v.access));
    r.setSafe(quint8(v.safe));
    r.setStore(quint8(v.store));
    // The record holds unit and period as GBK bytes, and their limit of 8 counts those bytes. 千克每时
    // is 4 characters but 8 bytes, exactly full. The name above is handed over unconverted.
    r.setUnit(gbk::encode(QString::fromUtf8(v.unit)));
    r.setPeriod(gbk::encode(QString::fromUtf8(v.period)));
    return r;
}

// Every register area, data type and word order, Chinese units, the longest
// name, unit and period, the extremes of station and address.
const Var Every[] = {
    {1, 0, 0, 0, 0, 0, "Coil0", 1, 0, 0, "", "5"},
    {2, 1, 0, 65535, 0, 0, "In1", 0, 1, 1, "开关", "10"},
    {0, 2, 1, 7, 1, 0, "R1", 0, 0, 1, "℃", ""},
    {3, 2, 2, 8, 0, 0, "R2", 1, 1, 0, "m,\"s\"", "5"},
    {4, 3, 3, 100, 3, 0, "H1", 1, 0, 1, "kW·h", "60"},
    {5, 3, 4, 102, 4, 1, "H2", 0, 0, 0, "次", "5"},
    {6, 3, 5, 104, 2, 1, "Flow", 1, 1, 1, "米/秒", "12345678"},
    {255, 2, 5, 106, 0, 0, "ABCDEFGHIJ", 0, 0, 1, "千克每时", "1"},
};

// VarCount serves as both the next free slot and the final count, so the records land in list
// order from slot 0. There is no bounds check: the list must fit the table.
std::unique_ptr<VarTable> tableOf(std::initializer_list<Var> vars) {
    auto t = std::make_unique<VarTable>();
    for (const Var& v : vars) {
        (*t)[t->VarCount++] = record(v);
    }
    return t;
}

// Same filling as tableOf(), but from the shared array, so the index of a record in the table is
// its index in Every.
std::unique_ptr<VarTable> everyKind() {
    auto t = std::make_unique<VarTable>();
    for (const Var& v : Every) {
        (*t)[t->VarCount++] = record(v);
    }
    return t;
}

// The fields the dialog shows, in its order, for comparing with a literal.
QString fields(const VarRecord& r) {
    // Joined by "|" so that a whole record is one comparable string. Station 1, area 3, address
    // 100, type 5, 2 decimals, word order 1 begin "1|3|100|5|2|1|". Empty trailing fields still
    // leave their bars: a record without unit and period ends in "||".
    return QStringList{QString::number(r.PlcAddr()),
                       QString::number(r.RegType()),
                       QString::number(r.Addr()),
                       QString::number(r.DataType()),
                       QString::number(r.Decimal()),
                       QString::number(r.Ali32Bit()),
                       r.varNameText(),
                       QString::number(r.Access()),
                       QString::number(r.Safe()),
                       QString::number(r.Store()),
                       r.unitText(),
                       r.periodText()}
        .join(QLatin1Char('|'));
}

// Keeps the order of the records, so comparing two lists checks count, order and contents at once.
QStringList fieldsOf(const QList<VarRecord>& records) {
    QStringList list;
    for (const VarRecord& r : records) {
        list << fields(r);
    }
    return list;
}

// The fixture folder comes from the environment. With DTU_TEST_DATA unset the path starts at
// "/table/", and the tests that need the fixtures fail on reading them.
QString data(const char* name) {
    return qEnvironmentVariable("DTU_TEST_DATA") + QStringLiteral("/table/") +
           QString::fromUtf8(name);
}

// A file that cannot be opened gives the same empty array as an empty file; callers cannot tell
// the two apart.
QByteArray readAllOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The twelve columns in export order, which fixes the letters in the expected reports: the name is
// the seventh column, hence G, and the period the twelfth, hence L. Changing the order here shifts
// the rows and reports of the tests built on it.
const QString Heading = QStringLiteral("站地址,寄存器区,变量地址,数据类型,小数位数,32位数据顺序,"
                                       "变量名称,读写,启用安全配置,存储,变量单位,采集周期");

// Imports CSV text (a heading row added in front).
tablesheet::ImportResult importCsv(const QString& rows, const VarTable* appendTo = nullptr,
                                   int limit = VarTable::MaxEditable) {
    // The heading takes row 1, so the first line of the passed rows is row 2 in a report.
    const tablecsv::ReadResult read = tablecsv::parse((Heading + "\n" + rows).toUtf8());
    if (!read.ok) {
        tablesheet::ImportResult failed;
        // A parser error is put into the same problem list as the import's own refusals, with row
        // 0 and column -1 because it belongs to no cell. A test then sees it as a differing report
        // instead of an import of nothing.
        failed.problems.append({0, -1, QString(), read.error});
        return failed;
    }
    // A null appendTo means the list is to be replaced, so names are compared only within the
    // sheet; with a table, its names and count are taken into account too.
    return tablesheet::importSheet(read.sheet, appendTo, limit);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests share one temporary folder, so a file name used in it must not
// clash with another test's; tests that look at a folder's whole contents make their own.
class TestTable : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other slots; if it fails, Qt Test runs none of them. Without a valid folder
    // filePath() would give empty paths, and later failures would point at the wrong cause.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void roundTrip_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << "every.xlsx";
        QTest::newRow("csv") << "every.csv";
    }
    void roundTrip() {
        QFETCH(QString, file);
        // The path is table, file, sheet, records: write() picks the format from the suffix,
        // read() gives rows of text for both formats, and importSheet() turns these back into
        // records. One body can therefore test both formats.
        const auto table = everyKind();
        const QString path = dir.filePath(file);
        const tablefile::WriteResult w = tablefile::write(path, *table);
        QVERIFY2(w.ok, qPrintable(w.error));

        const tablecsv::ReadResult read = tablefile::read(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        const tablesheet::ImportResult imported =
            tablesheet::importSheet(read.sheet, nullptr, VarTable::MaxEditable);
        QVERIFY2(imported.ok(), qPrintable(imported.report()));
        // A failed QCOMPARE leaves the function, so the loop below never indexes past the imported
        // records.
        QCOMPARE(imported.records.size(), qsizetype(std::size(Every)));
        for (int i = 0; i < int(std::size(Every)); ++i) {
            // Records built from nothing come back to the byte.
            QCOMPARE(imported.records[i].toByteArray(), record(Every[i]).toByteArray());
        }
    }

    void csvBytes() {
        // The first row forces quoting; the second is a bit variable, whose decimals and word
        // order are written as empty cells, not as 0 and a word.
        const auto table = tableOf({
            {1, 3, 5, 100, 2, 1, "T1", 1, 1, 1, "a,\"b\"", "5"},
            {0, 0, 0, 5, 0, 0, "M5", 0, 0, 0, "", ""},
        });
        // The byte order mark is put in front as raw bytes after the text is encoded. The unit
        // a,"b" contains a comma and quotes, so it is enclosed and its quotes doubled: "a,""b""".
        // Lines end in CR LF, the last one included.
        const QByteArray expected = "\xEF\xBB\xBF" + (Heading + "\r\n" +
                                                      "1,4X,100,10进制浮点数,2,低位前高位后,T1,"
                                                      "读写,启用,存储,\"a,\"\"b\"\"\",5\r\n"
                                                      "0,0X,5,位变量,,,M5,只读,不启用,不存储,,"
                                                      "\r\n")
                                                         .toUtf8();
        QCOMPARE(tablecsv::toCsv(tablesheet::sheetRows(*table)), expected);
    }

    void xlsxCells() {
        const auto table = tableOf({{7, 2, 1, 300, 1, 0, "R1", 0, 0, 1, "℃", "15"}});
        const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
        QVERIFY(tablefile::write(path, *table).ok);
        // Read back with xlsxread, not with tablefile::read(), because the import's rows carry
        // only text. The difference between a number cell and a text cell would be lost there.
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.problem));
        // Rows and columns count from 1, as in the spreadsheet: row 1 is the heading and column 12
        // is L.
        QCOMPARE(sheet.cells[1][1].text, QStringLiteral("站地址"));
        QCOMPARE(sheet.cells[1][12].text, QStringLiteral("采集周期"));
        // Station, address and decimals as numbers; everything else as text,
        // the period too (it is free text).
        const struct {
            // Column 6 is left out of this list because it has its own check below: that cell must
            // not exist at all, which comparing with an empty text would not show.
            int col;
            const char* text;
            bool number;
        } expected[] = {{1, "7", true},           {2, "3X", false}, {3, "300", true},
                        {4, "有符号16位", false}, {5, "1", true},   {7, "R1", false},
                        {8, "只读", false},       {11, "℃", false}, {12, "15", false}};
        for (const auto& e : expected) {
            const xlsxread::Cell cell = sheet.cells[2][e.col];
            QCOMPARE(cell.text, QString::fromUtf8(e.text));
            QCOMPARE(xlsxread::isTextCell(cell), !e.number);
        }
        QVERIFY(!sheet.cells[2].contains(6)); // no word order for a 16-bit value
    }

    void foreignFiles_data() {
        // The expected strings are in the order of fields(). In the second record of the workbook
        // the unit _x0041_ is literal text: it must not be decoded to the letter A.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("xlsx: second sheet first, inline and shared strings, numbers, escapes")
            << "foreign.xlsx"
            << QStringList{"1|3|100|5|2|1|T1|1|0|1|kg/h|5", "3|0|5|0|0|0|M5|0|0|0|_x0041_|10",
                           "255|2|65535|4|0|1|P1|0|0|0||"};
        QTest::newRow("csv: BOM, commas, quoted comma, dialog words")
            << "bom-comma.csv"
            << QStringList{"1|3|100|5|2|1|T1|1|1|1|℃|5", "2|0|7|0|0|0|M7|0|0|0|m,s|"};
        QTest::newRow("csv: no BOM, semicolons, quotes, list words")
            << "nobom-semicolon.csv" << QStringList{"3|2|16|3|0|0|P1|1|0|1|a;\"b|5"};
        QTest::newRow("csv: GBK, columns moved and left out")
            << "gbk-moved-missing.csv" << QStringList{"0|3|200|2|1|0|Flow|0|0|1|米/秒|15"};
    }
    void foreignFiles() {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid while data() builds the path.
        const tablecsv::ReadResult read = tablefile::read(data(file.toUtf8().constData()));
        QVERIFY2(read.ok, qPrintable(read.error));
        const tablesheet::ImportResult imported =
            tablesheet::importSheet(read.sheet, nullptr, VarTable::MaxEditable);
        QVERIFY2(imported.ok(), qPrintable(imported.report()));
        QCOMPARE(fieldsOf(imported.records), expected);
    }

    void csvQuotedLineBreaks() {
        // Row numbers count records, not lines of text. The first record spans two lines because
        // of the quoted break, the blank one is row 2 and is dropped from the sheet, so "b" is row
        // 3 although it stands on the fourth line. Spaces around a quoted cell are not part of it,
        // and the semicolon is recognised as the separator.
        const tablecsv::ReadResult read =
            tablecsv::parse("a;\"x;\r\ny\";\"say \"\"hi\"\"\"\r\n\r\nb;  \"c\"  ;d");
        QVERIFY(read.ok);
        QCOMPARE(read.sheet.size(), 2);
        QCOMPARE(read.sheet[0].number, 1);
        QCOMPARE(read.sheet[0].cells, (QStringList{"a", "x;\r\ny", QStringLiteral("say \"hi\"")}));
        // The empty record still counts as a row.
        QCOMPARE(read.sheet[1].number, 3);
        QCOMPARE(read.sheet[1].cells, (QStringList{"b", "c", "d"}));

        // The message gives row 2, where the quoted cell begins, not the place where the text runs
        // out. The parser refuses the text as a whole instead of treating the rest of the file as
        // one long cell.
        const tablecsv::ReadResult open = tablecsv::parse("a,b\n1,\"never closed\n");
        QVERIFY(!open.ok);
        QCOMPARE(open.error,
                 QStringLiteral("第 2 行：引号没有结束（以引号开头的单元格要以引号结束）。"));
    }

    void xlsxEscapesAndNumbers() {
        // Two neighbouring escapes each need their own underscores: _x000D_ followed by _x000A_
        // gives CR and LF.
        QCOMPARE(tablexlsx::unescape(QStringLiteral("a_x000D__x000A_b")), QStringLiteral("a\r\nb"));
        // _x005F_ is the escaped underscore. It yields "_", and the "x0041_" behind it stays as it
        // is. The result must not be scanned a second time, or the text _x0041_ would turn into
        // "A".
        QCOMPARE(tablexlsx::unescape(QStringLiteral("_x005F_x0041_")), QStringLiteral("_x0041_"));
        // Only four hexadecimal digits make an escape; ZZ41 has other letters and 41 is too short,
        // so both stay text.
        QCOMPARE(tablexlsx::unescape(QStringLiteral("_xZZ41_ _x41_")),
                 QStringLiteral("_xZZ41_ _x41_"));
        QCOMPARE(tablexlsx::numberText(QStringLiteral("5")), QStringLiteral("5"));
        // Exponent notation is written out, 1.0E+2 as 100, so that a whole number stored this way
        // still reads as an integer. Fractions and signs are kept as they are.
        QCOMPARE(tablexlsx::numberText(QStringLiteral("1.0E+2")), QStringLiteral("100"));
        QCOMPARE(tablexlsx::numberText(QStringLiteral("0.5")), QStringLiteral("0.5"));
        QCOMPARE(tablexlsx::numberText(QStringLiteral("-3")), QStringLiteral("-3"));
    }

    // Each refusal names its row and column, and nothing is taken.
    void refusals_data() {
        // A report has one line per problem, by row and then by column. The letters and row
        // numbers follow from Heading and the heading row that importCsv() adds.
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("report");
        // The three lines are rows 2, 3 and 4. The later of two equal names is the one refused, at
        // row 4, and the message points back to row 2.
        QTest::newRow("duplicate name across rows")
            << "1,4X,1,有符号16位,0,,A,只读,不启用,不存储,,5\n"
               "1,4X,2,有符号16位,0,,B,只读,不启用,不存储,,5\n"
               "1,4X,3,有符号16位,0,,A,只读,不启用,不存储,,5\n"
            << "第 4 行 G 列（变量名称）：变量名称已经存在（与第 2 行相同），请修改！";
        QTest::newRow("name with #") << "1,4X,1,有符号16位,0,,A#,只读,不启用,不存储,,5\n"
                                     << "第 2 行 G 列（变量名称）：“A#”含有字母和数字以外的字符。";
        // One bad cell does not end the check of its row: the address in C and the name in G are
        // both reported.
        QTest::newRow("address 65536 and a name too long in the same row")
            << "1,4X,65536,有符号16位,0,,ABCDEFGHIJK,只读,不启用,不存储,,5\n"
            << "第 2 行 C 列（变量地址）：变量地址超过范围，请修改！\n"
               "第 2 行 G 列（变量名称）：太长：最多 10 个字母或数字，现有 11 个。";
        QTest::newRow("negative address, station 256")
            << "256,4X,-1,有符号16位,0,,A,只读,不启用,不存储,,5\n"
            << "第 2 行 A 列（站地址）：超出范围（0 到 255）。\n"
               "第 2 行 C 列（变量地址）：变量地址超过范围，请修改！";
        QTest::newRow("3X bit variable") << "1,3X,1,位变量,,,A,只读,不启用,不存储,,5\n"
                                         << "第 2 行 D 列（数据类型）：与寄存器区不符：3X、4X "
                                            "不能是位变量。";
        QTest::newRow("0X with a 16-bit type, decimals on a bit")
            << "1,0X,1,有符号16位,0,,A,只读,不启用,不存储,,5\n"
               "1,1X,1,位变量,2,,B,只读,不启用,不存储,,5\n"
            << "第 2 行 D 列（数据类型）：与寄存器区不符：0X、1X 只能是位变量。\n"
               "第 3 行 E 列（小数位数）：位变量没有小数位数，请留空或填 0。";
        // Nine of the twelve cells are wrong; the name, the empty unit and the period are fine.
        // The area and the type are both unknown words, so no further message says that they do
        // not go together.
        QTest::newRow("words and numbers that are not")
            << "x,5X,1.5,整数,5,ABDC,A,可写,是,否,,5\n"
            << "第 2 行 A 列（站地址）：“x”不是整数。\n"
               "第 2 行 B 列（寄存器区）：不认识“5X”，应为“0X”、“1X”、“3X”、“4X”。\n"
               "第 2 行 C 列（变量地址）：“1.5”不是整数。\n"
               "第 2 行 D 列（数据类型）：不认识“整数”，应为“位变量”、“有符号16位”、"
               "“无符号16位”、“有符号32位”、“无符号32位”、“10进制浮点数”（或对话框中的写法）。\n"
               "第 2 行 E 列（小数位数）：“5”不对，应为 0 到 4 的整数（或“无小数”“2位小数”等）。\n"
               "第 2 行 F 列（32位数据顺序）：不认识“ABDC”，应为“高位前低位后”、“低位前高位后”（或"
               "留空）。\n"
               "第 2 行 H 列（读写）：不认识“可写”，应为“只读”、“读写”。\n"
               "第 2 行 I 列（启用安全配置）：不认识“是”，应为“不启用”、“启用”。\n"
               "第 2 行 J 列（存储）：不认识“否”，应为“不存储”、“存储”。";
        // The length limits count GBK bytes: the five characters of the unit are 10 bytes, the
        // nine digits of the period 9. The line break in the second row is quoted, so the parser
        // accepts it and the import refuses it; the row is still number 3.
        QTest::newRow("empty station, empty name, unit and period too long, a line break")
            << ",4X,1,有符号16位,0,,,只读,不启用,存储,千克每小时,123456789\n"
               "1,4X,2,有符号16位,0,,B,只读,不启用,存储,\"a\nb\",5\n"
            << "第 2 行 A 列（站地址）：不能为空。\n"
               "第 2 行 G 列（变量名称）：变量名称不允许为空，请修改！\n"
               "第 2 行 K 列（变量单位）：太长：最多 8 字节（一个汉字占 2 字节），现有 10 字节。\n"
               "第 2 行 L 列（采集周期）：太长：最多 8 字节（一个汉字占 2 字节），现有 9 字节。\n"
               "第 3 行 K 列（变量单位）：不能含有换行等控制字符。";
    }
    void refusals() {
        QFETCH(QString, rows);
        QFETCH(QString, report);
        const tablesheet::ImportResult r = importCsv(rows);
        QVERIFY(!r.ok());
        // An import is all or nothing: in the duplicate name case rows 2 and 3 are fine by
        // themselves, yet they are not handed out either.
        QVERIFY(r.records.isEmpty());
        QCOMPARE(r.report(), report);
    }

    void headingRefusals_data() {
        // Raw bytes of a whole file, because these cases bring their own first line and cannot go
        // through importCsv().
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("report");
        QTest::newRow("empty file") << QByteArray()
                                    << "第 1 行：表是空的，没有标题行。第一行应为列标题：站地址、"
                                       "寄存器区、变量地址、数据类型、小数位数、32位数据顺序、变量"
                                       "名称、读写、启用安全配置、存储、变量单位、采集周期。";
        // A line with only separators and spaces counts as blank, so this gives the same report as
        // the empty file.
        QTest::newRow("only blank lines")
            << QByteArray("\r\n , \r\n")
            << "第 1 行：表是空的，没有标题行。第一行应为列标题：站"
               "地址、寄存器区、变量地址、数据类型、小数位数、32位数据"
               "顺序、变量名称、读写、启用安全配置、存储、变量单位、采"
               "集周期。";
        QTest::newRow("headings only")
            << QByteArray("变量名称,变量地址\r\n\r\n") << "表中只有标题行，没有变量。";
        // Column B is an unknown word and column C repeats A, and both are reported. The data row
        // below adds no message of its own.
        QTest::newRow("unknown and repeated headings")
            << QByteArray("变量名称,变量名,变量名称\nA,B,C\n")
            << "第 1 行 B 列（变量名）：不认识的列标题“变量名”。列标题应为：站地址、寄存器区、变量"
               "地址、数据类型、小数位数、32位数据顺序、变量名称、读写、启用安全配置、存储、变量单"
               "位"
               "、采集周期。\n"
               "第 1 行 C 列（变量名称）：列标题“变量名称”重复，已在 A 列。";
    }
    void headingRefusals() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, report);
        const tablecsv::ReadResult read = tablecsv::parse(csv);
        // Parsing succeeds even for an empty file; it is importSheet() that insists on headings.
        QVERIFY(read.ok);
        const tablesheet::ImportResult r =
            tablesheet::importSheet(read.sheet, nullptr, VarTable::MaxEditable);
        QVERIFY(r.records.isEmpty());
        QCOMPARE(r.report(), report);
    }

    void leftOutColumnsTakeTheDialogsInitialValues() {
        // Only the name: station 0, 0X, a bit, address 0, read-only, not
        // stored, no unit, period 5. Without a name column every row is "D".
        const auto only = [](const QByteArray& csv) {
            return tablesheet::importSheet(tablecsv::parse(csv).sheet, nullptr, 128);
        };
        const tablesheet::ImportResult named = only("变量名称\nA\n");
        QVERIFY2(named.ok(), qPrintable(named.report()));
        QCOMPARE(fieldsOf(named.records), QStringList{"0|0|0|0|0|0|A|0|0|0||5"});
        // A 3X or 4X area without a data type takes the dialog's first register type.
        const tablesheet::ImportResult area = only("寄存器区,变量地址\n4X,1\n");
        QVERIFY2(area.ok(), qPrintable(area.report()));
        QCOMPARE(fieldsOf(area.records), QStringList{"0|3|1|1|0|0|D|0|0|0||5"});
        // Both rows get the default name "D", so the second one, row 3, is a duplicate. The report
        // has no column letter because the sheet has no name column to point at.
        QCOMPARE(
            only("变量地址\n1\n2\n").report(),
            QStringLiteral("第 3 行（变量名称）：变量名称已经存在（与第 2 行相同），请修改！"));
    }

    void limitCountsTheRows() {
        QString rows;
        for (int i = 0; i < 129; ++i) {
            // One arg() call fills both places marked %1, so address and name share the number and
            // the names V0 to V128 are distinct. Line i becomes row i + 2.
            rows += QStringLiteral("1,4X,%1,有符号16位,0,,V%1,只读,不启用,不存储,,5\n").arg(i);
        }
        // The report names the first row beyond the limit: 128 variables fill rows 2 to 129, so
        // the 129th is in row 130.
        const tablesheet::ImportResult over = importCsv(rows, nullptr, 128);
        QVERIFY(over.records.isEmpty());
        QCOMPARE(over.report(),
                 QStringLiteral("第 130 行：变量太多：最多 128 个变量，表中有 129 个。"));
        // The same rows pass under a higher limit, so the count was their only problem.
        const tablesheet::ImportResult within = importCsv(rows, nullptr, 1000);
        QVERIFY2(within.ok(), qPrintable(within.report(3)));
        QCOMPARE(within.records.size(), 129);
        QCOMPARE(fields(within.records.last()), QStringLiteral("1|3|128|1|0|0|V128|0|0|0||5"));
    }

    void appendChecksAgainstTheList() {
        auto table = tableOf({{1, 3, 1, 1, 0, 0, "T1", 0, 0, 0, "", "5"}});
        // Kept as bytes, to show below that neither a refused import nor appending alters the
        // existing record.
        const QByteArray before = (*table)[0].toByteArray();

        const tablesheet::ImportResult clash =
            importCsv("1,4X,1,有符号16位,0,,T1,只读,不启用,不存储,,5\n", table.get());
        QCOMPARE(clash.report(),
                 QStringLiteral("第 2 行 G 列（变量名称）：变量名称已经存在（列表中已"
                                "有“T1”），请修改！"));
        // Replacing the list, the same name is fine.
        QVERIFY(importCsv("1,4X,1,有符号16位,0,,T1,只读,不启用,不存储,,5\n").ok());

        // Fills slots 1 to 126 behind T1, which leaves one free place under the limit of 128. The
        // names L1 to L126 are set separately because the literal takes only a fixed string.
        table->VarCount = 127;
        for (int i = 1; i < 127; ++i) {
            (*table)[i] = record({1, 3, 1, i, 0, 0, "", 0, 0, 0, "", "5"});
            (*table)[i].setVarName("L" + QByteArray::number(i));
        }
        // 127 existing and 2 new make 129. N1 in row 2 would still fit, so N2 in row 3 is the row
        // named.
        const tablesheet::ImportResult full =
            importCsv("1,4X,1,有符号16位,0,,N1,只读,不启用,不存储,,5\n"
                      "1,4X,2,有符号16位,0,,N2,只读,不启用,不存储,,5\n",
                      table.get());
        QCOMPARE(
            full.report(),
            QStringLiteral("第 3 行：变量太多：最多 128 个变量，列表已有 127 个，表中有 2 个。"));
        // importSheet() only reads the table it is given; count and contents change in
        // applyRecords() alone.
        QCOMPARE(table->VarCount, quint16(127));
        QCOMPARE((*table)[0].toByteArray(), before);

        // Lowering the count is enough to shorten the list: the old records stay in their slots
        // but no longer take part in the checks.
        table->VarCount = 1;
        const tablesheet::ImportResult fits =
            importCsv("1,4X,2,有符号16位,0,,N2,只读,不启用,不存储,,5\n", table.get());
        QVERIFY2(fits.ok(), qPrintable(fits.report()));
        // With true the records go behind the existing ones, here to slot 1, and the count grows
        // from 1 to 2.
        tablesheet::applyRecords(*table, fits.records, true);
        QCOMPARE(table->VarCount, quint16(2));
        QCOMPARE((*table)[0].toByteArray(), before);
        QCOMPARE(fields((*table)[1]), QStringLiteral("1|3|2|1|0|0|N2|0|0|0||5"));
        // Replacing: the new records from slot 0, the old ones past the count stay.
        tablesheet::applyRecords(*table, fits.records, false);
        QCOMPARE(table->VarCount, quint16(1));
        QCOMPARE(fields((*table)[0]), QStringLiteral("1|3|2|1|0|0|N2|0|0|0||5"));
        QCOMPARE(fields((*table)[1]), QStringLiteral("1|3|2|1|0|0|N2|0|0|0||5"));
    }

    void unreadableFiles_data() {
        // The texts come in two forms. One with %1 is the whole message, with the path put in; one
        // without it is only the reason, and unreadableFiles() adds the common opening.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("cut-off workbook")
            << data("damaged-cut.xlsx") << "不是有效的 xlsx（zip）文件。";
        // Refused before anything is opened, in the words of every reader.
        QTest::newRow("missing") << dir.filePath(QStringLiteral("none.csv")) << "文件“%1”不存在。";
        QTest::newRow("a folder") << dir.path() << "“%1”是文件夹，不是文件，无法读取。";
        QTest::newRow("zip without a workbook")
            << data("no-workbook.xlsx") << "不是有效的 Excel 工作簿（缺少 xl/workbook.xml）。";
        QTest::newRow("sheet XML cut short")
            << data("bad-sheet-xml.xlsx")
            << "不是有效的 Excel 工作簿（xl/worksheets/sheet1.xml 的第 1 行不是完整的 XML）。";
        // Cells belong to the row around them: the inner row's cells would come
        // in as a variable of row 0, the stray cell's name would fill row 2's.
        QTest::newRow("a row inside a row")
            << data("row-in-row.xlsx") << "不是有效的 Excel 工作簿（第 2 行中套着另一行）。";
        QTest::newRow("a cell between two rows")
            << data("cell-between-rows.xlsx")
            << "不是有效的 Excel 工作簿（第 1 行之后有不属于任何行的单元格）。";
        QTest::newRow("an old .xls") << data("old.xls")
                                     << "这是旧版 Excel 的 .xls 格式，请在 Excel 中另存为 .xlsx 或 "
                                        ".csv 后再导入。";
    }
    void unreadableFiles() {
        QFETCH(QString, file);
        QFETCH(QString, error);
        const tablecsv::ReadResult read = tablefile::read(file);
        QVERIFY(!read.ok);
        // A refused file hands out no partial sheet, not even the rows read before the damage.
        QVERIFY(read.sheet.isEmpty());
        // The two-argument arg() replaces both markers in one pass, so a path that happens to
        // contain "%2" is not filled in a second time.
        QCOMPARE(read.error, error.contains(QStringLiteral("%1"))
                                 ? error.arg(file)
                                 : QStringLiteral("无法导入变量表“%1”：%2").arg(file, error));
    }

    void failedWriteLeavesTheOldFile_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("csv") << "csv";
    }
    void failedWriteLeavesTheOldFile() {
        QFETCH(QString, suffix);
        const auto table = everyKind();
        // The parent folders do not exist, so the write must fail, and it must not create them or
        // the file.
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/t.") + suffix);
        const tablefile::WriteResult w = tablefile::write(missing, *table);
        QVERIFY(!w.ok);
        // Only the opening and the path are compared; what follows is the reason, which this test
        // does not fix.
        QVERIFY2(w.error.startsWith(QStringLiteral("无法导出变量表：\n") + missing),
                 qPrintable(w.error));
        QVERIFY(!QFileInfo::exists(missing));

        // Over an existing file: replaced whole, no temporary file left beside it.
        QTemporaryDir here;
        const QString target = here.filePath(QStringLiteral("t.") + suffix);
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        // Closed before the export, so the old text is on disk and no open handle stands in the
        // way of replacing the file.
        old.close();
        QVERIFY(tablefile::write(target, *table).ok);
        // Hidden files are listed too, so that a leftover temporary file with a dot name would be
        // noticed.
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"t." + suffix});
        QVERIFY(tablefile::read(target).ok);

        // The folder is writable here, so the suffix is the only reason left for the refusal.
        const tablefile::WriteResult other = tablefile::write(here.filePath("t.txt"), *table);
        QVERIFY(!other.ok);
        QVERIFY(other.error.endsWith(QStringLiteral("原因：只能导出为 .xlsx 或 .csv 文件。")));
    }

    // Damaged sheets, whatever the damage, end in a sheet or an error: the
    // parts of the hand-made workbook and a CSV text, cut and overwritten at
    // random places (a fixed seed, so a failure repeats).
    void damagedInputNeverBreaksTheReader() {
        QRandomGenerator random(17);
        // Works on its own copy, so the original bytes stay whole for the next round. Applies one
        // to four edits.
        const auto mutate = [&](QByteArray bytes) {
            const int edits = 1 + int(random.bounded(4));
            // A cut at position 0 leaves nothing, and the edits below need an existing byte to aim
            // at, so the loop ends early.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = int(random.bounded(int(bytes.size())));
                switch (random.bounded(3)) {
                case 0:
                    bytes.truncate(at);
                    break;
                case 1:
                    bytes[at] = char(random.bounded(256));
                    break;
                default:
                    // A cell at the last column and row a sheet can have, with a shared string
                    // index of 99999 and the start of an escape that breaks off. It tries
                    // position, index and escape handling at once; in the CSV text it is merely
                    // odd characters.
                    bytes.insert(at, "<c r=\"XFD1048576\" t=\"s\"><v>99999</v></c>_x00");
                    break;
                }
            }
            return bytes;
        };
        const QString source = data("foreign-xlsx");
        const QStringList parts = {"[Content_Types].xml",     "_rels/.rels",
                                   "xl/workbook.xml",         "xl/_rels/workbook.xml.rels",
                                   "xl/strings.xml",          "xl/worksheets/sheet1.xml",
                                   "xl/worksheets/sheet2.xml"};
        // Read once and kept whole, so that each round damages a fresh copy and the damage does
        // not add up.
        QMap<QString, QByteArray> original;
        for (const QString& part : parts) {
            QFile f(source + QLatin1Char('/') + part);
            QVERIFY(f.open(QIODevice::ReadOnly));
            original[part] = f.readAll();
        }
        const QString path = dir.filePath(QStringLiteral("mutated.xlsx"));
        int readable = 0;
        int refused = 0;
        for (int round = 0; round < 150; ++round) {
            // Only one part is damaged per round. The zip itself and the other parts are sound, so
            // the damage gets as far as the code that reads this part.
            const QString victim = parts[int(random.bounded(int(parts.size())))];
            int error = 0;
            // The same path is used in all rounds; truncating drops the archive of the round
            // before.
            zip_t* archive =
                zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            QVERIFY(archive);
            QList<QByteArray> keep; // the buffers must live until the archive is closed
            for (const QString& part : parts) {
                keep.append(part == victim ? mutate(original[part]) : original[part]);
                // The final 0 tells libzip not to free the buffer, which belongs to the byte
                // array. libzip reads it only in zip_close(). The list may move its arrays while
                // it grows, but their data stays where it is, so the pointers remain valid.
                zip_source_t* src = zip_source_buffer(archive, keep.last().constData(),
                                                      zip_uint64_t(keep.last().size()), 0);
                QVERIFY(zip_file_add(archive, part.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >=
                        0);
            }
            QCOMPARE(zip_close(archive), 0);
            const tablecsv::ReadResult read = tablefile::read(path);
            // The promise under test: a sheet, or a refusal that says why. Silent failure is not
            // allowed.
            QVERIFY(read.ok || !read.error.isEmpty());
            ++(read.ok ? readable : refused);
            // The result is not looked at; what counts is that the import returns for whatever
            // sheet came out of the damage. After a refusal this is an empty sheet.
            tablesheet::importSheet(read.sheet, nullptr, VarTable::Slots);

            const tablecsv::ReadResult csv =
                tablecsv::parse(mutate(readAllOf(data("bom-comma.csv"))));
            QVERIFY(csv.ok || !csv.error.isEmpty());
            tablesheet::importSheet(csv.sheet, nullptr, VarTable::Slots);
        }
        // The damage reached past the zip layer both ways.
        QVERIFY2(readable > 10 && refused > 10,
                 qPrintable(QStringLiteral("%1 read, %2 refused").arg(readable).arg(refused)));
    }

    // The name test of every row compares the fields in place; it must keep
    // reading a field up to its terminator, or all 20 bytes when it has none.
    void nameTestReadsFieldsToTheirTerminator() {
        VarTable t;
        t[0].setVarName("ABCDE");
        t[0].setVarName("AB"); // "CDE" stays behind the terminator
        // Fills the whole field with the letters a to t, which leaves no room for a terminator.
        for (int i = 0; i < VarRecord::SizeVarName; ++i) {
            t[1].bytes[size_t(VarRecord::OffVarName + i)] = quint8('a' + i);
        }
        t.VarCount = 2;
        QCOMPARE(t.findName("AB"), 0);
        // The second argument is a slot to pass over, which lets a variable keep its own name when
        // it is edited.
        QCOMPARE(t.findName("AB", 0), -1);
        QCOMPARE(t.findName("ABCDE"), -1);
        QCOMPARE(t.findName("abcdefghijklmnopqrst"), 1);
        // Nineteen of the twenty letters: a name that is only the beginning of the field is no
        // match.
        QCOMPARE(t.findName("abcdefghijklmnopqrs"), -1);
        // Three bytes with a zero at the end are not the two-byte name, although the field holds
        // the same bytes. The length of the sought name counts too.
        QCOMPARE(t.findName(QByteArray("AB\0", 3)), -1);
        QCOMPARE(t.findName(""), -1);
        // Slot 1 still holds its name but is now past the count, so the search must not reach it.
        t.VarCount = 1;
        QCOMPARE(t.findName("abcdefghijklmnopqrst"), -1);
    }

private:
    // Removes itself with its contents when the test object is destroyed at the end of main().
    QTemporaryDir dir;
};

int main(int argc, char* argv[]) {
    // Set before anything can ask for a standard path, so that the run uses Qt's test locations
    // and not the settings and data of the user.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    TestTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_table.moc"
