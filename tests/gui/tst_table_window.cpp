// "导入变量表…" and "导出变量表…" in the window: where they stand in the menu,
// the question between replacing and appending, the list that follows, and
// refusals that leave the list and the table as they were.

#include "GuiHelpers.h"
#include "text/GbkText.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Puts a 4X-style test record straight into the table, bypassing the window's own editing.
// VarCount is both the number of used records and the index of the first free one, so it is raised
// only after the record is filled. With VarCount 1 the new record goes to index 1 and the count
// becomes 2.
void addVariable(TFormMain& m, const QByteArray& name, int addr) {
    VarTable& t = m.varTable();
    VarRecord& r = t[t.VarCount];
    // The slot may still hold an earlier variable: exportThenReplace lowers VarCount to 1 and then
    // adds X9 where T2 was. Starting from a blank record keeps old fields out of the byte
    // comparisons.
    r = VarRecord{};
    r.setVarName(name);
    r.setUnit(gbk::encode(QStringLiteral("℃")));
    r.setPeriod("5");
    r.setPlcAddr(1);
    r.setRegType(3);
    r.setDataType(5);
    r.setDecimal(2);
    r.setAli32Bit(1);
    r.setAddr(quint16(addr));
    r.setAccess(1);
    r.setStore(1);
    ++t.VarCount;
    // names() reads the tree widget and not the table, so the rows must be rebuilt after this
    // direct write.
    m.rebuildVarList();
}

// WriteOnly truncates, so the data rows of one test can reuse the same file name. The file is
// closed, and its bytes flushed, when f goes out of scope, before the caller starts an import. A
// failed QVERIFY here returns only from this helper, not from the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects column 5 of the rows as displayed, top to bottom. Tests compare it next to
// tableBytes(), so that the list and the table are checked separately.
QStringList names(TFormMain& m) {
    QStringList list;
    for (int i = 0; i < gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount();
         ++i) {
        list << gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(i)->text(5);
    }
    return list;
}

// The used part of the table, byte for byte.
QByteArray tableBytes(TFormMain& m) {
    // The count goes in front, so tables of different length never compare equal by accident. One
    // record gives "1:" followed by its bytes.
    QByteArray bytes = QByteArray::number(m.varTable().VarCount) + ':';
    for (int i = 0; i < m.varTable().VarCount; ++i) {
        bytes += m.varTable()[i].toByteArray();
    }
    return bytes;
}

// Twelve columns, lettered A to L in the messages: the address is C, the data type D and the name
// G. As the heading is row 1, the first variable is reported as row 2.
const QByteArray Heading = "站地址,寄存器区,变量地址,数据类型,小数位数,32位数据顺序,变量名称,读写,"
                           "启用安全配置,存储,变量单位,采集周期\n";

// The numbers fit only an import of the two-row new.csv into a list that holds one variable.
const QString Question =
    QStringLiteral("变量表“new.csv”中有 2 个变量。\n\n用它们替换列表中现有的 1 "
                   "个变量，还是追加到列表末尾？");

} // namespace

