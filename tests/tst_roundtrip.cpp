// What goes out comes back as it was: texts through the table sheet (.xlsx and
// .csv), a project through show and pack, and the values that cannot come back
// refused or named instead of changed without a word.

#include "TestMode.h"

#include "CliRun.h"
#include "TestSettingsFile.h"
#include "model/Defaults.h"
#include "model/DeviceSettings.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"
#include "project/TableCsv.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"
#include "project/TableXlsx.h"
#include "text/GbkText.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <zip.h>

namespace {

// A 16-bit variable T1 with the given unit and period.
std::unique_ptr<VarTable> oneVariable(const QString& unit, const QString& period) {
    // RegType 3 and DataType 1 make it a signed 16-bit variable in area 4X, and PlcAddr 1 is the
    // station address: csvGuardsFormulas sees these as "1,4X" and "有符号16位". The variable address
    // is left as a new table has it, and the same row shows it as 0.
    auto table = std::make_unique<VarTable>();
    VarRecord& r = (*table)[0];
    r.setPlcAddr(1);
    r.setRegType(3);
    r.setDataType(1);
    r.setVarName("T1");
    // The setter takes bytes and not a QString, so the text is turned into GBK here. The record
    // then holds what a project file would hold, and unitText() must decode it again before a
    // comparison.
    r.setUnit(gbk::encode(unit));
    r.setPeriod(gbk::encode(period));
    // Filling a slot does not count it. A caller that adds a second record has to raise VarCount
    // itself, as csvGuardsFormulas does.
    table->VarCount = 1;
    return table;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, so a comparison with expected bytes fails
    // at the caller instead of here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// U+D800 is the first high surrogate. On its own it is no character, but a QString can hold it, so
// code that takes any QString has to deal with it. It is built from its number because it cannot
// be typed as text.
const QString Surrogate = QString(QChar(char16_t(0xD800)));

} // namespace

// Qt Test runs the private slots in the order they are declared and calls each slot once per row
// of the function of the same name with _data. The slots share only the temporary folder. Each
// test builds its own table and settings and sends them through one pair of functions: write and
// read, toBytes and fromBytes, or toJsonText and fromJsonText. It then compares the result with
// the input, or the message with the exact expected text, so rewording a message means changing it
// here too.
class TestRoundTrip : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. If the folder could not be made, the failure here stops
    // the whole run, so the tests need not check it again.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Texts that a sheet format could take for something else come back from
    // the file exactly as they went in.
    void trickyTexts_data() {
        // The column names and types must match the QFETCH lines of the test function, and the
        // columns must exist before the first row is added.
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        // "_x0041_" is how .xlsx spells the character with code 0x41, so written as it stands it
        // would come back as "A". "_x005F_" spells the underscore itself and "_x000D_" a carriage
        // return. The capital X, the outer blanks, the formula starts and the leading apostrophes
        // are the near misses. The longest texts, such as "@SUM(A1)", have exactly 8 characters
        // and so fill the 8 bytes allowed.
        const char* texts[] = {"_x0041_", "_x005F_",  "_x000D_", "_X0041_", " m ",
                               "=1+1",    "@SUM(A1)", "-2",      "+1",      "'=x",
                               "'abc",    "''",       "a_x0041_"};
        for (const char* suffix : {"xlsx", "csv"}) {
            for (const char* text : texts) {
                // The row name joins both values, as in "csv =1+1", so that a failure shows the
                // format and the text at once.
                QTest::addRow("%s %s", suffix, text)
                    << QString::fromLatin1(suffix) << QString::fromLatin1(text);
            }
        }
    }
    void trickyTexts() {
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        // The unit and the period hold any text of up to 8 bytes.
        const auto table = oneVariable(text, text);
        // write gets only the path and the table, so the suffix is what selects the format. Rows
        // of one format reuse the same file name, which means that each write also has to replace
        // the former content.
        const QString path = dir.filePath(QStringLiteral("tricky.") + suffix);
        const tablefile::WriteResult w = tablefile::write(path, *table);
        QVERIFY2(w.ok, qPrintable(w.error));
        const tablecsv::ReadResult read = tablefile::read(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        // Reading gives no more than a sheet of text cells; importSheet turns the cells into
        // records. Both steps have to leave the text alone for the comparisons below to hold.
        const tablesheet::ImportResult imported =
            tablesheet::importSheet(read.sheet, nullptr, VarTable::Slots);
        QVERIFY2(imported.ok(), qPrintable(imported.report()));
        QCOMPARE(imported.records.size(), 1);
        QCOMPARE(imported.records[0].unitText(), text);
        QCOMPARE(imported.records[0].periodText(), text);
    }

    // Our .csv never starts a cell with a character a spreadsheet would run;
    // the guarding apostrophe is the only thing added.
    void csvGuardsFormulas() {
        // The four guarded first characters are spread over two records: "=" and "-" in the first,
        // "@" and "+" in the second, which starts as a copy and then gets its own name, unit and
        // period.
        auto table = oneVariable(QStringLiteral("=1+1"), QStringLiteral("-2"));
        (*table)[1] = (*table)[0];
        (*table)[1].setVarName("T2");
        (*table)[1].setUnit("@SUM(A1)");
        (*table)[1].setPeriod("+1");
        table->VarCount = 2;
        const QString path = dir.filePath(QStringLiteral("guard.csv"));
        QVERIFY(tablefile::write(path, *table).ok);
        const QByteArray bytes = readAll(path);
        // The whole file is compared, so this also fixes the UTF-8 byte order mark, the column
        // order and the CRLF line ends. The cell for the 32-bit word order stays empty, as both
        // variables have 16 bits.
        QCOMPARE(bytes,
                 QByteArray("\xEF\xBB\xBF"
                            "站地址,寄存器区,变量地址,数据类型,小数位数,32位数据顺序,变量名称,读写,"
                            "启用安全配置,存储,变量单位,采集周期\r\n"
                            "1,4X,0,有符号16位,0,,T1,只读,不启用,不存储,'=1+1,'-2\r\n"
                            "1,4X,0,有符号16位,0,,T2,只读,不启用,不存储,'@SUM(A1),'+1\r\n"));
    }

    // Reading takes off exactly the guarding apostrophe and nothing else.
    void csvApostrophe_data() {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QString>("text");
        QTest::newRow("guarded formula") << QByteArray("'=1+1") << QStringLiteral("=1+1");
        QTest::newRow("guarded minus") << QByteArray("'-2") << QStringLiteral("-2");
        // The CSV quotes come off first and the guard is looked for in what is left: "'@A" in
        // quotes becomes '@A and then @A.
        QTest::newRow("quoted guard") << QByteArray("\"'@A\"") << QStringLiteral("@A");
        // An apostrophe can itself be guarded. Just one is taken off, so ''x gives 'x and not x.
        QTest::newRow("guarded apostrophe") << QByteArray("''x") << QStringLiteral("'x");
        // A digit is not a character that needs a guard, so this apostrophe belongs to the text.
        // Taking it off would change a cell that someone typed to keep its zeros.
        QTest::newRow("leading zeros kept") << QByteArray("'0001") << QStringLiteral("'0001");
        // With nothing behind it, the apostrophe guards nothing and stays.
        QTest::newRow("apostrophe alone") << QByteArray("'") << QStringLiteral("'");
        QTest::newRow("inner apostrophe") << QByteArray("a'=") << QStringLiteral("a'=");
    }
    void csvApostrophe() {
        QFETCH(QByteArray, cell);
        QFETCH(QString, text);
        // The first line serves as a header, so the cell under test is in row index 1. The "x"
        // behind it shows that the cell ended at its comma.
        const tablecsv::ReadResult r = tablecsv::parse("a,b\n" + cell + ",x\n");
        QVERIFY(r.ok);
        // The line end after the last row must not add an empty third row.
        QCOMPARE(r.sheet.size(), 2);
        QCOMPARE(r.sheet[1].cells, (QStringList{text, QStringLiteral("x")}));
    }

    // An OpenDocument sheet (LibreOffice's own format) is named as such.
    void openDocumentRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withMimetype");
        QTest::newRow(".ods") << "sheet.ods" << true;
        // The content has to give the format away here, since the name claims .xlsx.
        QTest::newRow(".ods named .xlsx") << "sheet.xlsx" << true;
        // Without the mimetype entry only the file name and content.xml are left to tell by.
        QTest::newRow("no mimetype entry") << "bare.ods" << false;
    }
    void openDocumentRefused() {
        QFETCH(QString, name);
        QFETCH(bool, withMimetype);
        const QString path = dir.filePath(name);
        int error = 0;
        zip_t* archive =
            zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        QVERIFY(archive);
        // libzip is told with the final 0 of zip_source_buffer not to free these buffers, and it
        // reads them as late as zip_close. They must therefore live until then. The length is
        // sizeof minus 1 to keep the ending zero byte out of the entry.
        static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
        static const char content[] = "<?xml version=\"1.0\"?><office:document-content/>";
        if (withMimetype) {
            zip_source_t* m = zip_source_buffer(archive, mimetype, sizeof mimetype - 1, 0);
            // On success the archive takes over the source, so the test does not free it. The
            // result is the index of the entry, or -1 on failure.
            QVERIFY(zip_file_add(archive, "mimetype", m, 0) >= 0);
        }
        zip_source_t* c = zip_source_buffer(archive, content, sizeof content - 1, 0);
        QVERIFY(zip_file_add(archive, "content.xml", c, 0) >= 0);
        // zip_close is what writes the file, so it must succeed before the path is read below.
        QCOMPARE(zip_close(archive), 0);

        const tablecsv::ReadResult r = tablefile::read(path);
        QVERIFY(!r.ok);
        // The message shows the path with the separators of the platform, so the expected text
        // converts it in the same way.
        QCOMPARE(r.error, QStringLiteral("无法导入变量表“%1”：这是 OpenDocument 表格（如 .ods），"
                                         "本程序不读取这种格式，请另存为 .xlsx 或 .csv 后再导入。")
                              .arg(QDir::toNativeSeparators(path)));
    }

