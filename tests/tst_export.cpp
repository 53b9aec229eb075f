// The variable sheet's texts, and the .xlsx file as a spreadsheet program reads it.

#include "TestMode.h"

#include "XlsxReadBack.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "model/VarTable.h"
#include "text/GbkText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Fields {
    const char* name;
    const char* unit;
    const char* period;
    int dataType;
    int decimal;
    int access;
    int safe;
    int store;
};

VarRecord makeRecord(const Fields& s) {
    VarRecord r;
    r.setVarName(gbk::encode(QString::fromUtf8(s.name)));
    r.setUnit(gbk::encode(QString::fromUtf8(s.unit)));
    r.setPeriod(gbk::encode(QString::fromUtf8(s.period)));
    r.setRegType(s.dataType == 0 ? 0 : 3);
    r.setDataType(quint8(s.dataType));
    r.setDecimal(quint8(s.decimal));
    r.setAccess(quint8(s.access));
    r.setSafe(quint8(s.safe));
    r.setStore(quint8(s.store));
    return r;
}

std::unique_ptr<VarTable> numberedTable(int count) {
    auto t = std::make_unique<VarTable>();
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        (*t)[i] = makeRecord({("V" + n).constData(), "kW", n.constData(), 1 + i % 4, 0, 1, 0, 1});
    }
    t->VarCount = quint16(count);
    return t;
}

