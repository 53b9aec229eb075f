// The identity ledger's parts without a process around them: the import check
// as a pure function (every refusal of a list written by hand, no password
// and no control character shown in one), the address
// (libpq's parameters, a socket folder, no password), a first import racing
// another, a claim looked at by a clock eleven minutes ahead, the report's
// scratch file holding secrets, and the identity a port shows from one unit
// to the next.

#include "FakeUnit.h"
#include "TestMode.h"
#include "device/UnitDriver.h"
#include "export/XlsxWriter.h"
#include "ledger/ImportCheck.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerAddress.h"
#include "ledger/LedgerDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace ledger;

namespace {

// Qt Test cases call the ledger code directly, without starting the program. A slot ending in
// _data fills a table, and the slot of the same name runs once per row of it. The import tests
// turn literal rows into a sheet, check it and read the plan's problems as one text. The ledger
// tests open the same file in a temporary folder through several handles, which stand for programs
// running at once. The port test drives RunUnit over a fake link, and the file test collects
// permissions through hooks while a report is being written.
tablesheet::Sheet sheetOf(const QList<QStringList>& rows) {
    tablesheet::Sheet sheet;
    int number = 1;
    for (const QStringList& cells : rows) {
        // Rows count from 1 and the heading is row 1, so the first identity is row 2. The row
        // numbers in the expected messages depend on this.
        sheet.append({number++, cells});
    }
    return sheet;
}

// Joins the problems in the plan's own order, one per line with no newline at the end. A test that
// compares the whole text therefore also fixes the order and number of the problems.
QString problemsText(const ImportPlan& plan) {
    QStringList lines;
    for (const tablesheet::Problem& p : plan.problems) {
        lines << p.text();
    }
    return lines.join(QLatin1Char('\n'));
}

// Keeps only the nine permission bits. A path that cannot be read gives 0, so a missing file fails
// a comparison with 0600 instead of passing unnoticed.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Lies at file scope so that hook lambdas without captures can append to it. It outlives a test
// row, so it must be cleared before the hooks are set.
QList<unsigned> stagedModes;

} // namespace

