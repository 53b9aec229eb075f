/*
 * Turns sheet rows into an .xlsx workbook and reads a workbook's first worksheet back into rows.
 * Writing builds the workbook through the library in a scratch folder, checks that it reads back
 * whole, and only then hands its bytes to the saving code, so a failed build leaves the target
 * alone. Reading walks the zip from the package relationships to the workbook, then to its first
 * sheet and shared strings, and finally through the sheet's XML cell by cell. Each step reports
 * failure with a cause, and the first failure ends the run with no rows returned.
 */
#include "project/TableXlsx.h"

#include "export/XlsxWriter.h"
#include "files/FileErrors.h"
#include "project/TableSave.h"
#include "zip/ZipRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "sheetlibs/SheetLibs.h"
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace tablexlsx {
namespace {

// Largest sheet the reader builds in memory: far beyond any variable table,
// small enough that a hostile file cannot exhaust memory with empty cells.
constexpr qint64 MaxCellSlots = 2 * 1024 * 1024;
constexpr int MaxColumns = 16384; // XFD, the last column a workbook has
constexpr int MaxRows = 1048576;

// Every entry of the built workbook reads back whole (CRC checked).
bool wholeArchive(const QString& path) {
    // Opening is not enough, because damage inside an entry shows only when the entry is read. An
    // archive without entries counts as not whole.
    ZipRead zip;
    QString why;
    if (!zip.open(path, &why)) {
        return false;
    }
    const QStringList names = zip.names();
    return !names.isEmpty() && std::all_of(names.cbegin(), names.cend(), [&](const QString& n) {
        return zip.entry(n, &why).has_value();
    });
}

// The workbook into `path`; the cells as texts, the number columns as numbers.
// The library's own scratch files go to `scratchFolder`.
lxw_error buildWorkbook(const XlsxLib& lib, const QString& path, const QString& scratchFolder,
                        const QList<QStringList>& rows) {
    // Both byte arrays are named locals because the library is given raw pointers into them; a
    // temporary would leave options.tmpdir dangling before the workbook is closed.
    const QByteArray native = QFile::encodeName(path);
    QByteArray scratch = QFile::encodeName(scratchFolder);
    lxw_workbook_options options{};
    options.tmpdir = scratch.data();
    lxw_workbook* book = lib.workbook_new_opt(native.constData(), &options);
    if (!book) {
        return LXW_ERROR_CREATING_XLSX_FILE;
    }
    lxw_worksheet* sheet = lib.workbook_add_worksheet(book, "变量表");
    lxw_format* bold = lib.workbook_add_format(book);
    if (!sheet || !bold) {
        // Until workbook_close runs, the book belongs to this function, so each early return must
        // free it. workbook_close frees the book itself, even when it fails, so nothing may free
        // it after that call.
        lib.lxw_workbook_free(book);
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    }
    lib.format_set_bold(bold);
    lib.worksheet_freeze_panes(sheet, 1, 0);
    lxw_error err = LXW_NO_ERROR;
    // Both loops test err, so the first failed cell stops the writing and its code reaches the
    // caller.
    for (qsizetype r = 0; r < rows.size() && err == LXW_NO_ERROR; ++r) {
        const QStringList& row = rows[r];
        for (qsizetype c = 0; c < row.size() && err == LXW_NO_ERROR; ++c) {
            const QString& text = row[c];
            if (text.isEmpty()) {
                continue;
            }
            bool isInt = false;
            const qint64 value = text.toLongLong(&isInt);
            // A number column still falls back to text when its cell is not a whole number, so
            // nothing is lost. "12" is written as the number 12, while "12a" stays a string. Row 0
            // is excluded because it holds the headings.
            if (r > 0 && tablesheet::isNumberColumn(int(c)) && isInt) {
                err = lib.worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), double(value),
                                                 nullptr);
            } else {
                // "_x0041_" typed as a unit must not come back as "A".
                const QByteArray utf8 = EscapeXlsxText(text).toUtf8();
                err = lib.worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                                 utf8.constData(), r == 0 ? bold : nullptr);
            }
        }
    }
    if (err != LXW_NO_ERROR) {
        lib.lxw_workbook_free(book);
        return err;
    }
    // Wide enough for the headings and the Chinese words below them.
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().size();
    // The heading row decides how many columns are widened, each to about 14 characters; with no
    // rows there is nothing to widen.
    for (qsizetype c = 0; c < columns; ++c) {
        lib.worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 14, nullptr);
    }
    return lib.workbook_close(book);
}

