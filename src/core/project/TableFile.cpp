#include "project/TableFile.h"

#include "files/FileErrors.h"
#include "project/InputFile.h"
#include "project/TableSave.h"
#include "project/TableSheet.h"
#include "project/TableXlsx.h"
#include "zip/ZipRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace tablefile {

std::optional<Format> formatOf(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) {
        return Format::Xlsx;
    }
    if (suffix == QLatin1String("csv")) {
        return Format::Csv;
    }
    return std::nullopt;
}

WriteResult write(const QString& fileName, const VarTable& table) {
    const std::optional<Format> format = formatOf(fileName);
    if (!format) {
        return {false,
                QStringLiteral("无法导出变量表：\n%1\n\n原因：只能导出为 .xlsx 或 .csv 文件。")
                    .arg(QDir::toNativeSeparators(fileName))};
    }
    // Checked before anything is built: a pipe or a device is never written.
    if (const QString problem = tablesave::targetProblem(fileName); !problem.isEmpty()) {
        return {false, problem};
    }
    const QList<QStringList> rows = tablesheet::sheetRows(table);
    if (*format == Format::Xlsx) {
        const tablexlsx::WriteResult r = tablexlsx::write(fileName, rows);
        return {r.ok, r.error};
    }
    const auto fail = [&](const QString& cause) {
        return WriteResult{false, tablesave::exportError(fileName, cause)};
    };
    if (QFileInfo(fileName).isDir()) {
        return fail(QStringLiteral("已有同名的文件夹。"));
    }
    const QByteArray bytes = tablecsv::toCsv(rows);
    const QString error = tablesave::saveWhole(fileName, bytes);
    return {error.isEmpty(), error};
}

namespace {

// An OpenDocument package names its kind in a first entry "mimetype"
// (LibreOffice Calc: application/vnd.oasis.opendocument.spreadsheet); one
// without it still has content.xml and no workbook part.
bool isOpenDocument(const QString& fileName) {
    ZipRead zip;
    QString why;
    if (!zip.open(fileName, &why)) {
        return false;
    }
    if (zip.contains(QStringLiteral("mimetype"))) {
        const std::optional<QByteArray> kind = zip.entry(QStringLiteral("mimetype"), &why, 1024);
        if (kind && kind->startsWith("application/vnd.oasis.opendocument")) {
            return true;
        }
    }
    return zip.contains(QStringLiteral("content.xml")) &&
           !zip.contains(QStringLiteral("[Content_Types].xml"));
}

} // namespace

tablecsv::ReadResult read(const QString& fileName) {
    tablecsv::ReadResult result;
    const auto fail = [&](const QString& cause) {
        result.ok = false;
        result.sheet.clear();
        result.error =
            QStringLiteral("无法导入变量表“%1”：%2").arg(QDir::toNativeSeparators(fileName), cause);
        return result;
    };
    if (const QString refusal = inputfile::refusal(fileName); !refusal.isEmpty()) {
        result.ok = false;
        result.error = refusal;
        return result;
    }
    const QFileInfo info(fileName);
    if (info.size() > MaxFileSize) {
        return fail(QStringLiteral("文件太大（超过 %1 MB），不像是变量表。")
                        .arg(MaxFileSize / (1024 * 1024)));
    }
    QFile file(fileName);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("无法打开：%1。").arg(fileerrors::causeOf(file, errno)));
    }
    const QByteArray head = file.peek(4);
    const bool zip = head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06");
    if (info.size() == 0) {
        // Nothing to read; the sheet check reports the missing heading row.
        result.ok = true;
        return result;
    }
    // The binary workbook of old Excel versions (a compound document).
    if (head.startsWith("\xD0\xCF\x11\xE0")) {
        return fail(QStringLiteral("这是旧版 Excel 的 .xls 格式，请在 Excel 中另存为 .xlsx 或 "
                                   ".csv 后再导入。"));
    }
    if (zip || formatOf(fileName) == Format::Xlsx) {
        file.close();
        if (zip && isOpenDocument(fileName)) {
            return fail(QStringLiteral("这是 OpenDocument 表格（如 .ods），本程序不读取这种格式，"
                                       "请另存为 .xlsx 或 .csv 后再导入。"));
        }
        result = tablexlsx::read(fileName);
    } else {
        errno = 0;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return fail(QStringLiteral("读取时出错：%1。").arg(fileerrors::causeOf(file, errno)));
        }
        result = tablecsv::parse(bytes);
    }
    if (!result.ok) {
        return fail(result.error);
    }
    return result;
}

} // namespace tablefile
