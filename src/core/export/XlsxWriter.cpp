#include "export/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#include <xlsxwriter.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

XlsxWriteResult failure(const QString& fileName, const QString& cause) {
    return {false, QStringLiteral("无法导出文件：\n%1\n\n原因：%2")
                       .arg(QDir::toNativeSeparators(fileName), cause)};
}

QString causeOf(lxw_error err) {
    switch (err) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("内存不足。");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("无法创建文件，请检查写入权限。");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("无法使用系统临时文件夹（可能已满或不可写）。");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("写入文件时出错，磁盘可能已满。");
    default:
        return QStringLiteral("生成表格时出错（%1）。").arg(QString::fromUtf8(lxw_strerror(err)));
    }
}

// Creates an empty, new file with a name of its own in the folder. A plain
// QFile gets the permissions that the user's other new files get.
QString createTempFile(const QString& folder, const QString& baseName, QString* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(
            QStringLiteral(".%1.%2.tmp")
                .arg(baseName.left(64))
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return path;
        }
        if (!file.exists()) {
            *error = file.errorString();
            return {};
        }
    }
    *error = QStringLiteral("temporary names exhausted");
    return {};
}

// Makes sure the bytes are on the disk before the rename, so a crash right
// after it never leaves an empty file where the old one stood.
bool syncToDisk(const QString& path) {
#ifdef Q_OS_UNIX
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

std::filesystem::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

lxw_error writeCells(lxw_worksheet* sheet, const QList<QStringList>& rows) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (row[c].isEmpty()) {
                continue;
            }
            const QByteArray utf8 = row[c].toUtf8();
            const lxw_error err = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                                         utf8.constData(), nullptr);
            if (err != LXW_NO_ERROR) {
                return err;
            }
        }
    }
    return LXW_NO_ERROR;
}

} // namespace

XlsxWriteResult WriteXlsxSheet(const QString& fileName, const QList<QStringList>& rows) {
    const QFileInfo target(fileName);
    const QString folder = target.absolutePath();
    const QFileInfo folderInfo(folder);
    if (fileName.isEmpty() || target.fileName().isEmpty()) {
        return failure(fileName, QStringLiteral("没有给出文件名。"));
    }
    if (!folderInfo.exists()) {
        return failure(fileName,
                       QStringLiteral("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(folder)));
    }
    if (!folderInfo.isDir()) {
        return failure(fileName,
                       QStringLiteral("“%1”不是文件夹。").arg(QDir::toNativeSeparators(folder)));
    }
    if (target.isDir()) {
        return failure(fileName, QStringLiteral("已有同名的文件夹。"));
    }
    // The rename would replace a write-protected file too; the user protected
    // it for a reason.
    if (target.exists() && !target.isWritable()) {
        return failure(fileName, QStringLiteral("文件是只读的，请另选文件名或取消其只读属性。"));
    }

    QString tempError;
    const QString tempPath = createTempFile(folder, target.fileName(), &tempError);
    if (tempPath.isEmpty()) {
        return failure(fileName,
                       folderInfo.isWritable()
                           ? QStringLiteral("无法在该文件夹中创建文件（%1）。").arg(tempError)
                           : QStringLiteral("没有写入该文件夹的权限。"));
    }
    const auto discard = [&](const QString& cause) {
        QFile::remove(tempPath);
        return failure(fileName, cause);
    };

    const QByteArray nativeTemp = QFile::encodeName(tempPath);
    lxw_workbook* book = workbook_new(nativeTemp.constData());
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
    if (!sheet) {
        if (book) {
            lxw_workbook_free(book);
        }
        return discard(causeOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    if (const lxw_error err = writeCells(sheet, rows); err != LXW_NO_ERROR) {
        lxw_workbook_free(book);
        return discard(causeOf(err));
    }
    // Writing the cells only fills memory; the file itself is built here.
    if (const lxw_error err = workbook_close(book); err != LXW_NO_ERROR) {
        return discard(causeOf(err));
    }
    if (!syncToDisk(tempPath)) {
        return discard(QStringLiteral("写入文件时出错，磁盘可能已满。"));
    }

    if (target.exists()) {
        QFile::setPermissions(tempPath, QFile::permissions(fileName));
    }
    // Unlike QFile::rename, this replaces an existing target in one step.
    std::error_code ec;
    std::filesystem::rename(nativePath(tempPath), nativePath(fileName), ec);
    if (ec) {
        return discard(QStringLiteral("无法把新文件放到原位置（%1）。")
                           .arg(QString::fromLocal8Bit(ec.message())));
    }
    return {true, {}};
}