// Resolves a relationship target against the folder of the part that names it.
QString resolve(const QString& fromFolder, const QString& target) {
    // Parts inside the zip have no leading slash, so "/xl/worksheets/sheet1.xml" loses its own. A
    // relative "worksheets/sheet1.xml" named from folder "xl" gives the same path, and cleanPath
    // folds any ".." steps.
    if (target.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(target.mid(1));
    }
    return QDir::cleanPath(fromFolder.isEmpty() ? target : fromFolder + QLatin1Char('/') + target);
}

// "xl/workbook.xml" gives "xl"; a part at the top of the package gives an empty string, which
// resolve and relsOf treat as the root.
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself, which is how locateSheet begins.
QString relsOf(const QString& part) {
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
           name + QStringLiteral(".rels");
}

// Where a part stops being sound XML, for the message.
QString xmlProblem(const QString& part, const QXmlStreamReader& xml) {
    return QStringLiteral("%1 的第 %2 行不是完整的 XML").arg(part).arg(xml.lineNumber());
}

// Reads parts out of an open archive and remembers why the last failed read failed. It keeps a
// reference to the archive, which must outlive it. A later success does not clear error(), so it
// is meaningful only right after a call returned nothing.
class Reader {
public:
    explicit Reader(const ZipRead& zip) : zip_(zip) {}

    std::optional<QByteArray> part(const QString& name) {
        QString why;
        std::optional<QByteArray> data = zip_.entry(name, &why);
        if (!data) {
            error_ = why;
        }
        return data;
    }

    // The relationships of a part: id -> (type, resolved target).
    struct Rel {
        QString id;
        QString type;
        QString target;
    };
    std::optional<QList<Rel>> rels(const QString& ofPart) {
        const QString name = relsOf(ofPart);
        // A part without a relationships file simply has no relationships, so this is an empty
        // list and not a failure. Callers get nullopt only when the file exists but cannot be read
        // or parsed.
        if (!zip_.contains(name)) {
            return QList<Rel>();
        }
        const std::optional<QByteArray> data = part(name);
        if (!data) {
            return std::nullopt;
        }
        QList<Rel> list;
        QXmlStreamReader xml(*data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                const QXmlStreamAttributes a = xml.attributes();
                list.append(
                    {a.value(QLatin1String("Id")).toString(),
                     a.value(QLatin1String("Type")).toString(),
                     resolve(folderOf(ofPart), a.value(QLatin1String("Target")).toString())});
            }
        }
        // atEnd() is also true after a parse error, so the loop ends the same way for sound and
        // for broken XML. Without this check a cut file would pass as a shorter list.
        if (xml.hasError()) {
            error_ = xmlProblem(name, xml);
            return std::nullopt;
        }
        return list;
    }

    // Why the last part or relationships could not be read.
    const QString& error() const { return error_; }
    bool contains(const QString& name) const { return zip_.contains(name); }

private:
    const ZipRead& zip_;
    QString error_;
};

// The text of a <si> or <is>: its <t> elements, phonetic runs (<rPh>) left out.
QString stringItem(QXmlStreamReader& xml) {
    // Copied before the first readNext(), since the reader's name changes with every token. Taking
    // the name from the current element lets one loop serve both <si> and <is>.
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t")) {
                // The element text is consumed even inside a phonetic run, so that the reader
                // moves past the <t>; only adding it to the result depends on the counter.
                const QString t = xml.readElementText();
                if (phonetic == 0) {
                    text += t;
                }
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh")) {
                --phonetic;
            } else if (xml.name() == end) {
                break;
            }
        }
    }
    return unescape(text);
}

// "AB12" -> column 27 (0-based), row 12. False for anything else.
bool cellRef(QStringView ref, int* row, int* column) {
    // Letters count as base 26 with A = 1: for "AB", 1 * 26 + 2 = 28, which becomes column 27 once
    // made 0-based. Stopping after four letters keeps c from overflowing on long input, and four
    // letters are already too many, as "AAAA" is 18279. The outputs are set only on success, so a
    // caller's column survives a bad reference.
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && i < 4 && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        c = c * 26 + (ref[i].unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0) {
        return false;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > MaxRows || c > MaxColumns) {
        return false;
    }
    *row = r;
    *column = c - 1;
    return true;
}

} // namespace

