#include "Readers.h"

#include "CliOutput.h"
#include "project/InputFile.h"
#include "project/ProjectFile.h"
#include "project/TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {
namespace {

// JSON of a full project is well under 300 KB; anything near this is not one.
constexpr qint64 MaxJsonBytes = 16 * 1024 * 1024;

bool refuse(const QString& message) {
    fail(message + QLatin1Char('\n'));
    return false;
}

} // namespace

bool readProject(const QString& path, DeviceSettings& settings, VarTable& table) {
    const ProjectFileResult r = ReadProjectFile(path, settings, table);
    if (r) {
        return true;
    }
    // The window's "the open project stays as it was" means nothing here.
    QString message = r.error;
    if (message.endsWith(project::UnchangedSentence)) {
        message.chop(project::UnchangedSentence.size());
    }
    return refuse(message);
}

bool readProject(const QString& path, ProjectData& project) {
    return readProject(path, project.settings, *project.table);
}

QString withXlsxSuffix(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".xlsx") : path;
}

bool readSheet(const QString& path, tablecsv::ReadResult& read) {
    read = tablefile::read(path);
    return read.ok || refuse(read.error);
}

bool readJson(const QString& path, QByteArray& text) {
    if (const QString refusal = inputfile::refusal(path); !refusal.isEmpty()) {
        return refuse(refusal);
    }
    const QString name = QDir::toNativeSeparators(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return refuse(QStringLiteral("无法打开 JSON 文件“%1”。").arg(name));
    }
    // Read one byte past the bound, so a file that grows meanwhile is caught too.
    text = in.read(MaxJsonBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        return refuse(QStringLiteral("读取 JSON 文件“%1”时出错。").arg(name));
    }
    if (text.size() > MaxJsonBytes) {
        return refuse(QStringLiteral("JSON 文件“%1”超过 16 MB，不像是工程的 JSON，未写出工程文件。")
                          .arg(path));
    }
    return true;
}

} // namespace cli
