// dtuconfig-cli table export|import run as a user runs it: the files written,
// the exit status, and a refused import that leaves the project untouched.

#include "CliRun.h"
#include "model/DeviceSettings.h"
#include "project/ProjectFile.h"
#include "text/GbkText.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// dtuconfig-cli table with `args`.
Run table(const QStringList& args) {
    // The family's name is put first, so the tests pass only what follows it.
    return cli(QStringList{QStringLiteral("table")} + args);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY leaves the function with a plain return, so a helper that uses it has to return void.
// The file is closed when f goes out of scope, which puts all bytes on disk before the program is
// started.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A project of `count` variables of every area, named V0, V1, …
void writeProject(const QString& path, int count, const char* prefix = "V") {
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    for (int i = 0; i < count; ++i) {
        VarRecord& r = (*table)[i];
        // The register areas 0 to 3 take turns, and the other fields run on cycles of their own,
        // so many combinations occur. Record 7 gets area 3, type 3, address 14, 2 decimals,
        // station 8, unit ℃ and period 8.
        const int reg = i % 4;
        // Stays within 1 to 255: record 254 gets 255 and record 255 starts again at 1.
        r.setPlcAddr(quint8(1 + i % 255));
        // Areas 0 and 1 hold bits and take type 0; the other two go through types 1 to 5.
        const int type = reg < 2 ? 0 : 1 + i % 5;
        r.setRegType(quint8(reg));
        r.setDataType(quint8(type));
        r.setAddr(quint16(i * 2));
        // A bit variable is exported with this cell empty, so a value other than 0 would be lost
        // on the way and the round trip could not match to the byte. The word order below is kept
        // at 0 for types under 3 as well.
        r.setDecimal(quint8(type == 0 ? 0 : i % 5));
        r.setAli32Bit(quint8(type < 3 ? 0 : (i / 3) % 2));
        // The number makes each name unique, which an import demands, and the prefix tells the
        // records of two projects apart.
        r.setVarName(prefix + QByteArray::number(i));
        r.setAccess(quint8(i % 2));
        r.setSafe(quint8((i / 2) % 2));
        r.setStore(quint8((i / 3) % 2));
        // The record takes bytes, so the Chinese units are encoded as GBK first.
        r.setUnit(gbk::encode(i % 2 ? QStringLiteral("℃") : QStringLiteral("米/秒")));
        r.setPeriod(QByteArray::number(1 + i % 60));
    }
    table->VarCount = quint16(count);
    QVERIFY(WriteProjectFile(path, settings, *table).ok);
}

QByteArray csvRows(int count) {
    QByteArray csv =
        "站地址,寄存器区,变量地址,数据类型,小数位数,32位数据顺序,变量名称,读写,启用安全"
        "配置,存储,变量单位,采集周期\n";
    for (int i = 0; i < count; ++i) {
        csv += "1,4X," + QByteArray::number(i) + ",有符号16位,0,,N" + QByteArray::number(i) +
               ",只读,不启用,不存储,,5\n";
    }
    return csv;
}

} // namespace