    // A word order is only for the 32-bit types, as decimals are not for bits.
    void wordOrderOnlyFor32Bit_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("problem"); // empty: accepted
        // The message gives the position as a spreadsheet user sees it: row 2 is the row number
        // stored in the sheet, and C is the third column, where the word order stands.
        QTest::newRow("16-bit CDAB")
            << "4X"
            << "有符号16位"
            << "CDAB"
            << "第 2 行 C 列（32位数据顺序）：16 位变量没有 32 位数据顺序，请留空。";
        QTest::newRow("16-bit low first words")
            << "3X"
            << "无符号16位"
            << "前低后高"
            << "第 2 行 C 列（32位数据顺序）：16 位变量没有 32 位数据顺序，请留空。";
        // ABCD is refused like the other orders: for a 16-bit variable the cell has to be empty,
        // whatever order it names.
        QTest::newRow("16-bit high first")
            << "4X"
            << "有符号16位"
            << "ABCD"
            << "第 2 行 C 列（32位数据顺序）：16 位变量没有 32 位数据顺序，请留空。";
        QTest::newRow("bit") << "0X"
                             << "位变量"
                             << "ABCD"
                             << "第 2 行 C 列（32位数据顺序）：位变量没有 32 位数据顺序，请留空。";
        // The word NULL counts as an empty cell, so it is accepted where a real order is not.
        QTest::newRow("16-bit NULL") << "4X"
                                     << "有符号16位"
                                     << "NULL" << QString();
        QTest::newRow("16-bit empty") << "4X"
                                      << "有符号16位" << QString() << QString();
        QTest::newRow("32-bit CDAB") << "4X"
                                     << "有符号32位"
                                     << "CDAB" << QString();
    }
    void wordOrderOnlyFor32Bit() {
        QFETCH(QString, area);
        QFETCH(QString, type);
        QFETCH(QString, order);
        QFETCH(QString, problem);
        // The sheet is made by hand, with each row's number in front of its cells. It has four
        // columns in an order of its own, so columns are found by their heading, and those left
        // out here are no error.
        const tablesheet::Sheet sheet = {
            {1,
             {QStringLiteral("寄存器区"), QStringLiteral("数据类型"),
              QStringLiteral("32位数据顺序"), QStringLiteral("变量名称")}},
            {2, {area, type, order, QStringLiteral("W1")}},
        };
        const tablesheet::ImportResult r = tablesheet::importSheet(sheet, nullptr, 128);
        // report() is empty when nothing was wrong, so one comparison serves both the accepted and
        // the refused rows. A refused row must leave no record behind.
        QCOMPARE(r.report(), problem);
        QCOMPARE(r.records.size(), problem.isEmpty() ? 1 : 0);
    }

    // show -> pack gives the same bytes for what the JSON can carry: a
    // RegEnableTCP byte other than 0 and 1, and texts that fill their field.
    void showPackSameBytes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("inJson");
        QTest::addColumn<QStringList>("packWarnings");
        DeviceSettings withTcp;
        withTcp.Protocol = ProtocolTCP;
        withTcp.TcpBlock[tcp::OffRegEnableTCP] = 2;
        auto empty = std::make_unique<VarTable>();
        // toBytes is evaluated here and the row keeps the result, so changing withTcp for the next
        // row does not touch this one.
        QTest::newRow("RegEnableTCP 2") << project::toBytes(withTcp, *empty)
                                        << QByteArray("\"RegEnableTCP\": 2,") << QStringList();
        // A byte of 0xFF reads as -1 where char is signed. The JSON must show 255, and pack must
        // bring back the same byte.
        withTcp.TcpBlock[tcp::OffRegEnableTCP] = char(255);
        QTest::newRow("RegEnableTCP 255") << project::toBytes(withTcp, *empty)
                                          << QByteArray("\"RegEnableTCP\": 255,") << QStringList();

        DeviceSettings withMqtt;
        // Ten bytes replace ten, so the block keeps its length and the field has no room for a
        // terminating zero.
        withMqtt.MqttBlock.replace(mqtt::PortMQTT.offset, 10, "1234567890");
        auto full = std::make_unique<VarTable>();
        VarRecord& r = (*full)[0];
        r.setRegType(3);
        r.setDataType(1);
        // The bytes are copied straight into the record so that the text fills its field to the
        // last byte. The name has 20 letters, twice what the variable dialog accepts, which is why
        // it earns two warnings below.
        std::memcpy(r.bytes.data() + VarRecord::OffVarName, "ABCDEFGHIJKLMNOPQRST", 20);
        std::memcpy(r.bytes.data() + VarRecord::OffPeriod, "1234567890", 10);
        full->VarCount = 1;
        // The warnings are compared as a list, so their order counts: the settings come before the
        // variables, and within a variable VarName comes before Period. They are warnings only,
        // and the bytes must still come back unchanged.
        QTest::newRow("full fields")
            << project::toBytes(withMqtt, *full) << QByteArray("\"Period\": \"1234567890\"")
            << QStringList{
                   "“MqttBlock.PortMQTT”占满了整个字段（10 字节），没有结束符；窗口不能输入这么长的"
                   "文字，已原样写入。",
                   "“Variables[0].VarName”“ABCDEFGHIJKLMNOPQRST”不是变量对话框能接受的名称（1 到 "
                   "10 "
                   "个英文字母或数字）。",
                   "“Variables[0].VarName”占满了整个字段（20 字节），没有结束符；窗口不能输入这么长"
                   "的文字，已原样写入。",
                   "“Variables[0].Period”占满了整个字段（10 "
                   "字节），没有结束符；窗口不能输入这么长的"
                   "文字，已原样写入。"};
    }
    void showPackSameBytes() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, inJson);
        QFETCH(QStringList, packWarnings);
        DeviceSettings s;
        auto table = std::make_unique<VarTable>();
        QVERIFY(project::fromBytes(file, QString(), s, *table).ok);
        const QByteArray json = projectjson::toJsonText(s, *table, true);
        QVERIFY2(json.contains(inJson), json.constData());
        // Nothing may be reported as lost here, as the byte comparison at the end would contradict
        // it.
        QCOMPARE(projectjson::lossNotes(s, *table), QStringList());

        // Packing goes into fresh objects, so whatever equals the file afterwards can only have
        // come through the JSON.
        DeviceSettings packed;
        auto packedTable = std::make_unique<VarTable>();
        const projectjson::ParseResult back = projectjson::fromJsonText(json, packed, *packedTable);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.warnings, packWarnings);
        QCOMPARE(project::toBytes(packed, *packedTable), file);
    }

    // What the JSON cannot carry is named on standard error by show.
    void showNamesLosses_data() {
        QTest::addColumn<int>("offset"); // in the record
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("notes");
        // 0x81 opens a two-byte GBK character, but a zero byte follows, so no character results
        // and U+FFFD is shown. The length 3 is given because the bytes contain a zero.
        QTest::newRow("not GBK") << VarRecord::OffUnit << QByteArray("a\x81\0", 3)
                                 << QStringList{
                                        "“Variables[0].Unit”含有不是 GBK 编码的字节（显示为 "
                                        "\uFFFD），pack 无法写回原来的字节。"};
        // The text ends at the zero byte, so the unit reads as "m" and the three bytes of "old"
        // are what the JSON leaves out.
        QTest::newRow("tail behind terminator")
            << VarRecord::OffUnit << QByteArray("m\0old", 6)
            << QStringList{"“Variables[0].Unit”的结束符后面还有字节（较长旧文字的残留），JSON "
                           "中没有它们，pack 写回时为零。"};
        // 0xC0 sets the two top bits of the second byte of the packed word. The next row sets bit
        // 5 of the decimals byte and expects the same note, which names the variable and no field.
        QTest::newRow("reserved bits of the word")
            << VarRecord::OffPacked + 1 << QByteArray("\xC0", 1)
            << QStringList{"“Variables[0]”的保留位不为零，JSON 中没有它们，pack 写回时为零。"};
        QTest::newRow("reserved bits of the byte")
            << VarRecord::OffDecimal << QByteArray("\x20", 1)
            << QStringList{"“Variables[0]”的保留位不为零，JSON 中没有它们，pack 写回时为零。"};
    }
    void showNamesLosses() {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, notes);
        auto table = oneVariable(QStringLiteral("m"), QStringLiteral("5"));
        // The bytes go in behind the setters' back, over the valid record made above, and only as
        // many as the row gives.
        std::memcpy((*table)[0].bytes.data() + offset, bytes.constData(), size_t(bytes.size()));
        const DeviceSettings s;
        QCOMPARE(projectjson::lossNotes(s, *table), notes);

        // Through the program: the JSON on standard output, the note on standard error.
        const QString path = dir.filePath(QStringLiteral("loss.rorizo2"));
        QVERIFY(WriteProjectFile(path, s, *table).ok);
        const Run r = cli({QStringLiteral("show"), path});
        // A loss does not make show fail: the exit code stays 0 and the note goes to standard
        // error.
        QCOMPARE(r.code, 0);
        // Each note gets its own prefix and its own line. Two notes A and B would read "注意：A", a
        // line end, "注意：B", a line end.
        QCOMPARE(r.err, QStringLiteral("注意：") + notes.join(QStringLiteral("\n注意：")) +
                            QLatin1Char('\n'));
    }

    // A lone high surrogate at the end of a text is half a character: refused
    // wherever the text comes from, as one in the middle is.
    void loneSurrogate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("at the end") << QStringLiteral("AB") + Surrogate << false;
        QTest::newRow("in the middle")
            << QStringLiteral("A") + Surrogate + QStringLiteral("B") << false;
        QTest::newRow("alone") << Surrogate << false;
        QTest::newRow("low alone") << QString(QChar(char16_t(0xDC00))) << false;
        // A Chinese character follows the high surrogate, but it is no low surrogate, so the two
        // do not form a pair.
        QTest::newRow("Chinese at the end")
            << QStringLiteral("AB") + Surrogate + QStringLiteral("中") << false;
        QTest::newRow("Chinese") << QStringLiteral("米/秒") << true;
    }
    void loneSurrogate() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(gbk::canEncode(text), ok);
        // byteLength answers with a negative number for a text that cannot be encoded, and must
        // agree with canEncode. For "米/秒" it has 2 + 1 + 2 = 5 bytes to count.
        QCOMPARE(gbk::byteLength(text) >= 0, ok);
    }

    void loneSurrogateInJson() {
        DeviceSettings s;
        auto table = std::make_unique<VarTable>();
        const projectjson::ParseResult r = projectjson::fromJsonText(
            R"({ "Variables": [ { "RegType": 3, "VarName": "T1", "Unit": "AB\ud800" } ] })", s,
            *table);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("“Variables[0].Unit”含有 GBK 编码无法表示的字符。"));
    }

    // The reader turns "_xD800_" into the surrogate; the import refuses it.
    void loneSurrogateInSheet() {
        QCOMPARE(tablexlsx::unescape(QStringLiteral("AB_xD800_")),
                 QStringLiteral("AB") + Surrogate);
        const tablesheet::Sheet sheet = {
            {1, {QStringLiteral("变量名称"), QStringLiteral("变量单位")}},
            {2, {QStringLiteral("T1"), tablexlsx::unescape(QStringLiteral("AB_xD800_"))}},
        };
        const tablesheet::ImportResult r = tablesheet::importSheet(sheet, nullptr, 128);
        QCOMPARE(r.report(),
                 QStringLiteral("第 2 行 B 列（变量单位）：含有 GBK 编码无法表示的字符。"));
    }

    void loneSurrogateInSettingsFile() {
        // The doubled backslash puts \xd800 into the file, the escape that an INI file uses for a
        // character by its code.
        testsettings::writeSettingsFile("[Defaults]\nUserMQTT=\"ab\\xd800\"\n");
        // The bad value is dropped as a whole and the built-in "user" applies, not the valid
        // beginning "ab". The setting must also be listed with its reason, so that the fallback is
        // not silent.
        QCOMPARE(initialSettingText(SettingText::UserMQTT), QStringLiteral("user"));
        const QList<IgnoredSetting> ignored = ignoredInitialSettings();
        QCOMPARE(ignored.size(), 1);
        QCOMPARE(ignored[0].key, QStringLiteral("Defaults/UserMQTT"));
        QCOMPARE(ignored[0].reason, QStringLiteral("含有 GBK 编码无法表示的字符。"));
        // Removed so that a later test does not start from the bad value.
        QFile::remove(testsettings::settingsFilePath());
    }

    // A JSON text that does not parse is refused in Chinese, with the line.
    void jsonErrorsInChinese_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("unterminated text")
            << QByteArray("{\n \"Protocol\": \"x\n}")
            << QStringLiteral("JSON 格式错误（第 3 行附近）：文字没有结束（缺少右双引号）。");
        // After the value 0 the parser accepts a comma or a closing brace. It finds neither, so
        // the message speaks of an unclosed object and not of a comma.
        QTest::newRow("missing comma")
            << QByteArray("{ \"Protocol\": 0 \"UartWord\": 1 }")
            << QStringLiteral("JSON 格式错误（第 1 行附近）：对象没有结束（缺少“}”）。");
        QTest::newRow("bare word")
            << QByteArray("{ \"Protocol\": zero }")
            << QStringLiteral(
                   "JSON 格式错误（第 1 行附近）：不是有效的数字或值（文字要加双引号）。");
    }
    void jsonErrorsInChinese() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        DeviceSettings s;
        auto table = std::make_unique<VarTable>();
        const projectjson::ParseResult r = projectjson::fromJsonText(text, s, *table);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
    }

private:
    // Deletes the folder and the files in it when the test object goes.
    QTemporaryDir dir;
};

// Makes a QCoreApplication, so no display is needed. The .moc file has to be included below
// because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
