/*
 * Carries a variable table between memory and a sheet file on disk. Writing turns the table into
 * rows and gives them to the workbook writer or, for comma-separated text, to the encoder and then
 * the saver. Reading looks at the file's state, size and first bytes before one of two parsers
 * gets it; both fill the same result type. The functions share no state.
 */
#include "project/TableFile.h"

#include "project/InputFile.h"
#include "project/TableSave.h"
#include "project/TableSheet.h"
#include "project/TableXlsx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tablefile {

// Only the part after the last dot counts: "a.csv.XLSX" gives Xlsx, a name without a dot gives
// nullopt.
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
    // saveWhole returns an empty string on success, so the error text alone decides ok.
    return {error.isEmpty(), error};
}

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
        // The refusal is passed on as it stands, without the prefix that fail puts before a cause.
        result.error = refusal;
        return result;
    }
    const QFileInfo info(fileName);
    if (info.size() > MaxFileSize) {
        return fail(QStringLiteral("文件太大（超过 %1 MB），不像是变量表。")
                        .arg(MaxFileSize / (1024 * 1024)));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(file.errorString());
    }
    // peek leaves the read position at the start, so readAll below still returns these four bytes.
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
    // Content goes before the name: a zip archive named .csv is read as a workbook. A file named
    // .xlsx goes there even without the signature, so it is not parsed as text.
    if (zip || formatOf(fileName) == Format::Xlsx) {
        file.close();
        result = tablexlsx::read(fileName);
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return fail(file.errorString());
        }
        result = tablecsv::parse(bytes);
    }
    if (!result.ok) {
        return fail(result.error);
    }
    return result;
}

} // namespace tablefile
