// export: the cloud platform's variable sheet (.xlsx) of a project, as the
// window's "导出云文件" writes it.

#include "CliOutput.h"
#include "Commands.h"
#include "Readers.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"

namespace cli {
namespace {

struct ExportRequest {
    QString project;
    QString output; // ".xlsx" added when it has no suffix
};

int exportSheet(const ExportRequest& r) {
    ProjectData p;
    if (!readProject(r.project, p)) {
        return BadInput;
    }
    const XlsxWriteResult w = WriteXlsxSheet(r.output, VarSheetRows(*p.table));
    if (!w.ok) {
        return badInput(w.error);
    }
    out(QStringLiteral("云文件导出成功！\n"));
    return Success;
}

int runExport(const Args& a) {
    return exportSheet({.project = a.positional[0], .output = withXlsxSuffix(a.positional[1])});
}

} // namespace

Command exportCommand() {
    return {
        .name = QStringLiteral("export"),
        .synopsis = QStringLiteral("PROJECT.rorizo2 OUT.xlsx"),
        .summary = QStringLiteral("导出云平台变量文件"),
        .listed = QString(),
        .description = QStringLiteral("导出与窗口“导出云文件”相同的云平台变量表。"),
        .positional = {QStringLiteral("PROJECT"), QStringLiteral("OUT")},
        .options = {},
        .run = runExport,
    };
}

} // namespace cli
