// ports, show, pack, export: the commands that read and write files and list
// the machine's ports, without a unit.

#include "Cli.h"
#include "CliOutput.h"
#include "Readers.h"
#include "device/PortList.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"

#include <QFileInfo>
#include <memory>

namespace cli {
namespace {

// Holds four commands that work without a unit, each a handler that takes parsed arguments and
// returns an exit code, and a table that ties the handlers to their names and help. The handlers
// share no state: the three that work on files read their input into a local DeviceSettings and
// VarTable, then print or write the result. Each stops with BadInput at the first step that fails,
// so output starts only after the input was read whole.
int runPorts(const Args&) {
    for (const PortEntry& e : EnumeratePorts()) {
        out(e.systemName + QLatin1Char('\t') + e.friendlyName + QLatin1Char('\n'));
    }
    return Success;
}

// The JSON goes through out and the notes through err, so redirected output stays parseable JSON
// even when something could not be carried over. Notes do not change the exit code.
int runShow(const Args& a) {
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], s, *table)) {
        return BadInput;
    }
    out(QString::fromUtf8(
        projectjson::toJsonText(s, *table, a.isSet(QStringLiteral("with-secrets")))));
    for (const QString& n : projectjson::lossNotes(s, *table)) {
        err(QStringLiteral("注意：%1\n").arg(n));
    }
    return Success;
}

// A refused JSON returns before WriteProjectFile is reached, so the target is not touched.
// Warnings are only printed: the project is still written and the command still succeeds.
int runPack(const Args& a) {
    QByteArray text;
    if (!readJson(a.positional[0], text)) {
        return BadInput;
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    const projectjson::ParseResult r = projectjson::fromJsonText(text, s, *table);
    if (!r.ok) {
        fail(QStringLiteral("“%1”有误，未写出工程文件：%2\n").arg(a.positional[0], r.error));
        return BadInput;
    }
    for (const QString& w : r.warnings) {
        err(QStringLiteral("警告：%1\n").arg(w));
    }
    const ProjectFileResult w = WriteProjectFile(a.positional[1], s, *table);
    if (!w) {
        fail(w.error + QLatin1Char('\n'));
        return BadInput;
    }
    return Success;
}

int runExport(const Args& a) {
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], s, *table)) {
        return BadInput;
    }
    QString target = a.positional[1];
    // Only a name without a suffix is completed: "vars" becomes "vars.xlsx". "vars.csv" stays as
    // it is, and so does "site.v2", because whatever follows the last dot counts as a suffix.
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QStringLiteral(".xlsx");
    }
    const XlsxWriteResult r = WriteXlsxSheet(target, VarSheetRows(*table));
    if (!r.ok) {
        fail(r.error + QLatin1Char('\n'));
        return BadInput;
    }
    out(QStringLiteral("云文件导出成功！\n"));
    return Success;
}

} // namespace

// The entries are filled by position: name, synopsis, summary, listed, description, positional,
// options, run. Swapping two of the strings would still compile and only show up as wrong help or
// a wrong command name. The handlers index a.positional without checking its size, so the
// positional names given here must match what they read.
QList<Command> fileCommands() {
    return {
        {QStringLiteral("ports"),
         QString(),
         QStringLiteral("列出本机串口"),
         QString(),
         QStringLiteral("列出本机的串口：系统名称和显示名称，以制表符分隔，每行一个。"),
         {},
         {},
         runPorts},
        {QStringLiteral("show"),
         QStringLiteral("PROJECT.rorizo2 [--with-secrets]"),
         QStringLiteral("以 JSON 显示工程"),
         QStringLiteral("PROJECT.rorizo2"),
         QStringLiteral("把工程文件以 JSON 形式写到标准输出（只含所选协议的参数）。\n"
                        "密码和设备密钥显示为 null；加 --with-secrets 才写出它们。"),
         {QStringLiteral("PROJECT")},
         {{{QStringLiteral("with-secrets")},
           QString(),
           QStringLiteral("写出密码和设备密钥（注意保管输出）")}},
         runShow},
        {QStringLiteral("pack"),
         QStringLiteral("PROJECT.json OUT.rorizo2"),
         QStringLiteral("由 JSON 生成工程文件"),
         QString(),
         QStringLiteral(
             "由 JSON 生成工程文件。省略的项取程序内置的初始值（不读取设置文件，同一 JSON\n"
             "在任何机器上都生成相同的文件）；有误时不写文件。各项的取值代码见 README 的\n"
             "“JSON keys and their codes”一节。"),
         {QStringLiteral("JSON"), QStringLiteral("OUT")},
         {},
         runPack},
        {QStringLiteral("export"),
         QStringLiteral("PROJECT.rorizo2 OUT.xlsx"),
         QStringLiteral("导出云平台变量文件"),
         QString(),
         QStringLiteral("导出与窗口“导出云文件”相同的云平台变量表。"),
         {QStringLiteral("PROJECT"), QStringLiteral("OUT")},
         {},
         runExport},
    };
}

} // namespace cli