// Undoes the workbook escape for characters, "_x" plus four hex digits plus "_". Text that merely
// resembles an escape, such as "_xyzzy_", is kept as it is. The result is not scanned again:
// "_x005F_x0041_" becomes "_x0041_" and not "A", which is how a literally typed escape survives.
QString unescape(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < n && text[i + 1] == QLatin1Char('x') &&
            text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // An escape is seven characters long: six are skipped here and the seventh by the
                // loop's own increment.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Gives a stored number the text a person would type: "5.0" becomes "5" and "1E3" becomes "1000".
// Anything that is not a finite number comes back trimmed but otherwise unchanged.
QString numberText(const QString& value) {
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return value.trimmed();
    }
    // Whole values go through qint64 so that they print without an exponent; the 1e15 bound keeps
    // the cast in range and the value exact.
    if (std::floor(d) == d && std::fabs(d) < 1e15) {
        return QString::number(qint64(d));
    }
    // Fifteen significant digits hide binary rounding, so a stored 0.30000000000000004 reads as
    // "0.3".
    return QString::number(d, 'g', 15);
}

WriteResult write(const QString& fileName, const QList<QStringList>& rows) {
    // Wraps a bare cause into the full export message. The texts of targetProblem and saveWhole
    // are returned without it.
    const auto fail = [&](const QString& cause) {
        return WriteResult{false, tablesave::exportError(fileName, cause)};
    };
    if (QFileInfo(fileName).isDir()) {
        return fail(QStringLiteral("已有同名的文件夹。"));
    }
    if (const QString problem = tablesave::targetProblem(fileName); !problem.isEmpty()) {
        return {false, problem};
    }
    QString unavailable;
    const XlsxLib* lib = xlsxLib(&unavailable);
    if (!lib) {
        return fail(unavailable);
    }
    // libxlsxwriter writes to a file name only: the workbook is built in a
    // scratch folder of our own beside the target (the system's temporary
    // folder may be small or full where the target's is not, and nothing is
    // left there on failure), then put in place whole through QSaveFile. The
    // folder and everything in it go when `scratch` does, on every path.
    QFileInfo target(fileName);
    // For a link, the scratch folder goes beside the file the link points to, since the link
    // itself may lie on a different disk.
    if (target.isSymLink()) {
        target = QFileInfo(target.symLinkTarget());
    }
    // Cleared first so that the message below cannot report an error left over from some earlier
    // call.
    errno = 0;
    // QTemporaryDir replaces the XXXXXX with a unique suffix. The name is cut to 64 characters so
    // that a long file name still leaves room: at three bytes each they take 192 bytes, well under
    // the usual limit of 255.
    QTemporaryDir scratch(
        QDir(target.absolutePath())
            .filePath(QLatin1Char('.') + target.fileName().left(64) + QStringLiteral(".XXXXXX")));
    if (!scratch.isValid()) {
        return fail(QStringLiteral("无法在目标文件夹中创建临时文件夹：%1。")
                        .arg(fileerrors::causeOf(errno)));
    }
    const QString built = scratch.filePath(QStringLiteral("table.xlsx"));
    lxw_error buildError = LXW_NO_ERROR;
    {
        // The inner block ends the life of this object as soon as the build returns, so it does
        // not extend to the error handling below.
        const XlsxQuietStderr quiet;
        buildError = buildWorkbook(*lib, built, scratch.path(), rows);
    }
    if (buildError != LXW_NO_ERROR) {
        return fail(XlsxWriteCause(buildError));
    }
    QFile in(built);
    if (!in.open(QIODevice::ReadOnly)) {
        return fail(XlsxWriteCause(LXW_ERROR_READING_TMPFILE));
    }
    const QByteArray bytes = in.readAll();
    in.close();
    // The library does not check every write of its own: a full disk or a
    // size limit can leave a cut workbook behind a success code.
    if (bytes.isEmpty() || !wholeArchive(built)) {
        return fail(QStringLiteral("写入的文件不完整，磁盘可能已满或超出了文件大小限制。"
                                   "原有的文件没有改变。"));
    }

    // The first step that is given the target to write. An empty error text means success, so both
    // fields of the result come from the one string.
    const QString error = tablesave::saveWhole(fileName, bytes);
    return {error.isEmpty(), error};
}

