/*
 * Decides from a path's status, and then its read permission, whether it can be read as a regular
 * file, returning a sentence for the first obstacle found or an empty text for none.
 */
#include "project/InputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace inputfile {

QString refusal(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    if (path.isEmpty()) {
        return QStringLiteral("没有给出文件名。");
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Follows symbolic links: what counts is the file they lead to.
    const fs::file_status status = fs::status(fs::path(QFile::encodeName(path).toStdString()), ec);
    // A missing name, or a path that runs through a plain file (a.txt/b), goes on to the switch
    // and is reported as not existing.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        if (ec == std::errc::permission_denied) {
            return QStringLiteral("无法读取文件“%1”：没有访问权限。").arg(name);
        }
        return QStringLiteral("无法读取文件“%1”：无法查看该文件。").arg(name);
    }
    switch (status.type()) {
    case fs::file_type::regular:
        break;
    case fs::file_type::not_found:
    case fs::file_type::none:
        return QStringLiteral("文件“%1”不存在。").arg(name);
    case fs::file_type::directory:
        return QStringLiteral("“%1”是文件夹，不是文件，无法读取。").arg(name);
    case fs::file_type::fifo:
        return QStringLiteral("“%1”是管道（FIFO），不是普通文件，无法读取。").arg(name);
    case fs::file_type::character:
    case fs::file_type::block:
        return QStringLiteral("“%1”是设备，不是普通文件，无法读取。").arg(name);
    default:
        return QStringLiteral("“%1”不是普通文件，无法读取。").arg(name);
    }
    // Asked last, because a missing file is not readable either and would be given the wrong
    // reason.
    if (!QFileInfo(path).isReadable()) {
        return QStringLiteral("无法读取文件“%1”：没有读取权限。").arg(name);
    }
    return QString();
}

} // namespace inputfile