// The tests share one folder but use different file names, so they do not disturb each other.
class TestCliTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DTUCONFIG_CLI")), "dtuconfig-cli missing");
        QVERIFY(dir.isValid());
    }

    // Exported and imported back, the project file is the same to the byte.
    void roundTrip_data() {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("xlsx") << "t.xlsx";
        QTest::newRow("csv") << "t.csv";
    }
    void roundTrip() {
        QFETCH(QString, sheet);
        const QString project = dir.filePath(QStringLiteral("p.rorizo2"));
        const QString copy = dir.filePath(QStringLiteral("copy.rorizo2"));
        const QString file = dir.filePath(sheet);
        // With 300 variables the station address passes its wrap after 255, and each area and type
        // occurs many times.
        writeProject(project, 300);
        Run r = table({QStringLiteral("export"), project, file});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("变量表导出成功！共 300 个变量。\n"));

        // The copy starts with two other variables, which must be gone afterwards. Both projects
        // are written with default settings, so only the table could make them differ.
        writeProject(copy, 2, "Old");
        r = table({QStringLiteral("import"), copy, file});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已导入 300 个变量，工程现有 300 个变量。\n"));
        QCOMPARE(readAll(copy), readAll(project));
    }

    void appendAndOutput() {
        const QString project = dir.filePath(QStringLiteral("a.rorizo2"));
        const QString out = dir.filePath(QStringLiteral("a-out.rorizo2"));
        const QString sheet = dir.filePath(QStringLiteral("n.csv"));
        writeProject(project, 2);
        const QByteArray before = readAll(project);
        writeAll(sheet, csvRows(3));

        // With -o the result goes to the other file, and the project that was read must stay as it
        // was.
        const Run r = table({QStringLiteral("import"), project, sheet, QStringLiteral("--append"),
                             QStringLiteral("-o"), out});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已导入 3 个变量，工程现有 5 个变量。\n"));
        QCOMPARE(readAll(project), before);
        const QByteArray written = readAll(out);
        // The file's head and the two old records, then the count and the new ones.
        QCOMPARE(written.size(), before.size() + 3 * 58);
        // The records, 58 bytes each, are the end of the file, and the two bytes before them are
        // the count. Going back two records and two bytes from the old size finds it, and
        // appending does not move it.
        const int countAt = int(before.size()) - 2 * 58 - 2;
        // The count is 5, stored low byte first. The length is given because the second byte is
        // zero and would otherwise end the literal.
        QCOMPARE(written.mid(countAt, 2), QByteArray("\x05\x00", 2));
        QCOMPARE(written.mid(countAt + 2, 2 * 58), before.mid(countAt + 2));
        // Skipping the two old records and N0 and N1 leads to the fifth record, whose name begins
        // at its byte 5. The zero after "N2" shows that the name ends there.
        QCOMPARE(written.mid(countAt + 2 + 4 * 58 + 5, 3), QByteArray("N2\0", 3));
    }

    void thousandRowsFitOneMoreDoesNot() {
        const QString project = dir.filePath(QStringLiteral("big.rorizo2"));
        const QString sheet = dir.filePath(QStringLiteral("big.csv"));
        writeProject(project, 1);
        const QByteArray before = readAll(project);

        writeAll(sheet, csvRows(1001));
        Run r = table({QStringLiteral("import"), project, sheet});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err,
                 QStringLiteral(
                     "dtuconfig-cli: 变量表“%1”有误，未导入任何变量：\n第 1002 行：变量太多：最多 "
                     "1000 个变量，表中有 1001 个。\n")
                     .arg(sheet));
        QCOMPARE(readAll(project), before);

        writeAll(sheet, csvRows(1000));
        r = table({QStringLiteral("import"), project, sheet});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已导入 1000 个变量，工程现有 1000 个变量。\n"));
        // The one old record goes and 1000 come, so the file grows by 999 times 58 bytes and
        // nothing else in it changes size.
        QCOMPARE(QFileInfo(project).size(), before.size() - 58 + 1000 * 58);
    }

    void refusedImportWritesNothing() {
        const QString project = dir.filePath(QStringLiteral("r.rorizo2"));
        const QString out = dir.filePath(QStringLiteral("r-out.rorizo2"));
        const QString sheet = dir.filePath(QStringLiteral("r.csv"));
        writeProject(project, 1);
        const QByteArray before = readAll(project);
        writeAll(sheet, csvRows(1) + "1,4X,1,有符号16位,0,,N0,只读,不启用,不存储,,5\n"
                                     "1,4X,2,有符号16位,0,,A#,只读,不启用,不存储,,5\n");
        const Run r = table({QStringLiteral("import"), project, sheet, QStringLiteral("-o"), out});
        QCOMPARE(r.code, 2);
        QCOMPARE(
            r.err,
            QStringLiteral("dtuconfig-cli: 变量表“%1”有误，未导入任何变量：\n"
                           "第 3 行 G 列（变量名称）：变量名称已经存在（与第 2 行相同），请修改！\n"
                           "第 4 行 G 列（变量名称）：“A#”含有字母和数字以外的字符。\n")
                .arg(sheet));
        QCOMPARE(readAll(project), before);
        QVERIFY(!QFileInfo::exists(out));
    }

    void badArguments_data() {
        // The file names in these rows do not exist, so the words have to be refused before a file
        // is looked for. The --append row shows that an option of import is not accepted by
        // export.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("nothing") << QStringList{} << "缺少 export 或 import。";
        QTest::newRow("unknown") << QStringList{"print", "a", "b"}
                                 << "不认识的“print”：只能是 export 或 import。";
        QTest::newRow("export, one file")
            << QStringList{"export", "a.rorizo2"} << "参数个数不对：需要 PROJECT OUT。";
        QTest::newRow("export with --append") << QStringList{"export", "a", "b.csv", "--append"}
                                              << "参数错误：不认识的选项“--append”。";
        QTest::newRow("unknown option") << QStringList{"import", "a", "b", "--replace"}
                                        << "参数错误：不认识的选项“--replace”。";
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, errorStart);
        const Run r = table(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(QStringLiteral("dtuconfig-cli: ") + errorStart),
                 qPrintable(r.err));
        // After the error comes the help, so the right form is at hand.
        QVERIFY(r.err.contains(QStringLiteral("用法：dtuconfig-cli table ")));
    }

    void exportNeedsAKnownFormat() {
        const QString project = dir.filePath(QStringLiteral("e.rorizo2"));
        writeProject(project, 1);
        Run r = table({QStringLiteral("export"), project, dir.filePath(QStringLiteral("e.txt"))});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith(QStringLiteral("dtuconfig-cli: 只能导出为 .xlsx 或 .csv 文件")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("e.txt"))));
        // Without an extension: a workbook.
        r = table({QStringLiteral("export"), project, dir.filePath(QStringLiteral("e"))});
        QCOMPARE(r.code, 0);
        // "PK" begins a ZIP package, so the default really is a workbook and not a CSV under
        // another name.
        QCOMPARE(readAll(dir.filePath(QStringLiteral("e.xlsx"))).left(2), QByteArray("PK"));
        r = table({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("变量名称、读写、启用安全配置")));
    }

private:
    QTemporaryDir dir;
};

// Written out so that test mode is on before the application object and the test exist. qExec
// returns 0 only when no test failed, and that becomes the exit status.
int main(int argc, char* argv[]) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    TestCliTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cli_table.moc"
