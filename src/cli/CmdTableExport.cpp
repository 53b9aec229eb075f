// table export: a project's variable table as a sheet (.xlsx or .csv) that
// table import reads back.

#include "CliOutput.h"
#include "Commands.h"
#include "Readers.h"
#include "project/TableFile.h"

namespace cli {
namespace {

// What exportTable needs, already freed from the command line, so that it depends on no parser.
struct TableExportRequest {
    QString project;
    QString output; // ".xlsx" added when it has no suffix
};

// The output name is used as it comes; the missing suffix must have been added by the caller. The
// project is read first, so an unreadable project is reported before a wrong output name.
int exportTable(const TableExportRequest& r) {
    ProjectData p;
    if (!readProject(r.project, p)) {
        return BadInput;
    }
    if (!tablefile::formatOf(r.output)) {
        fail(QStringLiteral("只能导出为 .xlsx 或 .csv 文件：“%1”。\n").arg(r.output));
        return BadInput;
    }
    const tablefile::WriteResult w = tablefile::write(r.output, *p.table);
    if (!w.ok) {
        return badInput(w.error);
    }
    // Same cap as a table has slots, whatever VarCount says.
    out(QStringLiteral("变量表导出成功！共 %1 个变量。\n")
            .arg(qMin(int(p.table->VarCount), VarTable::Slots)));
    return Success;
}

// Takes both words unchecked, so it relies on two positional arguments being there.
int runTableExport(const Args& a) {
    return exportTable({.project = a.positional[0], .output = withXlsxSuffix(a.positional[1])});
}

} // namespace

// The fields are named in the order Command declares them, which designated initializers require.
Command tableExportCommand() {
    return {
        .name = QStringLiteral("table export"),
        .synopsis = QStringLiteral("PROJECT.rorizo2 OUT.xlsx|OUT.csv"),
        .summary = QStringLiteral("导出变量表（可再导入）"),
        .listed = QString(),
        .description =
            QStringLiteral("把工程的变量表写成表格：每个变量一行，各列依次为\n"
                           "站地址、寄存器区、变量地址、数据类型、小数位数、32位数据顺序、\n"
                           "变量名称、读写、启用安全配置、存储、变量单位、采集周期。\n"
                           "文件名没有扩展名时按 .xlsx 导出。"),
        .positional = {QStringLiteral("PROJECT"), QStringLiteral("OUT")},
        .options = {},
        .run = runTableExport,
    };
}

} // namespace cli