namespace {

// The parts a sheet is read from.
struct SheetParts {
    QString sheet;  // the first worksheet
    QString shared; // the shared strings; empty when the workbook has none
};

// The workbook part (named by the package's relationships, usually
// xl/workbook.xml), its first <sheet> and the parts its relationships name.
std::optional<SheetParts> locateSheet(Reader& reader, QString* cause) {
    // The usual place, kept when the package relationships do not name a workbook part.
    QString workbook = QStringLiteral("xl/workbook.xml");
    const auto root = reader.rels(QString());
    if (!root) {
        *cause = reader.error();
        return std::nullopt;
    }
    for (const auto& rel : *root) {
        // Only the end of the type is compared, because its leading namespace differs between the
        // transitional and strict forms of the format.
        if (rel.type.endsWith(QLatin1String("/officeDocument"))) {
            workbook = rel.target;
        }
    }
    if (!reader.contains(workbook)) {
        *cause = QStringLiteral("缺少 %1").arg(workbook);
        return std::nullopt;
    }
    const std::optional<QByteArray> workbookXml = reader.part(workbook);
    if (!workbookXml) {
        *cause = reader.error();
        return std::nullopt;
    }
    QString firstSheetId;
    QXmlStreamReader xml(*workbookXml);
    // Stops at the first sheet in the workbook's own order. The rest of the part is then not
    // parsed, so the error check after the loop covers only what was read up to there.
    while (!xml.atEnd() && firstSheetId.isEmpty()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // r:id, whatever the prefix of the relationships namespace.
                if (a.name() == QLatin1String("id") && !a.prefix().isEmpty()) {
                    firstSheetId = a.value().toString();
                }
            }
            // Fails at once; going on would silently import a later sheet in place of the first.
            if (firstSheetId.isEmpty()) {
                *cause = QStringLiteral("%1 中的工作表没有关系编号").arg(workbook);
                return std::nullopt;
            }
        }
    }
    // Tested before the missing sheet, so that broken XML is reported as such and not as a
    // workbook without sheets.
    if (xml.hasError()) {
        *cause = xmlProblem(workbook, xml);
        return std::nullopt;
    }
    if (firstSheetId.isEmpty()) {
        *cause = QStringLiteral("工作簿中没有工作表");
        return std::nullopt;
    }
    const auto bookRels = reader.rels(workbook);
    if (!bookRels) {
        *cause = reader.error();
        return std::nullopt;
    }
    SheetParts parts;
    // The sheet is found by its relationship id, the shared strings by their type. Targets were
    // already resolved against the workbook's folder by rels(), so they can be used as entry names
    // directly.
    for (const auto& rel : *bookRels) {
        if (rel.id == firstSheetId) {
            parts.sheet = rel.target;
        } else if (rel.type.endsWith(QLatin1String("/sharedStrings"))) {
            parts.shared = rel.target;
        }
    }
    if (parts.sheet.isEmpty()) {
        *cause = QStringLiteral("找不到第一个工作表");
        return std::nullopt;
    }
    return parts;
}

// The shared strings, in their order; none when the workbook has no such part.
std::optional<QStringList> sharedStrings(Reader& reader, const QString& part, QString* cause) {
    QStringList shared;
    if (part.isEmpty()) {
        return shared;
    }
    const std::optional<QByteArray> data = reader.part(part);
    if (!data) {
        *cause = reader.error();
        return std::nullopt;
    }
    QXmlStreamReader xml(*data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            // Cells refer to these strings by position, so an empty item must be appended too;
            // skipping it would shift every string after it.
            shared.append(stringItem(xml));
        }
    }
    if (xml.hasError()) {
        *cause = xmlProblem(part, xml);
        return std::nullopt;
    }
    return shared;
}

// The rows of one worksheet's XML. Cells belong to the row around them: a row
// inside a row, or a cell outside any, is a damaged sheet, not something to
// guess a place for.
class WorksheetReader {
public:
    // TooLarge is kept apart from Damaged because the caller has its own message for it and no
    // cause is set.
    enum class Outcome { Read, Damaged, TooLarge };

    // The shared strings are held by reference and must outlive the reader.
    WorksheetReader(const QByteArray& data, const QStringList& shared)
        : xml_(data), shared_(shared) {}