// A failed QVERIFY or QCOMPARE returns from the slot at once. Anything that must be undone has to
// be undone before the first check that can fail.
class TestLedgerCore : public QObject {
    Q_OBJECT
private slots:
    // Lists written by hand: each refusal names the row, the column and why.
    void importRefusals_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        // Only a part of the message: importRefusals searches for it, so a row may give just the
        // beginning, and further problems in the same list do not fail it.
        QTest::addColumn<QString>("expected");
        const QString longValue(100000, QLatin1Char('x'));
        // The first column is the key. Both headings are known names, so the order of the columns
        // alone is the reason for this refusal.
        QTest::newRow("password as the key column")
            << QList<QStringList>{{"PswZTY", "DeviceIDZTY"}, {"pw-1", "ID-1"}}
            << QStringLiteral("第 1 行 A 列（PswZTY）：密码列不能作为身份的键");
        // The short and the qualified name mean one field. The refusal stands at the later column,
        // C, and points back to B, where the field appeared first.
        QTest::newRow("one field under two spellings")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY", "ZtyBlock.PswZTY"}, {"ID-1", "a", "b"}}
            << QStringLiteral("第 1 行 C 列（ZtyBlock.PswZTY）：“ZtyBlock.PswZTY”与 B 列“PswZTY”是"
                              "同一项：一项只能有一列。");
        // A key with a blank at its end is refused, not trimmed, and the message quotes it with
        // the blank so that the user can see it.
        QTest::newRow("trailing blank in a key")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {"TS-1 ", "a"}}
            << QStringLiteral("第 2 行 A 列（DeviceIDZTY）：身份的键“TS-1 ”前后有空格：请去掉。");
        QTest::newRow("leading blank in a key")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {" TS-1", "a"}}
            << QStringLiteral("第 2 行 A 列（DeviceIDZTY）：身份的键“ TS-1”前后有空格：请去掉。");
        // The literal is split because a hex escape takes every hex digit that follows: "\x011"
        // would be one escape. The key is TS, the control character 0x01, then the digit 1, and
        // the message shows it as TS\x011.
        QTest::newRow("control character in a key")
            << QList<QStringList>{{"ClientIDMQTT", "PswMQTT"},
                                  {"TS\x01"
                                   "1",
                                   "a"}}
            << QStringLiteral("第 2 行 A 列（ClientIDMQTT）：身份的键“TS\\x011”中有控制字符");
        // Each heading is valid by itself and only the pair is wrong, so the message names row 1
        // without a column.
        QTest::newRow("two protocols")
            << QList<QStringList>{{"DeviceIDZTY", "ClientIDMQTT"}, {"ID-1", "C-1"}}
            << QStringLiteral("第 1 行：列属于不同的协议（DeviceIDZTY 属于 ZtyBlock，ClientIDMQTT "
                              "属于 MqttBlock）：一个清单只能有一种协议的参数。");
        // The upper side of the length limit: 100 one-byte characters are one too many.
        // importAccepts99Bytes holds the other side, so a limit shifted by one fails one of the
        // two tests.
        QTest::newRow("100 bytes in a 100-byte field")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"},
                                  {"ID-1", QString(100, QLatin1Char('p'))}}
            << QStringLiteral("第 2 行 B 列（PswZTY）：“PswZTY”：太长：最多 99 字节（一个汉字占 2 "
                              "字节），现有 100 字节。");
        // The echo keeps the first 32 characters and states the full count, 100000, so the user
        // can find the cell without the message growing with it.
        QTest::newRow("a 100,000-character value is cut")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {longValue, "p"}}
            << QStringLiteral(
                   "第 2 行 A 列（DeviceIDZTY）：“DeviceIDZTY=%1…（共 100000 个字符）”：太长")
                   .arg(QString(32, QLatin1Char('x')));
        // The comma makes the password unacceptable. Only the place is expected here; this row is
        // the one meant for the check in importRefusals that no wording about a cancelled download
        // appears.
        QTest::newRow("a list's fault is not a cancelled download")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {"ID-1", "a,b"}}
            << QStringLiteral("第 2 行 B 列（PswZTY）：");
    }
    void importRefusals() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, expected);
        const ImportPlan plan = checkImport(sheetOf(rows), {}, {});
        QVERIFY(!plan.ok());
        // A refused list yields no identities, not even from its good rows, so a caller cannot
        // import part of it by mistake.
        QVERIFY(plan.identities.isEmpty());
        const QString text = problemsText(plan);
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("已取消下载")), qPrintable(text));
        // The limit is generous for an ordinary message but far below 100,000 characters, so it
        // fails as soon as the long value gets through uncut anywhere in the text.
        QVERIFY2(text.size() < 2000, "a long value is echoed whole");
    }

    // A password column's values are never quoted, and no control character
    // of the list reaches a message raw: the whole text, as the user reads it.
    void refusalsShowNoSecretAndNoControl_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        // Unlike in importRefusals this is the complete text. An extra problem, a missing one or
        // another order fails the row.
        QTest::addColumn<QString>("expected");
        // The first line shared by the two PswZTY rows. It ends in a newline because a second
        // problem follows it in both.
        const QString passwordKey = QStringLiteral(
            "第 1 行 A 列（PswZTY）：密码列不能作为身份的键：第一列的值会出现在每一行"
            "输出、通讯记录和报告中。请把 PswZTY 移到后面，以设备 ID 等作第一列。\n");
        // A password used as key is still compared for duplicates, but the message puts … where
        // the value would stand. Row 3, the later one, is reported and refers back to row 2.
        QTest::newRow("password key repeated")
            << QList<QStringList>{{"PswZTY", "DeviceIDZTY"},
                                  {"S3cretPass9", "ID-1"},
                                  {"S3cretPass9", "ID-2"}}
            << passwordKey + QStringLiteral("第 3 行 A 列（PswZTY）：“…”与第 2 行重复：每个身份只能"
                                            "有一行。");
        // The refusal for blanks normally quotes the key, as importRefusals expects for “TS-1 ”.
        // In a password column it must mask the key instead.
        QTest::newRow("password key with blanks")
            << QList<QStringList>{{"PswZTY", "DeviceIDZTY"}, {" S3cretPass9", "ID-1"}}
            << passwordKey +
                   QStringLiteral("第 2 行 A 列（PswZTY）：身份的键“…”前后有空格：请去掉。");
        QTest::newRow("password key with a control character")
            << QList<QStringList>{{"PswMQTT", "ClientIDMQTT"}, {"S3cret\aPass9", "C-1"}}
            << QStringLiteral("第 1 行 A 列（PswMQTT）：密码列不能作为身份的键：第一列的值会出现在"
                              "每一行输出、通讯记录和报告中。请把 PswMQTT 移到后面，以设备 ID 等作"
                              "第一列。\n第 2 行 A 列（PswMQTT）：身份的键“…”中有控制字符（如换行、"
                              "制表符）。");
        // One cell gives two problems, from the key check and from the protocol's check of the
        // field. The first quotes the key with ESC and BEL written as \x1B and \x07; the second
        // names just the code 0x1B.
        QTest::newRow("terminal sequences in a key")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {"ID\x1B]0;owned\a\x1B[2J", "pw"}}
            << QStringLiteral(
                   "第 2 行 A 列（DeviceIDZTY）：身份的键“ID\\x1B]0;owned\\x07\\x1B[2J”"
                   "中有控制字符（如换行、制表符）。\n第 2 行 A 列（DeviceIDZTY）：组态云"
                   "协议的“设备ID”中含有控制字符（0x1B），设备无法正确接收。");
        QTest::newRow("C1 control and DEL in a key")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"},
                                  {QStringLiteral("ID\u009B2J\u007F"), "pw"}}
            << QStringLiteral("第 2 行 A 列（DeviceIDZTY）：身份的键“ID\\u009B2J\\u007F”中有控制"
                              "字符（如换行、制表符）。\n第 2 行 A 列（DeviceIDZTY）：DeviceIDZTY="
                              "ID\\u009B2J\\u007F 未被接受：“ZtyBlock.DeviceIDZTY”含有 GBK 编码无法"
                              "表示的字符。");
        // Headings come from the list as well, so they need the same escaping. This message
        // contains the heading twice, once in the place and once in the quotation, and both must
        // be escaped.
        QTest::newRow("terminal sequence in a heading")
            << QList<QStringList>{{"DeviceIDZTY", "Psw\x1B[2JZTY"}, {"ID-1", "pw"}}
            << QStringLiteral("第 1 行 B 列（Psw\\x1B[2JZTY）：“Psw\\x1B[2JZTY”不是协议参数的名称"
                              "（用 show 列出的名称，如 DeviceIDZTY、PswZTY、ClientIDMQTT、"
                              "UserMQTT）。");
        // An unknown heading does not end the check: that the list has no identity is reported in
        // the same pass.
        QTest::newRow("terminal sequence in a heading, no identities")
            << QList<QStringList>{{"DeviceIDZTY", "Psw\x1B[2JZTY"}}
            << QStringLiteral("第 1 行 B 列（Psw\\x1B[2JZTY）：“Psw\\x1B[2JZTY”不是协议参数的名称"
                              "（用 show 列出的名称，如 DeviceIDZTY、PswZTY、ClientIDMQTT、"
                              "UserMQTT）。\n清单中没有身份：列名下面一行一个身份。");
        // The message gives the field and the code of the character, 0x1B, but nothing of the
        // value, because the column holds passwords.
        QTest::newRow("control character in a password")
            << QList<QStringList>{{"DeviceIDZTY", "PswZTY"}, {"ID-1", "pw\x1BS3cret"}}
            << QStringLiteral("第 2 行 B 列（PswZTY）：组态云协议的“设备密钥”中含有控制字符"
                              "（0x1B），设备无法正确接收。");
    }
    void refusalsShowNoSecretAndNoControl() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, expected);
        const ImportPlan plan = checkImport(sheetOf(rows), {}, {});
        const QString text = problemsText(plan);
        QCOMPARE(text, expected);
        // The exact comparison already covers this today. The separate check still fails if
        // someone later edits an expected text so that it contains the password.
        QVERIFY2(!text.contains(QStringLiteral("S3cret")), qPrintable(text));
        for (const QChar c : text) {
            // The newline is let through because problemsText puts it between problems.
            // Other_Control covers codes below 0x20, DEL and the C1 range.
            QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control,
                     qPrintable(text));
        }
    }

    void importAccepts99Bytes() {
        const ImportPlan plan = checkImport(
            sheetOf({{"DeviceIDZTY", "PswZTY"}, {"ID-1", QString(99, QLatin1Char('p'))}}), {}, {});
        QVERIFY2(plan.ok(), qPrintable(problemsText(plan)));
        QCOMPARE(plan.identities.size(), 1);
        // The values keep the order of the columns: index 0 is DeviceIDZTY, index 1 the password,
        // which must arrive uncut.
        QCOMPARE(plan.identities.first().values.at(1).second, QString(99, QLatin1Char('p')));
    }

    void imei_data() {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("imei");
        QTest::newRow("blank") << "+MINFO: RX20-4G DTU,FW V2.3.5,IMEI 866123045678901,ICCID 1"
                               << "866123045678901";
        QTest::newRow("colon") << "+MINFO: X,IMEI:866123045678902"
                               << "866123045678902";
        QTest::newRow("colon and blank") << "IMEI: 866123045678903 OK"
                                         << "866123045678903";
        QTest::newRow("none") << "+MINFO: RX20-4G DTU,HW V1.2"
                              << "";
        // Exactly 15 digits count. A longer run is not cut to its first 15, since that would
        // record a number the unit never gave; the 14-digit row guards the other side.
        QTest::newRow("16 digits") << "IMEI 8661230456789031"
                                   << "";
        QTest::newRow("14 digits") << "IMEI 86612304567890"
                                   << "";
    }
    void imei() {
        QFETCH(QString, info);
        QFETCH(QString, imei);
        QCOMPARE(imeiOf(info), imei);
    }

    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display"); // empty: refused
        QTest::addColumn<QString>("error");   // part of the refusal
        QTest::addColumn<QString>("options"); // part of the connection's options
        // Without a port the display adds 5432, and the options contain a statement_timeout
        // although the address names none.
        QTest::newRow("plain") << "postgresql://line@10.0.0.5/factory"
                               << "postgresql://line@10.0.0.5:5432/factory"
                               << ""
                               << "statement_timeout";
        // The path contains a blank, so its value must stand in single quotes in the option
        // string; unquoted, libpq would end the value at the blank.
        QTest::newRow("parameters")
            << "postgresql://line@db.lan:6432/factory?sslmode=require&sslrootcert=/etc/ca "
               "2.pem&connect_timeout=3&application_name=ST-1"
            << "postgresql://line@db.lan:6432/factory?sslmode=require&sslrootcert=/etc/ca "
               "2.pem&connect_timeout=3&application_name=ST-1"
            << ""
            << "sslrootcert='/etc/ca 2.pem'";
        // A slash would end the host part, so a socket folder is written with %2F, and the display
        // keeps that form. Without a connect_timeout in the address the options use 10.
        QTest::newRow("socket folder") << "postgresql://line@%2Frun%2Fpostgresql/factory"
                                       << "postgresql://line@%2Frun%2Fpostgresql:5432/factory"
                                       << ""
                                       << "connect_timeout='10'";
        QTest::newRow("socket folder as parameter")
            << "postgres://line@/factory?host=/run/postgresql&port=5433"
            << "postgresql://line@%2Frun%2Fpostgresql:5433/factory"
            << ""
            << "connect_timeout='10'";
        QTest::newRow("password in the user part") << "postgresql://line:pw@h/db"
                                                   << ""
                                                   << "台账地址中不能含有密码"
                                                   << "";
        QTest::newRow("password as a parameter") << "postgresql://line@h/db?password=hunter2"
                                                 << ""
                                                 << "台账地址中不能含有密码"
                                                 << "";
        // libpq takes the names in any case: a password is one in any spelling.
        QTest::newRow("password parameter in capitals") << "postgresql://line@h/db?Password=hunter2"
                                                        << ""
                                                        << "台账地址中不能含有密码"
                                                        << "";
        // %57 is W, so the name decodes to PASSWord. It has to be decoded before it is compared
        // without regard to case, or it would pass as an unknown name.
        QTest::newRow("password parameter encoded, mixed case")
            << "postgresql://line@h/db?sslmode=require&PASS%57ord=hunter2"
            << ""
            << "台账地址中不能含有密码"
            << "";
        QTest::newRow("sslpassword in capitals") << "postgresql://line@h/db?SSLPASSWORD=hunter2"
                                                 << ""
                                                 << "台账地址中不能含有密码"
                                                 << "";
        // Only the names are brought to lower case; the values stay as written.
        QTest::newRow("parameter names in any case")
            << "postgresql://line@h/db?SSLMode=require&Connect_Timeout=3"
            << "postgresql://line@h:5432/db?sslmode=require&connect_timeout=3"
            << ""
            << "connect_timeout='3'";
        // Refused for another reason: quoted, the password masked.
        QTest::newRow("password behind a fragment")
            << "postgresql://line@h/db#password=hunter2"
            << ""
            << "台账地址“postgresql://line@h/db#password=…”应写成"
            << "";
        // The slash inside the password ends the host part early, so the address does not parse as
        // one with a password. The quoted text must still mask everything between the colon and
        // the @.
        QTest::newRow("password with a slash") << "postgresql://line:p/hunter2@h/db"
                                               << ""
                                               << "台账地址“postgresql://line:…@h/db”应写成"
                                               << "";
        // The text after # is read as part of the sslmode value. The message therefore contains
        // the password's place twice, in the address and in the rejected value, and both are
        // masked.
        QTest::newRow("password in a parameter's value")
            << "postgresql://line@h/db?sslmode=require#PassWord=hunter2"
            << ""
            << "台账地址“postgresql://line@h/db?sslmode=require#PassWord=…”中 sslmode 只能是 "
               "disable、allow、prefer、require、verify-ca、verify-full，而不是“require#PassWord="
               "…”。"
            << "";
        QTest::newRow("unknown parameter")
            << "postgresql://line@h/db?sslmode=require&colour=red"
            << ""
            << "台账地址“postgresql://line@h/db?sslmode=require&colour=red”中的参数“colour”不认识"
            << "";
        QTest::newRow("bad sslmode") << "postgresql://line@h/db?sslmode=always"
                                     << ""
                                     << "台账地址“postgresql://line@h/db?sslmode=always”中 sslmode"
                                     << "";
        QTest::newRow("no database") << "postgresql://line@h/?sslmode=require"
                                     << ""
                                     << "台账地址“postgresql://line@h/?sslmode=require”应写成"
                                     << "";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, display);
        QFETCH(QString, error);
        QFETCH(QString, options);
        Address a;
        QString why;
        const bool ok = parseAddress(text, a, &why);
        // An empty display marks a row that must be refused, so one column decides which of the
        // two branches applies.
        QCOMPARE(ok, !display.isEmpty());
        if (ok) {
            QCOMPARE(a.display(), display);
            QVERIFY2(a.connectOptions().contains(options), qPrintable(a.connectOptions()));
        } else {
            QVERIFY2(why.contains(error), qPrintable(why));
            // These are the two passwords used in the rows. The check covers refusals that quote
            // the address as well as those that do not.
            QVERIFY(!why.contains(QStringLiteral("hunter2")) &&
                    !why.contains(QStringLiteral(":pw")));
        }
    }

    // A first import never replaces a ledger that another import made
    // meanwhile, and a refused one leaves that ledger as it was.
    void firstImportsAtOnce() {
        QTemporaryDir dir;
        Address a;
        QString why;
        QVERIFY(parseAddress(dir.filePath(QStringLiteral("line.ledger")), a, &why));
        // All three handles are opened while no ledger exists, so each of them starts out as a
        // first import.
        auto slow = Ledger::open(a, Ledger::Open::Create, &why);
        auto refused = Ledger::open(a, Ledger::Open::Create, &why);
        auto fast = Ledger::open(a, Ledger::Open::Create, &why);
        QVERIFY2(slow && refused && fast, qPrintable(why));
        QVERIFY(!QFileInfo::exists(a.path)); // no ledger before an import is committed
        QVERIFY(
            fast->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"F-1", "a"}, {"F-2", "b"}})).ok);
        QCOMPARE(modeOf(a.path), 0600u);
        // Handed out before the others finish.
        const auto first = fast->claim(QStringLiteral("ST"), QStringLiteral("P1"), {}, &why);
        QVERIFY(first);
        // Claims follow the order of the list, so F-1 goes out before F-2.
        QCOMPARE(first->identity.key, QStringLiteral("F-1"));

        // The blank before R-2 refuses the whole list. R-1 is valid, yet it must not be found in
        // the ledger below.
        const ImportResult bad =
            refused->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"R-1", "a"}, {" R-2", "b"}}));
        QVERIFY(!bad.ok);
        // This handle was opened before the ledger existed but imports after it. It must add S-1
        // to what is there and not put its own new ledger in place.
        const ImportResult late =
            slow->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"S-1", "c"}}));
        QVERIFY2(late.ok, qPrintable(late.error));
        // Both handles are closed first, so that the folder check below sees what they leave
        // behind.
        refused.reset();
        slow.reset();

        auto check = Ledger::open(a, Ledger::Open::Existing, &why);
        QVERIFY2(check, qPrintable(why));
        QList<Record> records;
        QVERIFY(check->records(records, &why));
        QStringList keys;
        for (const Record& r : records) {
            keys << r.identity.key + QLatin1Char('=') + stateKey(r.state);
        }
        // F-1 is still claimed after the later import, S-1 follows the earlier identities, and
        // nothing of the refused list is present.
        QCOMPARE(keys, (QStringList{"F-1=claimed", "F-2=free", "S-1=free"}));
        // Nothing left beside the ledger but its own files.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(name.startsWith(QStringLiteral("line.ledger")), qPrintable(name));
        }
    }

    // An existing empty file becomes the ledger, and the owner's alone.
    void importIntoEmptyFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.ledger"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Sets 0644 outright, because the mode of a newly created file depends on the umask of
        // whoever runs the test.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        Address a;
        QString why;
        QVERIFY(parseAddress(path, a, &why));
        auto l = Ledger::open(a, Ledger::Open::Create, &why);
        QVERIFY2(l, qPrintable(why));
        // Opening alone already narrows the mode, before an import writes the first password into
        // the file.
        QCOMPARE(modeOf(path), 0600u);
        QVERIFY(l->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"E-1", "a"}})).ok);
        QCOMPARE(modeOf(path), 0600u);
    }

    // A live claim stays claimed, whatever the looking clock says, and
    // release refuses it, naming its holder, with --force too.
    void skewedClockKeepsLiveClaim() {
        QTemporaryDir dir;
        Address a;
        QString why;
        QVERIFY(parseAddress(dir.filePath(QStringLiteral("clock.ledger")), a, &why));
        auto importer = Ledger::open(a, Ledger::Open::Create, &why);
        QVERIFY(
            importer->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"C-1", "a"}, {"C-2", "b"}}))
                .ok);
        auto station = Ledger::open(a, Ledger::Open::Existing, &why);
        const QDateTime start =
            QDateTime::fromString(QStringLiteral("2026-03-02T08:00:00+08:00"), Qt::ISODate);
        // The clock is fixed, so the claim carries exactly this time and the ages in the messages
        // below can be compared as text.
        station->setClock([start] { return start; });
        const auto held = station->claim(QStringLiteral("ST-1"), QStringLiteral("/dev/ttyUSB0"),
                                         QStringLiteral("IMEI 866000000000001"), &why);
        QVERIFY2(held, qPrintable(why));

        auto ahead = Ledger::open(a, Ledger::Open::Existing, &why);
        ahead->setClock([start] { return start.addSecs(11 * 60); });
        Counts c;
        QVERIFY(ahead->counts(c, &why));
        // The other clock makes the claim look 11 minutes old, and it must still count as claimed,
        // not as interrupted.
        QCOMPARE(c.claimed, 1);
        QCOMPARE(c.interrupted, 0);
        QList<Record> records;
        QVERIFY(ahead->records(records, &why));
        QCOMPARE(records.first().state, State::Claimed);
        // The age comes from the looking handle's clock. Host and process are the test's own,
        // because both handles live in this process.
        QCOMPARE(records.first().message, QStringLiteral("由主机 %1 上的进程 %2 认领，已 11 分钟")
                                              .arg(QSysInfo::machineHostName())
                                              .arg(QCoreApplication::applicationPid()));

        Released r;
        QVERIFY(!ahead->release({QStringLiteral("C-1")}, false, r, &why));
        QCOMPARE(r.refusals.size(), 1);
        QVERIFY2(r.refusals.first().contains(QStringLiteral("正在向一台设备下载（工位 ST-1、端口 "
                                                            "/dev/ttyUSB0")) &&
                     r.refusals.first().contains(QStringLiteral("--force")),
                 qPrintable(r.refusals.first()));
        // Its claimer still holds its lock: not even --force frees it.
        QVERIFY(!ahead->release({QStringLiteral("C-1")}, true, r, &why));
        QCOMPARE(r.forced, QStringList());
        QVERIFY2(
            r.refusals.first().startsWith(
                QStringLiteral("“C-1”：认领它的程序仍在运行（工位 ST-1、端口 /dev/ttyUSB0，主机 %1 "
                               "上的进程 %2，认领于 2026-03-02T08:00:00+08:00，已 11 分钟）")
                    .arg(QSysInfo::machineHostName())
                    .arg(QCoreApplication::applicationPid())),
            qPrintable(r.refusals.first()));
        Outcome ok;
        ok.ok = true;
        // The claim still belongs to the station after both attempts to release it, so it can be
        // finished in the ordinary way.
        QVERIFY2(station->finish(*held, ok, &why), qPrintable(why));
    }

    // A unit that does not answer is refused before any claim: the port then
    // shows no identity, not the one of the unit that stood there before.
    void refusedUnitLeavesNoKeyBehind() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        Address a;
        QString why;
        QVERIFY(parseAddress(path, a, &why));
        // This handle is a temporary and is closed at the end of the statement, before
        // LedgerDownload opens the same file.
        QVERIFY(Ledger::open(a, Ledger::Open::Create, &why)
                    ->importSheet(sheetOf({{"DeviceIDZTY", "PswZTY"}, {"K-1", "a"}, {"K-2", "b"}}))
                    .ok);
        const auto download = LedgerDownload::open(path, QStringLiteral("ST"), &why);
        QVERIFY2(download, qPrintable(why));
        DeviceSettings settings;
        // These settings are common to the units; identityPlan combines them with the identity
        // claimed for the port.
        settings.Protocol = ProtocolZTY;
        setFieldBytes(settings.ZtyBlock, zty::AddrZTY, "10.0.0.1");
        setFieldBytes(settings.ZtyBlock, zty::PortZTY, "5000");
        const auto table = std::make_unique<VarTable>();
        UnitEvents events;
        // The callback holds settings and table by reference, so both must outlive its calls. The
        // same events object then has to go to RunUnit and receive finished, or the download
        // learns nothing of the units.
        download->attach(events, [&](const QString&, const Identity& identity, DownloadPlan& plan,
                                     QString* error) {
            return identityPlan(settings, *table, {}, identity, plan, error);
        });
        fake::AnsweringLink link;
        fake::Clock clock;
        DeviceSession session;
        session.setLinkForTest(&link);
        session.setWaiterForTest(&clock);
        link.answer = [](const QByteArray& command) {
            return command.startsWith("AT+MINFO") ? QByteArray("IMEI 866000000000001\r\nOK\r\n")
                                                  : QByteArray("OK\r\n");
        };
        UnitJob job;
        job.port = QStringLiteral("P1");
        const UnitResult first = RunUnit(session, job, events);
        // The test reports the end of the run itself, as the caller of RunUnit. The key stays
        // readable afterwards, until the next unit on that port.
        events.finished(first);
        QVERIFY2(first.ok(), qPrintable(first.failure));
        QCOMPARE(download->identityKey(QStringLiteral("P1")), QStringLiteral("K-1"));
        QCOMPARE(download->identityValues(QStringLiteral("P1")),
                 (Values{{"DeviceIDZTY", "K-1"}, {"PswZTY", "a"}}));

        // Empty replies stand for a unit that stays silent. Session, job and port are the same as
        // before, because only a second run on P1 could show a key left from the first.
        link.answer = [](const QByteArray&) { return QByteArray(); };
        const UnitResult second = RunUnit(session, job, events);
        events.finished(second);
        QCOMPARE(second.outcome, UnitOutcome::Refused);
        QCOMPARE(download->identityKey(QStringLiteral("P1")), QString());
        QCOMPARE(download->identityValues(QStringLiteral("P1")), Values{});
        // With no identity the label falls back to the port's name and says that none is claimed.
        QCOMPARE(download->label(QStringLiteral("P1")), QStringLiteral("P1（未认领身份）"));
    }

    // With secrets, the staged file is 0600 from its creation to the rename,
    // and so is the file in place, even where it replaces one that others
    // could read: the workbook and any file written whole (the .csv report).
    void secretFileIsPrivateFromItsFirstByte_data() {
        QTest::addColumn<bool>("workbook");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("new workbook") << true << false;
        QTest::newRow("workbook over a 0644 file") << true << true;
        QTest::newRow("new text file") << false << false;
        QTest::newRow("text file over a 0644 file") << false << true;
    }
    void secretFileIsPrivateFromItsFirstByte() {
        QFETCH(bool, workbook);
        QFETCH(bool, replaces);
        QTemporaryDir dir;
        const QString target =
            dir.filePath(workbook ? QStringLiteral("report.xlsx") : QStringLiteral("report.csv"));
        if (replaces) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            old.close();
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther));
            // Makes sure the old file really is readable by others; otherwise the rows that
            // replace one would prove nothing.
            QCOMPARE(modeOf(target), 0644u);
        }
        stagedModes.clear();
        // The hooks read the mode at each stage while the scratch file still exists. A check of
        // the finished file alone would miss a moment when others could read it.
        xlsx_testing::setCreatedHook([](const QString& p) { stagedModes << modeOf(p); });
        xlsx_testing::setStagedHook([](const QString& p) { stagedModes << modeOf(p); });
        xlsx_testing::setPlacingHook([](const QString& p) { stagedModes << modeOf(p); });
        QString error;
        if (workbook) {
            const XlsxWriteResult w =
                WriteXlsxSheet(target,
                               {{QStringLiteral("key"), QStringLiteral("PswZTY")},
                                {QStringLiteral("K-1"), QStringLiteral("secret")}},
                               true);
            error = w.error;
        } else {
            error = WriteFileWhole(target, "key,PswZTY\r\nK-1,secret\r\n", true);
        }
        // The hooks are removed before the first check on the result, because a failing check
        // leaves the slot and would keep them active for the next row.
        xlsx_testing::setCreatedHook(nullptr);
        xlsx_testing::setStagedHook(nullptr);
        xlsx_testing::setPlacingHook(nullptr);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Created, (the workbook closed by the library,) about to be renamed.
        QCOMPARE(stagedModes,
                 workbook ? (QList<unsigned>{0600, 0600, 0600}) : (QList<unsigned>{0600, 0600}));
        QCOMPARE(modeOf(target), 0600u);
        // Only the target may remain: the scratch file has become it, and no hidden copy of the
        // secrets is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        if (!workbook) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Compared as bytes, so a change to the line ends would show: the text must keep its
            // CRLF exactly.
            QCOMPARE(f.readAll(), QByteArray("key,PswZTY\r\nK-1,secret\r\n"));
        }
    }
};

// Creates a QCoreApplication and no GUI, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestLedgerCore)
#include "tst_ledger_core.moc"
