// pack: a project's JSON into a project file; nothing is written when the
// JSON is refused.

#include "CliOutput.h"
#include "Commands.h"
#include "Readers.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"

#include <memory>

namespace cli {
namespace {

// Turns a JSON text into a project file in three steps: read the text, parse it into local
// settings and a variable table, write both out. runPack fills the request from the two
// positionals and pack carries it through. A failure at a step ends the command with BadInput
// before the next one starts, so a parse error leaves the output path untouched.
struct PackRequest {
    QString json;
    QString output;
};

int pack(const PackRequest& r) {
    QByteArray text;
    if (!readJson(r.json, text)) {
        return BadInput;
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    const projectjson::ParseResult parsed = projectjson::fromJsonText(text, s, *table);
    if (!parsed.ok) {
        fail(QStringLiteral("“%1”有误，未写出工程文件：%2\n").arg(r.json, parsed.error));
        return BadInput;
    }
    // Warnings come only with a JSON that was accepted; they are shown, and the file is written
    // all the same.
    for (const QString& w : parsed.warnings) {
        err(QStringLiteral("警告：%1\n").arg(w));
    }
    const ProjectFileResult w = WriteProjectFile(r.output, s, *table);
    if (!w) {
        return badInput(w.error);
    }
    return Success;
}

int runPack(const Args& a) {
    return pack({.json = a.positional[0], .output = a.positional[1]});
}

} // namespace

Command packCommand() {
    return {
        .name = QStringLiteral("pack"),
        .synopsis = QStringLiteral("PROJECT.json OUT.rorizo2"),
        .summary = QStringLiteral("由 JSON 生成工程文件"),
        .listed = QString(),
        .description = QStringLiteral(
            "由 JSON 生成工程文件。省略的项取程序内置的初始值（不读取设置文件，同一 JSON\n"
            "在任何机器上都生成相同的文件）；有误时不写文件。各项的取值代码见 README 的\n"
            "“JSON keys and their codes”一节。"),
        .positional = {QStringLiteral("JSON"), QStringLiteral("OUT")},
        .options = {},
        .run = runPack,
    };
}

} // namespace cli
