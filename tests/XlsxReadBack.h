#pragma once
// Reads the first worksheet of an .xlsx file back the way a spreadsheet program
// does: unzip the parts (CRC checked), resolve shared strings, decode the
// format's "_xHHHH_" escapes in texts, note each cell's type. Used by the tests
// to check what a written workbook really holds.

#include "zip/ZipRead.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace xlsxread {

struct Cell {
    QString text;
    QString type; // the cell's t attribute: "s", "inlineStr", "str", "n", "b" or empty
};

struct Sheet {
    bool ok = false;
    QString problem;
    QMap<int, QMap<int, Cell>> cells; // row -> column -> cell, both from 1
};

inline QByteArray unzipPart(const QString& file, const QString& part, bool* ok) {
    ZipRead zip;
    QString error;
    *ok = false;
    if (!zip.open(file, &error) || !zip.contains(part))
        return {};
    const std::optional<QByteArray> bytes = zip.entry(part, &error);
    *ok = bytes.has_value();
    return bytes.value_or(QByteArray());
}

// "_x0041_" stands for "A" in a text of the format, as a conforming reader
// shows it; "_x005F_" is the underscore that keeps a literal "_x0041_" intact.
inline QString decodeEscapes(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

// "AB12" -> column 28, row 12.
inline bool cellRef(const QString& ref, int* row, int* col) {
    int c = 0;
    int i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    bool ok = false;
    *row = ref.mid(i).toInt(&ok);
    *col = c;
    return ok && c > 0;
}

// Reads every <t> under the current element up to its end tag.
inline QString collectText(QXmlStreamReader& xml) {
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
            text += decodeEscapes(xml.readElementText());
        } else if (xml.isEndElement() && xml.name() == end) {
            break;
        }
    }
    return text;
}

inline Sheet readFirstSheet(const QString& file) {
    Sheet sheet;
    bool ok = false;
    const QByteArray sheetXml = unzipPart(file, QStringLiteral("xl/worksheets/sheet1.xml"), &ok);
    if (!ok) {
        sheet.problem = QStringLiteral("no xl/worksheets/sheet1.xml");
        return sheet;
    }
    QStringList shared;
    bool haveShared = false;
    const QByteArray sharedXml =
        unzipPart(file, QStringLiteral("xl/sharedStrings.xml"), &haveShared);
    if (haveShared) {
        QXmlStreamReader xml(sharedXml);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                shared.append(collectText(xml));
            }
        }
        if (xml.hasError()) {
            sheet.problem = QStringLiteral("sharedStrings.xml: ") + xml.errorString();
            return sheet;
        }
    }

    QXmlStreamReader xml(sheetXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("c")) {
            continue;
        }
        int row = 0;
        int col = 0;
        if (!cellRef(xml.attributes().value(QLatin1String("r")).toString(), &row, &col)) {
            sheet.problem = QStringLiteral("cell without a valid reference");
            return sheet;
        }
        Cell cell;
        cell.type = xml.attributes().value(QLatin1String("t")).toString();
        QString value;
        QString inlineText;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                inlineText = collectText(xml);
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        if (cell.type == QLatin1String("s")) {
            bool isIndex = false;
            const int index = value.toInt(&isIndex);
            if (!isIndex || index < 0 || index >= shared.size()) {
                sheet.problem = QStringLiteral("shared string index %1 out of range").arg(value);
                return sheet;
            }
            cell.text = shared[index];
        } else if (cell.type == QLatin1String("inlineStr")) {
            cell.text = inlineText;
        } else {
            cell.text = value;
        }
        sheet.cells[row][col] = cell;
    }
    if (xml.hasError()) {
        sheet.problem = QStringLiteral("sheet1.xml: ") + xml.errorString();
        return sheet;
    }
    sheet.ok = true;
    return sheet;
}

inline bool isTextCell(const Cell& cell) {
    return cell.type == QLatin1String("s") || cell.type == QLatin1String("inlineStr");
}

// Compares the sheet with the expected rows (rows[r][c] at row r + 1, column
// c + 1): every non-empty text must stand there as a text cell, every empty
// text must leave its cell out, and no other cell may exist. Returns the first
// difference, or an empty text.
inline QString compareSheet(const Sheet& sheet, const QList<QStringList>& rows) {
    if (!sheet.ok) {
        return sheet.problem;
    }
    int expectedCells = 0;
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const int row = r + 1;
            const int col = c + 1;
            const bool present = sheet.cells.value(row).contains(col);
            if (rows[r][c].isEmpty()) {
                if (present) {
                    return QStringLiteral("row %1 column %2 should be empty").arg(row).arg(col);
                }
                continue;
            }
            ++expectedCells;
            if (!present) {
                return QStringLiteral("row %1 column %2 missing, expected \"%3\"")
                    .arg(row)
                    .arg(col)
                    .arg(rows[r][c]);
            }
            const Cell cell = sheet.cells.value(row).value(col);
            if (!isTextCell(cell)) {
                return QStringLiteral("row %1 column %2 has type \"%3\", not text")
                    .arg(row)
                    .arg(col)
                    .arg(cell.type);
            }
            if (cell.text != rows[r][c]) {
                return QStringLiteral("row %1 column %2: \"%3\" instead of \"%4\"")
                    .arg(row)
                    .arg(col)
                    .arg(cell.text, rows[r][c]);
            }
        }
    }
    int cellCount = 0;
    for (const auto& row : sheet.cells) {
        cellCount += int(row.size());
    }
    if (cellCount != expectedCells) {
        return QStringLiteral("%1 cells in the sheet, expected %2")
            .arg(cellCount)
            .arg(expectedCells);
    }
    return {};
}

} // namespace xlsxread
