// show: a project file as JSON on standard output, what the JSON cannot carry
// on standard error.

#include "CliOutput.h"
#include "Commands.h"
#include "Readers.h"
#include "project/ProjectJson.h"

namespace cli {
namespace {

// Prints a project file as JSON. runShow builds the request, and show reads the whole project
// before it prints anything, so an unreadable file gives BadInput and no partial JSON. Secrets are
// written out only when the flag in the request says so; it goes straight to toJsonText.
const Option WithSecrets{{QStringLiteral("with-secrets")},
                         QString(),
                         QStringLiteral("写出密码和设备密钥（注意保管输出）")};

struct ShowRequest {
    QString project;
    bool withSecrets = false;
};

int show(const ShowRequest& r) {
    ProjectData p;
    if (!readProject(r.project, p)) {
        return BadInput;
    }
    out(QString::fromUtf8(projectjson::toJsonText(p.settings, *p.table, r.withSecrets)));
    // These notes use err, not out, so that output piped into a file or a parser holds the JSON
    // alone. They do not affect the exit code.
    for (const QString& n : projectjson::lossNotes(p.settings, *p.table)) {
        err(QStringLiteral("注意：%1\n").arg(n));
    }
    return Success;
}

int runShow(const Args& a) {
    return show({.project = a.positional[0], .withSecrets = a.isSet(WithSecrets)});
}

} // namespace

Command showCommand() {
    return {
        .name = QStringLiteral("show"),
        .synopsis = QStringLiteral("PROJECT.rorizo2 [--with-secrets]"),
        .summary = QStringLiteral("以 JSON 显示工程"),
        .listed = QStringLiteral("PROJECT.rorizo2"),
        .description = QStringLiteral("把工程文件以 JSON 形式写到标准输出（只含所选协议的参数）。\n"
                                      "密码和设备密钥显示为 null；加 --with-secrets 才写出它们。"),
        .positional = {QStringLiteral("PROJECT")},
        .options = {WithSecrets},
        .run = runShow,
    };
}

} // namespace cli