    // Reads every row into `sheet`; `cause` says why a sheet is damaged.
    Outcome read(const QString& part, tablesheet::Sheet& sheet, QString* cause) {
        // readCell consumes everything up to the cell's end tag, so this loop sees just the row
        // and cell level. On failure the sheet may already hold earlier rows, which the caller has
        // to clear.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement() && xml_.name() == QLatin1String("row")) {
                if (!startRow(cause)) {
                    return Outcome::Damaged;
                }
            } else if (xml_.isEndElement() && xml_.name() == QLatin1String("row")) {
                endRow(sheet);
            } else if (xml_.isStartElement() && xml_.name() == QLatin1String("c")) {
                const Outcome cell = readCell(cause);
                if (cell != Outcome::Read) {
                    return cell;
                }
            }
        }
        if (xml_.hasError()) {
            *cause = xmlProblem(part, xml_);
            return Outcome::Damaged;
        }
        return Outcome::Read;
    }

private:
    // Opens a row and settles its number. A row without a number follows the previous one, and a
    // stated number must be greater than the last, so row numbers strictly increase. Rows marked
    // 2, unmarked, 3 fail at the third, because the unmarked row already became 3.
    bool startRow(QString* cause) {
        if (inRow_) {
            *cause = QStringLiteral("第 %1 行中套着另一行").arg(rowNumber_);
            return false;
        }
        inRow_ = true;
        const QStringView r = xml_.attributes().value(QLatin1String("r"));
        if (r.isEmpty()) {
            ++rowNumber_;
        } else {
            bool ok = false;
            const int n = r.toInt(&ok);
            if (!ok || n <= rowNumber_ || n > MaxRows) {
                *cause = QStringLiteral("行号“%1”有误").arg(r.toString());
                return false;
            }
            rowNumber_ = n;
        }
        row_.number = rowNumber_;
        // Set before the first column, so that a first cell without a reference lands in column 0.
        column_ = -1;
        return true;
    }

    // Closes the row and keeps it only if some cell holds more than blanks. Dropped rows still
    // counted in rowNumber_, so the rows that remain carry their true numbers in the file. A row
    // without cells counts as empty as well.
    void endRow(tablesheet::Sheet& sheet) {
        inRow_ = false;
        const bool empty = std::all_of(row_.cells.cbegin(), row_.cells.cend(),
                                       [](const QString& c) { return c.trimmed().isEmpty(); });
        if (!empty) {
            sheet.append(row_);
        }
        row_ = {};
    }

    // Places one cell in the current row. The column comes from the cell's reference or, lacking
    // one, is the column after the previous cell; a reference that names another row makes the
    // sheet damaged.
    Outcome readCell(QString* cause) {
        if (!inRow_) {
            *cause = rowNumber_ == 0
                         ? QStringLiteral("第 1 行之前有不属于任何行的单元格")
                         : QStringLiteral("第 %1 行之后有不属于任何行的单元格").arg(rowNumber_);
            return Outcome::Damaged;
        }
        const QXmlStreamAttributes a = xml_.attributes();
        const QString ref = a.value(QLatin1String("r")).toString();
        if (ref.isEmpty()) {
            ++column_;
        } else {
            int r = 0;
            if (!cellRef(ref, &r, &column_) || r != rowNumber_) {
                *cause = QStringLiteral("单元格位置“%1”有误").arg(ref);
                return Outcome::Damaged;
            }
        }
        // cellRef already bounds stated positions, so this catches cells without a reference that
        // count past the last column. column_ is 0-based, hence >=.
        if (column_ >= MaxColumns) {
            *cause = QStringLiteral("第 %1 行的列太多").arg(rowNumber_);
            return Outcome::Damaged;
        }
        const std::optional<QString> text =
            cellText(a.value(QLatin1String("t")).toString(), ref, cause);
        if (!text) {
            return Outcome::Damaged;
        }
        // Empty cells take no slot, so long runs of merely formatted cells cost no memory.
        if (text->isEmpty()) {
            return Outcome::Read;
        }
        if (column_ >= row_.cells.size()) {
            // Only the growth of the row is counted, including the blank cells that fill a gap. A
            // first cell in column C adds 3 slots, and one in E after it adds 2 more. The test
            // comes before the resize so that the memory is not claimed first. Rows with a single
            // cell in the last column take 16384 slots each: 128 of them just reach the limit and
            // the next is refused.
            cellSlots_ += column_ + 1 - row_.cells.size();
            if (cellSlots_ > MaxCellSlots) {
                return Outcome::TooLarge;
            }
            row_.cells.resize(column_ + 1);
        }
        row_.cells[column_] = *text;
        return Outcome::Read;
    }

    // The text of the cell whose <c> was just read, up to its end, as a
    // spreadsheet program shows it.
    std::optional<QString> cellText(const QString& type, const QString& ref, QString* cause) {
        QString value;
        QString inlineText;
        bool haveInline = false;
        // Only <v> and <is> are taken, so a formula's own text is passed over and its stored
        // result is used. The loop must run to the end of the cell even when the value is already
        // known, or read() would resume inside it.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement() && xml_.name() == QLatin1String("v")) {
                value = xml_.readElementText();
            } else if (xml_.isStartElement() && xml_.name() == QLatin1String("is")) {
                inlineText = stringItem(xml_);
                haveInline = true;
            } else if (xml_.isEndElement() && xml_.name() == QLatin1String("c")) {
                break;
            }
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            // For this type the value is a 0-based index into the shared strings. Text that is not
            // a number, or an index outside the list, makes the sheet damaged rather than yielding
            // an empty cell.
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= shared_.size()) {
                *cause = QStringLiteral("单元格 %1 引用的共享文本不存在").arg(ref);
                return std::nullopt;
            }
            // Already unescaped by stringItem; a second pass would turn a literal "_x0041_" into
            // "A".
            return shared_[index];
        }
        if (type == QLatin1String("inlineStr")) {
            return haveInline ? inlineText : unescape(value);
        }
        // A formula's text result, or an error code such as "#N/A", is passed on as the text it
        // shows.
        if (type == QLatin1String("str") || type == QLatin1String("e")) {
            return unescape(value);
        }
        if (type == QLatin1String("b")) {
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                         : QStringLiteral("FALSE");
        }
        // Numbers, and any type not handled above. Text that is not a number passes through
        // numberText trimmed.
        return value.isEmpty() ? QString() : numberText(value);
    }

    QXmlStreamReader xml_;
    const QStringList& shared_;
    // Total over the whole sheet; it is not reduced when endRow drops a blank row.
    qint64 cellSlots_ = 0;
    // Number of the latest row, 1-based; 0 means no row has started yet, which readCell uses to
    // word its message.
    int rowNumber_ = 0;
    int column_ = -1;
    bool inRow_ = false;
    tablesheet::SheetRow row_;
};

} // namespace