// Each test builds its own window and shares only the temporary directory. File names and choices
// have to be queued before trigger(), because the command runs to its end inside that call and the
// results are read straight after it.
class TestTableWindow : public QObject {
    Q_OBJECT
private slots:
    // When this fails, Qt Test skips the other test functions, so none of them runs without a
    // directory to write to.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void menuItemsAfterTheCloudExport() {
        gui::Fixture f;
        QStringList texts;
        for (QAction* a : gui::find<QAction>(&f.main(), "N1")->menu()->actions()) {
            texts << gui::withoutMnemonic(a->text());
        }
        // The whole menu is compared in order. actions() returns separators too, so an added
        // separator or item fails here as well.
        QCOMPARE(texts, (QStringList{"新建", "打开", "保存", "另存为", "最近打开", "导出云文件",
                                     "导入变量表…", "导出变量表…", "退出"}));
        QCOMPARE(gui::find<QAction>(&f.main(), "NImportTable")->objectName(),
                 QStringLiteral("NImportTable"));
        QCOMPARE(gui::find<QAction>(&f.main(), "NExportTable")->objectName(),
                 QStringLiteral("NExportTable"));
    }

    void exportThenReplace() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 100);
        addVariable(m, "T2", 102);
        const QByteArray exported = tableBytes(m);
        // Typed without an extension: the workbook format.
        dialogs::test::queueFileName(dir.filePath(QStringLiteral("window")));
        gui::find<QAction>(&m, "NExportTable")->trigger();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("变量表导出成功！"));
        // Where it went, in full with the added extension, under the command's name.
        QCOMPARE(dialogs::test::shownMessages().constLast().caption, QStringLiteral("导出变量表"));
        QCOMPARE(dialogs::test::shownMessages().constLast().details,
                 QStringLiteral("已保存到：") +
                     QDir::toNativeSeparators(dir.filePath(QStringLiteral("window.xlsx"))));
        const dialogs::FileDialogOptions save = dialogs::test::fileDialogsShown().last();
        QCOMPARE(save.title, QStringLiteral("导出变量表"));
        QCOMPARE(save.defaultSuffix, QStringLiteral("xlsx"));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("window.xlsx"))));

        // Change the list, then bring the exported one back in its place.
        m.varTable().VarCount = 1;
        // The table now holds T1 and X9, which is why the question below speaks of 2 existing
        // variables although neither the count nor T1 differs from the export.
        addVariable(m, "X9", 7);
        dialogs::test::clear();
        dialogs::test::queueFileName(dir.filePath(QStringLiteral("window.xlsx")));
        dialogs::test::queueChoice(0); // 替换
        gui::find<QAction>(&m, "NImportTable")->trigger();

        QCOMPARE(dialogs::test::fileDialogsShown().last().title, QStringLiteral("导入变量表"));
        const auto shown = dialogs::test::shownMessages();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].caption, QStringLiteral("导入变量表"));
        QCOMPARE(shown[0].text,
                 QStringLiteral("变量表“window.xlsx”中有 2 个变量。\n\n用它们替换列表"
                                "中现有的 2 个变量，还是追加到列表末尾？"));
        // Enter answers the question without replacing the list.
        QCOMPARE(dialogs::test::lastChoiceButtons().value(dialogs::test::lastChoiceDefault()),
                 QStringLiteral("追加"));
        QCOMPARE(shown[1].text, QStringLiteral("成功导入 2 个变量。"));
        QCOMPARE(shown[1].caption, QStringLiteral("导入变量表"));
        QCOMPARE(shown[1].details,
                 QStringLiteral("导入自：") +
                     QDir::toNativeSeparators(dir.filePath(QStringLiteral("window.xlsx"))));
        // Equal bytes show that every stored field, the GBK unit included, came through the
        // workbook and back unchanged.
        QCOMPARE(tableBytes(m), exported);
        QCOMPARE(names(m), (QStringList{"T1", "T2"}));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(1)->text(2),
                 QStringLiteral("4X(D)102"));
    }

    void appendCancelAndEmptyList() {
        const QString file = dir.filePath(QStringLiteral("new.csv"));
        writeFile(file, Heading + "3,3X,1,无符号16位,0,,N1,只读,不启用,不存储,,5\n"
                                  "3,0X,2,位变量,,,N2,读写,启用,存储,,10\n");
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 100);
        const QByteArray before = tableBytes(m);

        // Closing the question changes nothing.
        dialogs::test::queueFileName(file);
        // No choice is queued, so the question stays unanswered and is the only message; a success
        // message would make it two.
        gui::find<QAction>(&m, "NImportTable")->trigger();
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), Question);
        QCOMPARE(tableBytes(m), before);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 1);

        dialogs::test::clear();
        dialogs::test::queueFileName(file);
        dialogs::test::queueChoice(1); // 追加
        gui::find<QAction>(&m, "NImportTable")->trigger();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("成功导入 2 个变量。"));
        QCOMPARE(names(m), (QStringList{"T1", "N1", "N2"}));
        QCOMPARE(m.varTable().VarCount, quint16(3));
        // mid(2) drops the "1:" that tableBytes() puts in front, leaving the bare record of T1.
        // This works while the count has a single digit.
        QCOMPARE(m.varTable()[0].toByteArray(), before.mid(2));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(2)->text(10),
                 QStringLiteral("10分钟"));

        // Appending the same names again: refused, naming both rows.
        const QByteArray three = tableBytes(m);
        dialogs::test::clear();
        dialogs::test::queueFileName(file);
        // The names clash with the list and not within the file, so appending has to be chosen for
        // this refusal to appear.
        dialogs::test::queueChoice(1);
        gui::find<QAction>(&m, "NImportTable")->trigger();
        const dialogs::Shown refusal = dialogs::test::shownMessages().last();
        QCOMPARE(refusal.icon, dialogs::Icon::Error);
        QCOMPARE(refusal.text,
                 QStringLiteral(
                     "变量表“new.csv”有误，未导入任何变量：\n\n"
                     "第 2 行 G 列（变量名称）：变量名称已经存在（列表中已有“N1”），请修改！\n"
                     "第 3 行 G 列（变量名称）：变量名称已经存在（列表中已有“N2”），请修改！"));
        // Both rows are refused together and the count stays at 3: nothing is appended in part.
        QCOMPARE(tableBytes(m), three);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 3);

        // An empty list has nothing to replace: no question.
        gui::Fixture empty;
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&empty.main(), "NImportTable")->trigger();
        // The refusal's messages were not cleared, so a count of 1 relies on a new fixture
        // starting with an empty dialog record.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("成功导入 2 个变量。"));
        QCOMPARE(names(empty.main()), (QStringList{"N1", "N2"}));
    }

    void refusalsChangeNothing_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("expected");
        QByteArray many = Heading;
        // Names V0 to V128 and addresses 0 to 128 are all distinct, so the number of rows is the
        // only error. The 129th variable stands in row 130, below the heading.
        for (int i = 0; i < 129; ++i) {
            many += "1,4X," + QByteArray::number(i) + ",有符号16位,0,,V" + QByteArray::number(i) +
                    ",只读,不启用,不存储,,5\n";
        }
        QTest::newRow("129 rows") << many
                                  << "变量表“bad.csv”有误，未导入任何变量：\n\n"
                                     "第 130 行：变量太多：最多 128 个变量，表中有 129 个。";
        // 65536 is one more than a 16-bit address can hold. The row has two errors, and both are
        // expected, in column order.
        QTest::newRow("3X bit, address 65536")
            << Heading + "1,3X,65536,位变量,,,A,只读,不启用,不存储,,5\n"
            << "变量表“bad.csv”有误，未导入任何变量：\n\n"
               "第 2 行 C 列（变量地址）：变量地址超过范围，请修改！\n"
               "第 2 行 D 列（数据类型）：与寄存器区不符：3X、4X 不能是位变量。";
        QTest::newRow("empty file")
            << QByteArray()
            << "变量表“bad.csv”有误，未导入任何变量：\n\n第 1 行：表是空的，"
               "没有标题行。第一行应为列标题：站地址、寄存器区、变量地址、"
               "数据类型、小数位数、32位数据顺序、变量名称、读写、启用安全配"
               "置、存储、变量单位、采集周期。";
    }
    void refusalsChangeNothing() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, expected);
        const QString file = dir.filePath(QStringLiteral("bad.csv"));
        writeFile(file, csv);
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 100);
        const QByteArray before = tableBytes(m);
        dialogs::test::queueFileName(file);
        // Were the question asked after all, this answer would replace the list, and the checks
        // below would notice.
        dialogs::test::queueChoice(0);
        gui::find<QAction>(&m, "NImportTable")->trigger();
        // Said before any question is asked.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::shownMessages().first().caption, QStringLiteral("导入变量表"));
        QCOMPARE(dialogs::test::lastMessage(), expected);
        QCOMPARE(tableBytes(m), before);
        QCOMPARE(names(m), QStringList{"T1"});
    }

    void damagedWorkbook() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 100);
        const QByteArray before = tableBytes(m);
        // DTU_TEST_DATA must name the test data directory. The expected message quotes this full
        // path, where the row errors give only the file name.
        const QString file = qEnvironmentVariable("DTU_TEST_DATA") + "/table/damaged-cut.xlsx";
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NImportTable")->trigger();
        QCOMPARE(dialogs::test::lastMessage(),
                 QStringLiteral("无法导入变量表“%1”：不是有效的 xlsx（zip）文件。").arg(file));
        QCOMPARE(tableBytes(m), before);
    }

private:
    // Deleted with its contents when the test object is destroyed at the end of main.
    QTemporaryDir dir;
};

int main(int argc, char* argv[]) {
    // Set before the application and any window exist, so that standard paths lead to Qt's test
    // locations and not to the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    TestTableWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_table_window.moc"
