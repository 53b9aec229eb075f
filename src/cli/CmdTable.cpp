// table export and table import: the variable table as a sheet (.xlsx or .csv)
// and back. An import is checked whole before anything is written: one refused
// row and the project stays as it was.

#include "Cli.h"
#include "CliOutput.h"
#include "Readers.h"
#include "project/ProjectFile.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace cli {
namespace {

// Through the command line a project takes as many variables as its file can hold.
constexpr int ImportLimit = VarTable::Slots;

// Works on the project read into memory and never writes it back. The two positional words are
// taken without a size check, so their number must be checked before this runs. Each refusal
// returns BadInput after a message.
int runExport(const Args& a) {
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], settings, *table)) {
        return BadInput;
    }
    QString target = a.positional[1];
    // suffix() is the text after the last dot: "out" becomes "out.xlsx" and "out.csv" stays, while
    // "plant.v2" already has the suffix "v2" and is left for formatOf to judge.
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QStringLiteral(".xlsx");
    }
    if (!tablefile::formatOf(target)) {
        fail(QStringLiteral("只能导出为 .xlsx 或 .csv 文件：“%1”。\n").arg(target));
        return BadInput;
    }
    const tablefile::WriteResult r = tablefile::write(target, *table);
    if (!r.ok) {
        fail(r.error + QLatin1Char('\n'));
        return BadInput;
    }
    // Caps the count shown at the table's slots, so a larger VarCount is not reported as variables
    // written.
    out(QStringLiteral("变量表导出成功！共 %1 个变量。\n")
            .arg(qMin(int(table->VarCount), VarTable::Slots)));
    return Success;
}

// Read both files, check the sheet, change the table in memory, then write: WriteProjectFile is
// the one step that touches a project file, and each earlier refusal returns before it.
int runImport(const Args& a) {
    const QString project = a.positional[0];
    const QString sheetFile = a.positional[1];
    const bool append = a.isSet(QStringLiteral("append"));
    QString target = a.value(QStringLiteral("output"));
    // value() is empty both when -o is absent and when it is given an empty name. Without this
    // test an empty name would fall through to the default below and overwrite PROJECT.
    if (a.isSet(QStringLiteral("output")) && target.isEmpty()) {
        fail(QStringLiteral("-o 后面要给出工程文件名。\n"));
        return BadInput;
    }
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    tablecsv::ReadResult read;
    if (!readProject(project, settings, *table) || !readSheet(sheetFile, read)) {
        return BadInput;
    }
    // The importer sees the existing table only with --append. When replacing it gets null, as
    // those variables are about to go.
    const tablesheet::ImportResult imported =
        tablesheet::importSheet(read.sheet, append ? table.get() : nullptr, ImportLimit);
    if (!imported.ok()) {
        fail(QStringLiteral("变量表“%1”有误，未导入任何变量：\n%2\n")
                 .arg(QDir::toNativeSeparators(sheetFile), imported.report()));
        return BadInput;
    }
    // Takes the same append flag as the check above; the two must agree, or the rows would be
    // applied in another way than they were checked.
    tablesheet::applyRecords(*table, imported.records, append);
    if (target.isEmpty()) {
        target = project;
    }
    const ProjectFileResult w = WriteProjectFile(target, settings, *table);
    if (!w) {
        fail(w.error + QLatin1Char('\n'));
        return BadInput;
    }
    // The second number is read after applyRecords, so with --append it takes in the variables
    // that were there before.
    out(QStringLiteral("已导入 %1 个变量，工程现有 %2 个变量。\n")
            .arg(imported.records.size())
            .arg(table->VarCount));
    return Success;
}

} // namespace

// The option names listed here must stay the strings runImport asks for, "append" and "output",
// since nothing else ties the two together.
QList<Command> tableCommands() {
    return {
        {QStringLiteral("table export"),
         QStringLiteral("PROJECT.rorizo2 OUT.xlsx|OUT.csv"),
         QStringLiteral("导出变量表（可再导入）"),
         QString(),
         QStringLiteral("把工程的变量表写成表格：每个变量一行，各列依次为\n"
                        "站地址、寄存器区、变量地址、数据类型、小数位数、32位数据顺序、\n"
                        "变量名称、读写、启用安全配置、存储、变量单位、采集周期。\n"
                        "文件名没有扩展名时按 .xlsx 导出。"),
         {QStringLiteral("PROJECT"), QStringLiteral("OUT")},
         {},
         runExport},
        {QStringLiteral("table import"),
         QStringLiteral("PROJECT.rorizo2 IN.xlsx|IN.csv [--append] [-o OUT]"),
         QStringLiteral("由表格导入变量"),
         QString(),
         QStringLiteral("读入 table export 写出的表格（列的顺序以标题行为准，缺少的列取新建变量的\n"
                        "初始值），逐行按“新建变量”对话框的规则检查，最多 1000 个变量。\n"
                        "有任何一行不对就什么也不改，并列出每个出错的行和列。"),
         {QStringLiteral("PROJECT"), QStringLiteral("IN")},
         {{{QStringLiteral("append")},
           QString(),
           QStringLiteral("追加到工程现有变量之后（默认替换全部变量）")},
          {{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("OUT"),
           QStringLiteral("写到另一个工程文件（默认写回 PROJECT）")}},
         runImport},
    };
}

} // namespace cli