// Runs the steps in the order they depend on each other: the parts are located, then the shared
// strings are loaded, then the sheet that refers to them is read. ok is set only at the very end,
// so every early return reports a failure along with its error text.
tablecsv::ReadResult read(const QString& fileName) {
    tablecsv::ReadResult result;
    ZipRead zip;
    QString why;
    if (!zip.open(fileName, &why)) {
        result.error = why + QStringLiteral("。");
        return result;
    }
    // Also clears the sheet, since the worksheet reader may have appended rows before it met the
    // damage.
    const auto damaged = [&](const QString& cause) {
        result.sheet.clear();
        result.error = QStringLiteral("不是有效的 Excel 工作簿（%1）。").arg(cause);
        return result;
    };

    Reader reader(zip);
    QString cause;
    const std::optional<SheetParts> parts = locateSheet(reader, &cause);
    if (!parts) {
        return damaged(cause);
    }
    const std::optional<QStringList> shared = sharedStrings(reader, parts->shared, &cause);
    if (!shared) {
        return damaged(cause);
    }
    const std::optional<QByteArray> sheetXml = reader.part(parts->sheet);
    if (!sheetXml) {
        return damaged(reader.error());
    }
    switch (WorksheetReader(*sheetXml, *shared).read(parts->sheet, result.sheet, &cause)) {
    case WorksheetReader::Outcome::Damaged:
        return damaged(cause);
    case WorksheetReader::Outcome::TooLarge:
        result.sheet.clear();
        result.error = QStringLiteral("表格太大，超出了变量表能有的大小。");
        return result;
    case WorksheetReader::Outcome::Read:
        break;
    }
    result.ok = true;
    return result;
}

} // namespace tablexlsx
