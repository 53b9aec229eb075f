// dtuconfig-cli table: export the variable table of a project as .xlsx or .csv,
// and import one into a project. An import is checked whole before anything is
// written: one refused row and the project stays as it was.

#include "TableCommand.h"

#include "CliOutput.h"
#include "project/ProjectFile.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

enum Exit { Success = 0, BadInput = 2 };

// Through the command line a project takes as many variables as its file can hold.
constexpr int ImportLimit = VarTable::Slots;

using cli::err;
using cli::out;

const char* const TableUsage = R"(用法：
  dtuconfig-cli table export PROJECT.rorizo2 OUT.xlsx|OUT.csv
  dtuconfig-cli table import PROJECT.rorizo2 IN.xlsx|IN.csv [--append] [-o OUT.rorizo2]

export  把工程的变量表写成表格：每个变量一行，各列依次为
        站地址、寄存器区、变量地址、数据类型、小数位数、32位数据顺序、
        变量名称、读写、启用安全配置、存储、变量单位、采集周期。
        文件名没有扩展名时按 .xlsx 导出。
import  读入这样的表格（列的顺序以标题行为准，缺少的列取新建变量的初始值），
        逐行按“新建变量”对话框的规则检查，最多 1000 个变量。
        有任何一行不对就什么也不改，并列出每个出错的行和列。
          --append   追加到工程现有变量之后（默认替换全部变量）
          -o OUT     写到另一个工程文件（默认写回 PROJECT）

退出码：0 成功；2 参数或输入有误（此时不写任何文件）。
)";

int usageError(const QString& why) {
    err(why + QStringLiteral("\n\n") + QString::fromUtf8(TableUsage));
    return BadInput;
}

bool readProject(const QString& path, DeviceSettings& settings, VarTable& table) {
    const ProjectFileResult r = ReadProjectFile(path, settings, table);
    if (!r) {
        err(r.error + QLatin1Char('\n'));
        return false;
    }
    return true;
}

int cmdExport(const QString& project, QString target) {
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    if (!readProject(project, settings, *table)) {
        return BadInput;
    }
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QStringLiteral(".xlsx");
    }
    if (!tablefile::formatOf(target)) {
        err(QStringLiteral("只能导出为 .xlsx 或 .csv 文件：“%1”。\n").arg(target));
        return BadInput;
    }
    const tablefile::WriteResult r = tablefile::write(target, *table);
    if (!r.ok) {
        err(r.error + QLatin1Char('\n'));
        return BadInput;
    }
    out(QStringLiteral("变量表导出成功！共 %1 个变量。\n")
            .arg(qMin(int(table->VarCount), VarTable::Slots)));
    return Success;
}

int cmdImport(const QString& project, const QString& sheetFile, bool append, QString target) {
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    if (!readProject(project, settings, *table)) {
        return BadInput;
    }
    const tablecsv::ReadResult read = tablefile::read(sheetFile);
    if (!read.ok) {
        err(read.error + QLatin1Char('\n'));
        return BadInput;
    }
    const tablesheet::ImportResult imported =
        tablesheet::importSheet(read.sheet, append ? table.get() : nullptr, ImportLimit);
    if (!imported.ok()) {
        err(QStringLiteral("变量表“%1”有误，未导入任何变量：\n%2\n")
                .arg(QDir::toNativeSeparators(sheetFile), imported.report()));
        return BadInput;
    }
    tablesheet::applyRecords(*table, imported.records, append);
    if (target.isEmpty()) {
        target = project;
    }
    const ProjectFileResult w = WriteProjectFile(target, settings, *table);
    if (!w) {
        err(w.error + QLatin1Char('\n'));
        return BadInput;
    }
    out(QStringLiteral("已导入 %1 个变量，工程现有 %2 个变量。\n")
            .arg(imported.records.size())
            .arg(table->VarCount));
    return Success;
}

} // namespace

int RunTableCommand(const QStringList& words) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    const QCommandLineOption append(QStringLiteral("append"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QString(), QStringLiteral("OUT"));
    p.addOption(help);
    p.addOption(append);
    p.addOption(output);
    if (!p.parse(QStringList{QStringLiteral("dtuconfig-cli")} + words)) {
        return usageError(QStringLiteral("参数错误：%1").arg(p.errorText()));
    }
    if (p.isSet(help)) {
        out(QString::fromUtf8(TableUsage));
        return Success;
    }
    const QStringList args = p.positionalArguments();
    if (args.isEmpty()) {
        return usageError(QStringLiteral("缺少 export 或 import。"));
    }
    const QString what = args.first();
    if (what == QLatin1String("export")) {
        if (args.size() != 3) {
            return usageError(QStringLiteral("参数个数不对：需要 export PROJECT OUT。"));
        }
        if (p.isSet(append) || p.isSet(output)) {
            return usageError(QStringLiteral("--append 和 -o 只用于 import。"));
        }
        return cmdExport(args[1], args[2]);
    }
    if (what == QLatin1String("import")) {
        if (args.size() != 3) {
            return usageError(QStringLiteral("参数个数不对：需要 import PROJECT IN。"));
        }
        if (p.isSet(output) && p.value(output).isEmpty()) {
            return usageError(QStringLiteral("-o 后面要给出工程文件名。"));
        }
        return cmdImport(args[1], args[2], p.isSet(append), p.value(output));
    }
    return usageError(QStringLiteral("不认识的“%1”：只能是 export 或 import。").arg(what));
}
