#include "project/TableCsv.h"

#include "text/GbkText.h"

#include <QStringDecoder>

#include <algorithm>

namespace tablecsv {
namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

QString quoted(const QString& cell) {
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) &&
        !cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n'))) {
        return cell;
    }
    QString q = cell;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A spreadsheet opening the file would take a cell starting with one of these
// as a formula (or a formula's start after a tab or line break): such a cell is
// written behind an apostrophe, and the reader takes exactly that apostrophe
// off again. A cell that itself starts with an apostrophe gets one too, so
// every text comes back as it was.
bool needsGuard(const QString& cell) {
    if (cell.isEmpty()) {
        return false;
    }
    switch (cell.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'':
        return true;
    default:
        return false;
    }
}

QString guarded(const QString& cell) {
    return needsGuard(cell) ? QLatin1Char('\'') + cell : cell;
}

QString unguarded(const QString& cell) {
    if (cell.startsWith(QLatin1Char('\'')) && needsGuard(cell.mid(1))) {
        return cell.mid(1);
    }
    return cell;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The separator of the first record: commas or semicolons outside quotes,
// whichever there are more of (a comma when neither).
QChar guessSeparator(const QString& text, qsizetype from) {
    int commas = 0;
    int semicolons = 0;
    bool inQuotes = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            break;
        } else if (!inQuotes && c == QLatin1Char(',')) {
            ++commas;
        } else if (!inQuotes && c == QLatin1Char(';')) {
            ++semicolons;
        }
    }
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

bool decode(const QByteArray& bytes, QString* text, QString* error) {
    if (bytes.startsWith(Utf8Bom)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        *text = utf8(QByteArrayView(bytes).sliced(Utf8Bom.size()));
        if (utf8.hasError()) {
            *error = QStringLiteral("文件标明是 UTF-8 编码，但其中有不是 UTF-8 的字节。");
            return false;
        }
        return true;
    }
    if (bytes.contains('\0')) {
        *error = QStringLiteral("不是文本文件（含有零字节）。请另存为 CSV（逗号分隔）后再导入。");
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    *text = utf8(bytes);
    if (!utf8.hasError()) {
        return true;
    }
    // Not UTF-8: a Chinese Windows saves CSV in its code page, GBK.
    QStringDecoder gbkDecoder("GBK");
    *text = gbkDecoder(bytes);
    if (!gbkDecoder.isValid() || gbkDecoder.hasError()) {
        *error = QStringLiteral("无法识别文件的编码：既不是 UTF-8，也不是 GBK。");
        return false;
    }
    return true;
}

} // namespace

QByteArray toCsv(const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString& cell : row) {
            cells << quoted(guarded(cell));
        }
        text += cells.join(QLatin1Char(','));
        text += QLatin1String("\r\n");
    }
    return Utf8Bom + text.toUtf8();
}

ReadResult parse(const QByteArray& bytes) {
    ReadResult result;
    QString text;
    if (!decode(bytes, &text, &result.error)) {
        return result;
    }

    qsizetype i = 0;
    // Spreadsheet programs accept a first line "sep=;" that names the
    // separator; they do not show it as a row.
    QChar sep;
    if (text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive) && text.size() >= 5) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        const QString line = text.left(end < 0 ? text.size() : end).trimmed();
        if (line.size() == 5) {
            sep = line[4];
            i = end < 0 ? text.size() : end + 1;
        }
    }
    if (sep.isNull()) {
        sep = guessSeparator(text, i);
    }

    int number = 1; // the record's row number, as a spreadsheet program shows it
    QStringList cells;
    QString cell;
    bool inQuotes = false;
    bool wasQuoted = false;
    int quoteRow = 0;
    const auto endCell = [&] {
        cells << unguarded(cell);
        cell.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endCell();
        const bool empty = std::all_of(cells.cbegin(), cells.cend(),
                                       [](const QString& c) { return c.trimmed().isEmpty(); });
        if (!empty) {
            result.sheet.append({number, cells});
        }
        cells.clear();
        ++number;
    };

    const qsizetype n = text.size();
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == sep) {
            endCell();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            endRecord();
        } else if (c == QLatin1Char('"') && !wasQuoted &&
                   std::all_of(cell.cbegin(), cell.cend(), isBlank)) {
            // An opening quote, perhaps after blanks (a hand-written "a; "b"").
            cell.clear();
            inQuotes = true;
            wasQuoted = true;
            quoteRow = number;
        } else if (wasQuoted && isBlank(c)) {
            // Blanks between a closing quote and the separator are no text.
        } else {
            // Anything else, a quote inside an unquoted cell included, is
            // taken as it stands, as spreadsheet programs do.
            cell += c;
        }
    }
    if (inQuotes) {
        result.sheet.clear();
        result.error = QStringLiteral("第 %1 行：引号没有结束（以引号开头的单元格要以引号结束）。")
                           .arg(quoteRow);
        return result;
    }
    if (!cell.isEmpty() || !cells.isEmpty() || wasQuoted) {
        endRecord();
    }
    result.ok = true;
    return result;
}

} // namespace tablecsv