QStringList expectedNumberedRow(int number) {
    static const char* types[] = {"int16", "uint16", "int32", "uint32"};
    return {QStringLiteral("V%1").arg(number),
            QStringLiteral("kW"),
            QString::fromLatin1(types[(number - 1) % 4]),
            QStringLiteral("可读可写"),
            QStringLiteral("不启用"),
            QStringLiteral("存储"),
            QStringLiteral("%1分钟").arg(number),
            {},
            {},
            {}};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Runs the export in a child process under a file-size limit (SIGXFSZ ignored,
// so a write past the limit fails with EFBIG as on a full disk). Returns the
// result's message ("OK" on success) and what reached standard error.
std::pair<QString, QByteArray> exportUnderSizeLimit(const QString& path,
                                                    const QList<QStringList>& rows, rlim_t limit,
                                                    const QString& stderrPath) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {QStringLiteral("pipe failed"), {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const int errFd =
            ::open(QFile::encodeName(stderrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errFd, STDERR_FILENO);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        const XlsxWriteResult result = WriteXlsxSheet(path, rows);
        const QByteArray text = result.ok ? QByteArray("OK") : result.error.toUtf8();
        if (::write(pipeFds[1], text.constData(), size_t(text.size())) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("child failed"), {}};
    return {QString::fromUtf8(text), readAll(stderrPath)};
}

// A full sheet of 1000 variables, as a 1000-variable project exports.
QList<QStringList> thousandRows() {
    QList<QStringList> rows{{"变量名称", "单位", "数据类型", "读写", "安全", "存储", "周期"}};
    for (int i = 1; i <= 1000; ++i)
        rows.append(expectedNumberedRow(i));
    return rows;
}

void truncateHalf(const QString& path) {
    QFile f(path);
    f.resize(f.size() / 2);
}

// Flips one byte in the middle of the archive: the central directory stays
// readable, an entry's data no longer matches its CRC.
void flipMiddleByte(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return;
    const qint64 at = f.size() / 2;
    f.seek(at);
    char c = 0;
    f.getChar(&c);
    f.seek(at);
    f.putChar(char(c ^ 0x5A));
}

} // namespace

Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(xlsx_testing::StagedHook)

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void headings() {
        QCOMPARE(VarSheetHeadings(),
                 QStringList({"变量名称", "变量单位", "数据类型", "读写类型", "启用安全配置",
                              "存储方式", "采集周期", "波动上限", "波动下限", "条件表达式"}));
    }

    void row_data() {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* type, const char* access, const char* safe,
                            const char* store, const char* period) {
            return QStringList{QStringLiteral("T1"),
                               QStringLiteral("℃"),
                               QString::fromUtf8(type),
                               QString::fromUtf8(access),
                               QString::fromUtf8(safe),
                               QString::fromUtf8(store),
                               QString::fromUtf8(period),
                               {},
                               {},
                               {}};
        };
        // name, unit, period, DataType, Decimal, Access, Safe, Store
        QTest::newRow("int16 rw safe stored 5")
            << Fields{"T1", "℃", "5", 1, 0, 1, 1, 1}
            << row("int16", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("not stored drops the period")
            << Fields{"T1", "℃", "5", 1, 0, 1, 1, 0}
            << row("int16", "可读可写", "启用", "不存储", "");
        QTest::newRow("float 2 decimals") << Fields{"T1", "℃", "5", 5, 2, 1, 1, 1}
                                          << row("float32", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("float 0 decimals has no type")
            << Fields{"T1", "℃", "5", 5, 0, 1, 1, 1}
            << row("", "可读可写", "启用", "存储", "5分钟");
        // A switch stays a switch whatever decimals its record carries.
        QTest::newRow("bit with decimal 3") << Fields{"T1", "℃", "5", 0, 3, 1, 1, 1}
                                            << row("bool", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("bit with decimal 15") << Fields{"T1", "℃", "5", 0, 15, 1, 1, 1}
                                             << row("bool", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("int16 with decimal 1")
            << Fields{"T1", "℃", "5", 1, 1, 1, 1, 1}
            << row("float32", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("read-only safety off") << Fields{"T1", "℃", "5", 1, 0, 0, 0, 1}
                                              << row("int16", "只读", "不启用", "存储", "5分钟");
        QTest::newRow("bool") << Fields{"T1", "℃", "5", 0, 0, 1, 1, 1}
                              << row("bool", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("uint16") << Fields{"T1", "℃", "5", 2, 0, 1, 1, 1}
                                << row("uint16", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("int32") << Fields{"T1", "℃", "5", 3, 0, 1, 1, 1}
                               << row("int32", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("uint32 with decimal 15")
            << Fields{"T1", "℃", "5", 4, 15, 1, 1, 1}
            << row("float32", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("uint32") << Fields{"T1", "℃", "5", 4, 0, 1, 1, 1}
                                << row("uint32", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("unused type code 6") << Fields{"T1", "℃", "5", 6, 0, 1, 1, 1}
                                            << row("", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("type 7") << Fields{"T1", "℃", "5", 7, 0, 1, 1, 1}
                                << row("", "可读可写", "启用", "存储", "5分钟");
        QTest::newRow("any non-zero flag counts as set")
            << Fields{"T1", "℃", "00", 1, 0, 2, 255, 7}
            << row("int16", "可读可写", "启用", "存储", "00分钟");
    }
    void row() {
        QFETCH(Fields, fields);
        QFETCH(QStringList, expected);
        const QStringList got = VarSheetRow(makeRecord(fields));
        QCOMPARE(got.size(), VarSheetColumns);
        QCOMPARE(got, expected);
    }

    void textsStopAtTheTerminator() {
        VarRecord r = makeRecord({"ABCDE", "米/秒", "12345678", 1, 0, 1, 1, 1});
        r.setVarName("XY");
        r.setPeriod("3");
        const QStringList got = VarSheetRow(r);
        QCOMPARE(got[0], QStringLiteral("XY"));
        QCOMPARE(got[1], QStringLiteral("米/秒"));
        QCOMPARE(got[6], QStringLiteral("3分钟"));
    }

    void rowsFollowTheSlots_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("empty table") << 0;
        QTest::newRow("ten") << 10;
        QTest::newRow("128") << 128;
    }
    void rowsFollowTheSlots() {
        QFETCH(int, count);
        const auto table = numberedTable(count);
        // A stale slot past the end must not show up.
        (*table)[count] = makeRecord({"STALE", "", "", 1, 0, 1, 1, 1});
        const QList<QStringList> rows = VarSheetRows(*table);
        QCOMPARE(rows.size(), count + 1);
        QCOMPARE(rows[0], VarSheetHeadings());
        for (int i = 0; i < count; ++i) {
            QCOMPARE(rows[i + 1], expectedNumberedRow(i + 1));
        }
    }

    void countBeyondTheSlotsIsBounded() {
        // A damaged project file may claim more variables than there are slots.
        const auto table = numberedTable(5);
        table->VarCount = 65535;
        QCOMPARE(VarSheetRows(*table).size(), VarTable::Slots + 1);
    }

    void writtenFileReadsBack_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("empty table: headings alone") << 0;
        QTest::newRow("tenth variable in row 11") << 10;
        QTest::newRow("128th variable in row 129") << 128;
    }
    void writtenFileReadsBack() {
        QFETCH(int, count);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("变量.xlsx"));
        const auto table = numberedTable(count);
        const QList<QStringList> rows = VarSheetRows(*table);

        const XlsxWriteResult result = WriteXlsxSheet(path, rows);
        QVERIFY2(result.ok, qPrintable(result.error));
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(path);
        QCOMPARE(xlsxread::compareSheet(sheet, rows), QString());
        QCOMPARE(sheet.cells.lastKey(), count + 1);
        if (count > 0) {
            QCOMPARE(sheet.cells[count + 1][1].text, QStringLiteral("V%1").arg(count));
        }
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("变量.xlsx")});
    }

    // The type column as the platform reads it from the file: a bit whose record
    // still carries decimals (as files written before the dialog cleared them
    // do) is "bool"; an integer with decimals stays "float32".
    void typeColumnInTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("types.xlsx"));
        VarTable t;
        t[0] = makeRecord({"Pump", "", "5", 0, 3, 1, 0, 0});
        t[0].setAli32Bit(1);
        t[1] = makeRecord({"Alarm", "", "5", 0, 0, 0, 0, 0});
        t[2] = makeRecord({"Level", "m", "5", 1, 2, 0, 0, 0});
        t[3] = makeRecord({"Flow", "", "5", 5, 4, 0, 0, 0});
        t.VarCount = 4;
        const QByteArray before = t[0].toByteArray();
        const XlsxWriteResult result = WriteXlsxSheet(path, VarSheetRows(t));
        QVERIFY2(result.ok, qPrintable(result.error));
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.problem));
        const QStringList expected = {"数据类型", "bool", "bool", "float32", "float32"};
        for (int row = 1; row <= 5; ++row) {
            QCOMPARE(sheet.cells[row][3].text, expected[row - 1]);
        }
        QCOMPARE(int(t[0].Decimal()), 3); // the record keeps what it holds
        QCOMPARE(t[0].toByteArray(), before);
    }

    void numberLikeTextsStayText() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.xlsx"));
        const QList<QStringList> rows = {
            {"00", "0001", "5分钟", "", "1e5", "-3.5", "TRUE", "=1+1", " 7 ", "<&>\"'"},
            {"", "", "", "", "", "", "", "", "", "last"},
        };
        const XlsxWriteResult result = WriteXlsxSheet(path, rows);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(xlsxread::compareSheet(xlsxread::readFirstSheet(path), rows), QString());
    }

    void replacesAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.xlsx"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older export");
        }
        const QList<QStringList> rows = VarSheetRows(*numberedTable(3));
        const XlsxWriteResult result = WriteXlsxSheet(path, rows);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(xlsxread::compareSheet(xlsxread::readFirstSheet(path), rows), QString());
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("out.xlsx")});
    }

    // A file-size limit (or a full disk) cuts the library's writes short; the
    // export must fail, keep the old file, leave nothing behind and keep the
    // library's own English lines off standard error.
    void sizeLimitKeepsTheOldFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("cloud.xlsx"));
        writeFile(target, "the previous export");
        QTemporaryDir errDir;
        const auto [message, stderrText] = exportUnderSizeLimit(
            target, thousandRows(), 24 * 1024, errDir.filePath(QStringLiteral("stderr")));
        QVERIFY2(message != QLatin1String("OK"), "export under a 24 KB limit reported success");
        QVERIFY2(message.startsWith(QStringLiteral("无法导出文件：\n") + target),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("磁盘可能已满")), qPrintable(message));
        QCOMPARE(stderrText, QByteArray());
        QCOMPARE(readAll(target), QByteArray("the previous export"));
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("cloud.xlsx")});

        // The same rows without the limit: the whole sheet, 1001 rows.
        const auto [ok, quiet] = exportUnderSizeLimit(target, thousandRows(), RLIM_INFINITY,
                                                      errDir.filePath(QStringLiteral("stderr")));
        QCOMPARE(ok, QStringLiteral("OK"));
        const xlsxread::Sheet sheet = xlsxread::readFirstSheet(target);
        QVERIFY2(sheet.ok, qPrintable(sheet.problem));
        QCOMPARE(sheet.cells.size(), 1001);
        QCOMPARE(sheet.cells[1001][1].text, QStringLiteral("V1000"));
        QCOMPARE(sheet.cells[1001][7].text, QStringLiteral("1000分钟"));
    }

    // Damage to the staged workbook that the library cannot see is caught by
    // reading it back before it replaces anything.
    void damagedWorkbookIsNotPutInPlace_data() {
        QTest::addColumn<xlsx_testing::StagedHook>("damage");
        QTest::addColumn<QString>("cause");
        QTest::newRow("cut in half") << xlsx_testing::StagedHook(truncateHalf) << "zip";
        QTest::newRow("one byte changed") << xlsx_testing::StagedHook(flipMiddleByte) << "已损坏";
    }
    void damagedWorkbookIsNotPutInPlace() {
        QFETCH(xlsx_testing::StagedHook, damage);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("cloud.xlsx"));
        writeFile(target, "the previous export");
        xlsx_testing::setStagedHook(damage);
        const XlsxWriteResult result = WriteXlsxSheet(target, thousandRows());
        xlsx_testing::setStagedHook(nullptr);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QStringLiteral("写入的文件不完整")),
                 qPrintable(result.error));
        QVERIFY2(result.error.contains(cause), qPrintable(result.error));
        QCOMPARE(readAll(target), QByteArray("the previous export"));
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("cloud.xlsx")});
    }

    // An export through a symbolic link replaces the file it points to.
    void writesThroughASymbolicLink() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString real = dir.filePath(QStringLiteral("real/cloud.xlsx"));
        const QString link = dir.filePath(QStringLiteral("link.xlsx"));
        writeFile(real, "old");
        QVERIFY(QFile::link(real, link));
        const QList<QStringList> rows = {{"a", "b"}};
        const XlsxWriteResult result = WriteXlsxSheet(link, rows);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(xlsxread::compareSheet(xlsxread::readFirstSheet(real), rows), QString());
        QCOMPARE(folderEntries(dir.filePath(QStringLiteral("real"))),
                 QStringList{QStringLiteral("cloud.xlsx")});

        // A link to a file not there yet creates that file.
        const QString dangling = dir.filePath(QStringLiteral("new.xlsx"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real/new.xlsx")), dangling));
        QVERIFY(WriteXlsxSheet(dangling, rows).ok);
        QVERIFY(QFileInfo(dangling).isSymLink());
        QCOMPARE(xlsxread::compareSheet(
                     xlsxread::readFirstSheet(dir.filePath(QStringLiteral("real/new.xlsx"))), rows),
                 QString());
    }

    // A killed export leaves its staged file; the next export to the same
    // target clears it, and nothing that is not ours.
    void leftoversOfAKilledExportAreRemoved() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.xlsx"));
        const QStringList ours = {QStringLiteral(".out.xlsx.0123abcd.tmp"),
                                  QStringLiteral(".out.xlsx.ffffffff.tmp")};
        const QStringList notOurs = {
            QStringLiteral(".out.xlsx.tmp"), QStringLiteral(".out.xlsx.0123abcd.tmp.keep"),
            QStringLiteral(".other.xlsx.0123abcd.tmp"), QStringLiteral(".out.xlsx.0123ABCD.tmp"),
            QStringLiteral("out.xlsx.0123abcd.tmp")};
        for (const QString& name : ours + notOurs)
            writeFile(dir.filePath(name), "x");
        QVERIFY(WriteXlsxSheet(target, {{"a"}}).ok);
        QStringList expected = notOurs;
        expected << QStringLiteral("out.xlsx");
        expected.sort();
        QStringList seen = folderEntries(dir.path());
        seen.sort();
        QCOMPARE(seen, expected);
    }

    // Texts of the form "_xHHHH_" read back as typed, through a reader that
    // decodes the format's escapes.
    void escapeLikeTextsReadBackAsTyped() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("e.xlsx"));
        const QList<QStringList> rows = {
            {"_x0041_", "a_x00e9_b", "_X0041_", "_x004_", "__x0041__", "_x0041__x0042_"}};
        QVERIFY(WriteXlsxSheet(path, rows).ok);
        QCOMPARE(xlsxread::compareSheet(xlsxread::readFirstSheet(path), rows), QString());
        QCOMPARE(xlsxread::decodeEscapes(QStringLiteral("_x0041_")), QStringLiteral("A"));
        QCOMPARE(EscapeXlsxText(QStringLiteral("_x0041_")), QStringLiteral("_x005F_x0041_"));
        QCOMPARE(EscapeXlsxText(QStringLiteral("kW_x")), QStringLiteral("kW_x"));
    }

    void failureLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder missing") << "missing"
                                        << "不存在";
        QTest::newRow("folder is a file") << "folderIsFile"
                                          << "不是文件夹";
        QTest::newRow("target is a folder") << "targetIsFolder"
                                            << "文件夹";
        QTest::newRow("target read-only") << "readOnlyTarget"
                                          << "只读";
        QTest::newRow("folder not writable") << "readOnlyFolder"
                                             << "权限";
    }
    void failureLeavesEverythingAsItWas() {
        QFETCH(QString, setup);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath(QStringLiteral("keep.xlsx"));
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        QString target;
        QString watched = dir.path();
        if (setup == QLatin1String("missing")) {
            target = dir.filePath(QStringLiteral("gone/out.xlsx"));
        } else if (setup == QLatin1String("folderIsFile")) {
            target = existing + QStringLiteral("/out.xlsx");
        } else if (setup == QLatin1String("targetIsFolder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.xlsx")));
            target = dir.filePath(QStringLiteral("out.xlsx"));
        } else if (setup == QLatin1String("readOnlyTarget")) {
            QFile::setPermissions(existing, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            if (QFileInfo(existing).isWritable()) {
                QSKIP("running with rights that ignore file permissions");
            }
            target = existing;
        } else {
            watched = dir.filePath(QStringLiteral("locked"));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
            QFile::setPermissions(watched, QFile::ReadOwner | QFile::ExeOwner);
            if (QFileInfo(watched).isWritable()) {
                QSKIP("running with rights that ignore folder permissions");
            }
            target = watched + QStringLiteral("/out.xlsx");
        }
        const QStringList before = folderEntries(watched);

        const XlsxWriteResult result = WriteXlsxSheet(target, VarSheetRows(*numberedTable(2)));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(target)), qPrintable(result.error));
        QVERIFY2(result.error.contains(cause), qPrintable(result.error));
        QCOMPARE(folderEntries(watched), before);
        QCOMPARE(readAll(existing), QByteArray("precious"));
        QFile::setPermissions(watched, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
