// table import: a sheet (.xlsx or .csv) into a project's variable table. The
// sheet is checked whole before anything is written: one refused row and the
// project stays as it was.

#include "CliOutput.h"
#include "Commands.h"
#include "Readers.h"
#include "project/ProjectFile.h"
#include "project/TableSheet.h"

#include <QDir>

namespace cli {
namespace {

// Through the command line a project takes as many variables as its file can hold.
constexpr int ImportLimit = VarTable::Slots;

const Option Append{{QStringLiteral("append")},
                    QString(),
                    QStringLiteral("追加到工程现有变量之后（默认替换全部变量）")};
const Option Output{{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("OUT"),
                    QStringLiteral("写到另一个工程文件（默认写回 PROJECT）")};

struct TableImportRequest {
    QString project;
    QString sheet;
    bool append = false;
    QString output; // the project itself when empty
};

int importTable(const TableImportRequest& r) {
    ProjectData p;
    tablecsv::ReadResult read;
    if (!readProject(r.project, p) || !readSheet(r.sheet, read)) {
        return BadInput;
    }
    const tablesheet::ImportResult imported =
        tablesheet::importSheet(read.sheet, r.append ? p.table.get() : nullptr, ImportLimit);
    if (!imported.ok()) {
        fail(QStringLiteral("变量表“%1”有误，未导入任何变量：\n%2\n")
                 .arg(QDir::toNativeSeparators(r.sheet), imported.report()));
        return BadInput;
    }
    tablesheet::applyRecords(*p.table, imported.records, r.append);
    const ProjectFileResult w =
        WriteProjectFile(r.output.isEmpty() ? r.project : r.output, p.settings, *p.table);
    if (!w) {
        return badInput(w.error);
    }
    out(QStringLiteral("已导入 %1 个变量，工程现有 %2 个变量。\n")
            .arg(imported.records.size())
            .arg(p.table->VarCount));
    return Success;
}

int runTableImport(const Args& a) {
    if (a.isSet(Output) && a.value(Output).isEmpty()) {
        fail(QStringLiteral("-o 后面要给出工程文件名。\n"));
        return BadInput;
    }
    return importTable({.project = a.positional[0],
                        .sheet = a.positional[1],
                        .append = a.isSet(Append),
                        .output = a.value(Output)});
}

} // namespace

Command tableImportCommand() {
    return {
        .name = QStringLiteral("table import"),
        .synopsis = QStringLiteral("PROJECT.rorizo2 IN.xlsx|IN.csv [--append] [-o OUT]"),
        .summary = QStringLiteral("由表格导入变量"),
        .listed = QString(),
        .description = QStringLiteral(
            "读入 table export 写出的表格（列的顺序以标题行为准，缺少的列取新建变量的\n"
            "初始值），逐行按“新建变量”对话框的规则检查，最多 1000 个变量。\n"
            "有任何一行不对就什么也不改，并列出每个出错的行和列。"),
        .positional = {QStringLiteral("PROJECT"), QStringLiteral("IN")},
        .options = {Append, Output},
        .run = runTableImport,
    };
}

} // namespace cli
