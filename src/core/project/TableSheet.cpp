#include "project/TableSheet.h"

#include "export/VarSheet.h"
#include "model/IntConvert.h"
#include "model/VarEntry.h"
#include "model/VarRow.h"
#include "text/GbkText.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <utility>

namespace tablesheet {
namespace {

// Positions in a list row (FillVarRow), whose texts the sheet shares.
enum ListText {
    ListPlcAddr = 0,
    ListDataType = 1,
    ListAddress = 2,
    ListDecimal = 3,
    ListOrder = 4,
    ListName = 5,
    ListUnit = 6,
    ListAccess = 7,
    ListSafe = 8,
    ListStore = 9,
};

// Positions in a cloud sheet row (VarSheetRow): its access word is taken too.
constexpr int CloudAccess = 3;

constexpr int NameMaxChars = 10;
constexpr int UnitMaxBytes = 8;
constexpr int PeriodMaxBytes = 8;
constexpr int MaxDecimal = 4;

// The register area as the list writes it before the address: "4X(D)100" -> "4X".
QString areaText(const QStringList& listRow) {
    return listRow[ListAddress].section(QLatin1Char('('), 0, 0);
}

// The words a cell may hold for each list of the dialog, with the value each
// stands for. They are the list's own texts (taken from the list row so the
// two never drift apart), the dialog's longer items, and the cloud sheet's
// access word, so a sheet filled from any of the program's own views reads.
struct Vocabulary {
    QHash<QString, int> area;
    QHash<QString, int> dataType;
    QHash<QString, int> decimal;
    QHash<QString, int> order;
    QHash<QString, int> access;
    QHash<QString, int> safe;
    QHash<QString, int> store;
    QStringList areaWords;
    QStringList dataTypeWords;
    QStringList orderWords;
    QStringList accessWords;
    QStringList safeWords;
    QStringList storeWords;

    Vocabulary() {
        for (int reg = 0; reg < 4; ++reg) {
            VarRecord probe;
            probe.setRegType(quint8(reg));
            const QString word = areaText(FillVarRow(probe));
            area.insert(word, reg);
            areaWords << word;
        }
        for (int type = 0; type <= 5; ++type) {
            VarRecord probe;
            probe.setDataType(quint8(type));
            const QString word = FillVarRow(probe)[ListDataType];
            dataType.insert(word, type);
            dataTypeWords << word;
            // The dialog names the integer types in full: "有符号16位整数".
            if (word.endsWith(QStringLiteral("位"))) {
                dataType.insert(word + QStringLiteral("整数"), type);
            }
        }
        decimal.insert(QStringLiteral("无小数"), 0);
        for (int d = 1; d <= MaxDecimal; ++d) {
            decimal.insert(QStringLiteral("%1位小数").arg(d), d);
        }
        for (int ali = 0; ali <= 1; ++ali) {
            VarRecord probe;
            probe.setDataType(3);
            probe.setAli32Bit(quint8(ali));
            const QString word = FillVarRow(probe)[ListOrder];
            order.insert(word, ali);
            orderWords << word;
            probe.setAccess(quint8(ali));
            probe.setSafe(quint8(ali));
            probe.setStore(quint8(ali));
            const QStringList row = FillVarRow(probe);
            access.insert(row[ListAccess], ali);
            access.insert(VarSheetRow(probe)[CloudAccess], ali);
            safe.insert(row[ListSafe], ali);
            store.insert(row[ListStore], ali);
            accessWords << row[ListAccess];
            safeWords << row[ListSafe];
            storeWords << row[ListStore];
        }
        // The dialog's word-order items, whole and by their parts.
        const QString dialogOrder[2] = {QStringLiteral("ABCD/4321/前高后低"),
                                        QStringLiteral("CDAB/2143/前低后高")};
        for (int ali = 0; ali <= 1; ++ali) {
            order.insert(dialogOrder[ali], ali);
            for (const QString& part : dialogOrder[ali].split(QLatin1Char('/'))) {
                order.insert(part, ali);
            }
        }
    }
};

const Vocabulary& vocabulary() {
    static const Vocabulary v;
    return v;
}

QString quotedList(const QStringList& words) {
    QStringList quoted;
    for (const QString& w : words) {
        quoted << QStringLiteral("“%1”").arg(w);
    }
    return quoted.join(QStringLiteral("、"));
}

// "0X", "0x", "0X (M)", "0X(M)": the area as the list, the dialog or a person writes it.
std::optional<int> parseArea(const QString& cell) {
    QString t = cell;
    t.remove(QLatin1Char(' '));
    t = t.toUpper();
    if (t.endsWith(QLatin1String("(M)")) || t.endsWith(QLatin1String("(D)"))) {
        t.chop(3);
    }
    const auto it = vocabulary().area.find(t);
    if (it == vocabulary().area.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<int> lookUp(const QHash<QString, int>& words, const QString& cell) {
    auto it = words.find(cell);
    if (it == words.end()) {
        it = words.find(cell.toUpper());
    }
    if (it == words.end()) {
        return std::nullopt;
    }
    return *it;
}

bool isNameChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// What a text field's edit would have let through: GBK characters only, no
// line breaks or other control characters, at most maxBytes bytes.
std::optional<QString> textFieldProblem(const QString& text, int maxBytes) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return QStringLiteral("不能含有换行等控制字符。");
        }
    }
    const int bytes = gbk::byteLength(text);
    if (bytes < 0) {
        return QStringLiteral("含有 GBK 编码无法表示的字符。");
    }
    if (bytes > maxBytes) {
        return QStringLiteral("太长：最多 %1 字节（一个汉字占 2 字节），现有 %2 字节。")
            .arg(maxBytes)
            .arg(bytes);
    }
    return std::nullopt;
}

// Checks one data row and, where its cells allow it, writes it to slot
// `scratch.VarCount` of the scratch table through the dialog's own OK rules.
class RowReader {
public:
    RowReader(const SheetRow& row, const QList<int>& fileColumn, ImportResult& result)
        : row_(row), fileColumn_(fileColumn), result_(result) {}

    int problems = 0;

    // The cell of a column, trimmed; nullopt when the sheet has no such column.
    // For numbers and list words, where blanks around carry nothing.
    std::optional<QString> cell(int column) const {
        const std::optional<QString> text = rawCell(column);
        if (!text) {
            return std::nullopt;
        }
        return text->trimmed();
    }

    // A text field's cell exactly as written: " m " is a unit of its own.
    std::optional<QString> rawCell(int column) const {
        const int at = fileColumn_[column];
        if (at < 0) {
            return std::nullopt;
        }
        return row_.cells.value(at);
    }

    void fail(int column, const QString& reason) {
        Problem p;
        p.row = row_.number;
        p.column = column >= 0 ? fileColumn_[column] : -1;
        p.heading = column >= 0 ? headings()[column] : QString();
        p.reason = reason;
        result_.problems.append(p);
        ++problems;
    }

    // An integer cell in lo..hi; a missing column gives `initial`.
    std::optional<QString> integer(int column, const QString& initial, qint64 lo, qint64 hi,
                                   const QString& rangeReason) {
        const std::optional<QString> text = cell(column);
        if (!text) {
            return initial;
        }
        if (text->isEmpty()) {
            fail(column, QStringLiteral("不能为空。"));
            return std::nullopt;
        }
        const std::optional<qint32> value = intconv::StrToInt(*text);
        if (!value) {
            fail(column, QStringLiteral("“%1”不是整数。").arg(*text));
            return std::nullopt;
        }
        if (*value < lo || *value > hi) {
            fail(column, rangeReason);
            return std::nullopt;
        }
        return *text;
    }

    // A cell chosen from a list's words; a missing column or an empty cell
    // takes the dialog's initial choice.
    int choice(int column, const QHash<QString, int>& words, const QStringList& expected,
               const QString& note = QString(), int initial = 0) {
        const std::optional<QString> text = cell(column);
        if (!text || text->isEmpty()) {
            return initial;
        }
        if (const std::optional<int> v = lookUp(words, *text)) {
            return *v;
        }
        fail(column,
             QStringLiteral("不认识“%1”，应为%2。").arg(*text, quotedList(expected) + note));
        return initial;
    }

private:
    const SheetRow& row_;
    const QList<int>& fileColumn_;
    ImportResult& result_;
};

} // namespace

const QStringList& headings() {
    static const QStringList list = {
        QStringLiteral("站地址"),   QStringLiteral("寄存器区"), QStringLiteral("变量地址"),
        QStringLiteral("数据类型"), QStringLiteral("小数位数"), QStringLiteral("32位数据顺序"),
        QStringLiteral("变量名称"), QStringLiteral("读写"),     QStringLiteral("启用安全配置"),
        QStringLiteral("存储"),     QStringLiteral("变量单位"), QStringLiteral("采集周期"),
    };
    return list;
}

bool isNumberColumn(int column) {
    return column == ColPlcAddr || column == ColAddr || column == ColDecimal;
}

QStringList rowTexts(const VarRecord& r) {
    const QStringList list = FillVarRow(r);
    QStringList row;
    row.reserve(ColumnCount);
    row << list[ListPlcAddr];
    row << areaText(list);
    row << QString::number(r.Addr());
    row << list[ListDataType];
    row << (r.DataType() == 0 ? QString() : list[ListDecimal]);
    row << (r.DataType() < 3 ? QString() : list[ListOrder]);
    row << list[ListName];
    row << list[ListAccess];
    row << list[ListSafe];
    row << list[ListStore];
    row << list[ListUnit];
    // The period as the dialog holds it; the list's "分钟" is the edit's label.
    row << r.periodText();
    return row;
}

QList<QStringList> sheetRows(const VarTable& table) {
    const int count = qMin(int(table.VarCount), VarTable::Slots);
    QList<QStringList> rows;
    rows.reserve(count + 1);
    rows.append(headings());
    for (int i = 0; i < count; ++i) {
        rows.append(rowTexts(table[i]));
    }
    return rows;
}

QString columnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    }
    return letters;
}

QString Problem::text() const {
    if (row <= 0) {
        return reason;
    }
    if (column >= 0) {
        return QStringLiteral("第 %1 行 %2 列（%3）：%4")
            .arg(row)
            .arg(columnLetters(column), heading, reason);
    }
    if (!heading.isEmpty()) {
        return QStringLiteral("第 %1 行（%2）：%3").arg(row).arg(heading, reason);
    }
    return QStringLiteral("第 %1 行：%2").arg(row).arg(reason);
}

QString ImportResult::report(int maxLines) const {
    QStringList lines;
    const int shown =
        maxLines < 0 ? int(problems.size()) : qMin(int(problems.size()), qMax(maxLines, 0));
    for (int i = 0; i < shown; ++i) {
        lines << problems[i].text();
    }
    if (shown < problems.size()) {
        lines << QStringLiteral("……另有 %1 处错误。").arg(problems.size() - shown);
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The heading row: which file column holds each of the sheet's columns. False,
// with the problems in `result`, when the sheet cannot be read as a table: no
// heading row, a heading we do not know or give twice, or no row below it.
bool readHeadings(const Sheet& sheet, QList<int>& fileColumn, ImportResult& result) {
    const QStringList& heads = headings();
    const auto fileProblem = [&](int row, int column, const QString& reason) {
        Problem p;
        p.row = row;
        p.column = column;
        p.reason = reason;
        result.problems.append(p);
    };

    if (sheet.isEmpty()) {
        fileProblem(1, -1,
                    QStringLiteral("表是空的，没有标题行。第一行应为列标题：%1。")
                        .arg(heads.join(QStringLiteral("、"))));
        return false;
    }

    // The first row names the columns; they may stand in any order, and a
    // column left out takes the new-variable dialog's initial value.
    const SheetRow& head = sheet.first();
    fileColumn = QList<int>(ColumnCount, -1);
    int known = 0;
    for (int c = 0; c < head.cells.size(); ++c) {
        const QString h = head.cells[c].trimmed();
        if (h.isEmpty()) {
            continue;
        }
        const int column = int(heads.indexOf(h));
        if (column < 0) {
            fileProblem(head.number, c,
                        QStringLiteral("不认识的列标题“%1”。列标题应为：%2。")
                            .arg(h, heads.join(QStringLiteral("、"))));
            result.problems.last().heading = h;
            continue;
        }
        if (fileColumn[column] >= 0) {
            fileProblem(head.number, c,
                        QStringLiteral("列标题“%1”重复，已在 %2 列。")
                            .arg(h, columnLetters(fileColumn[column])));
            result.problems.last().heading = h;
            continue;
        }
        fileColumn[column] = c;
        ++known;
    }
    if (known == 0 && result.problems.isEmpty()) {
        fileProblem(head.number, -1,
                    QStringLiteral("找不到标题行。第一行应为列标题：%1。")
                        .arg(heads.join(QStringLiteral("、"))));
    }
    if (!result.problems.isEmpty()) {
        return false;
    }
    // Replacing the list with nothing is far more likely a wrong file than a wish.
    if (sheet.size() == 1) {
        fileProblem(0, -1, QStringLiteral("表中只有标题行，没有变量。"));
        return false;
    }
    return true;
}

// One data row's cells as the variable dialog would hold them; a cell that the
// dialog could not have held is reported through `r` and left at the dialog's
// initial value.
VarEntry readEntry(RowReader& r, const Vocabulary& words) {
    VarEntry e;
    const std::optional<QString> plc =
        r.integer(ColPlcAddr, QStringLiteral("0"), varentry::PlcAddrMin, varentry::PlcAddrMax,
                  QStringLiteral("超出范围（%1 到 %2）。")
                      .arg(varentry::PlcAddrMin)
                      .arg(varentry::PlcAddrMax));
    e.plcAddrText = plc.value_or(QStringLiteral("0"));

    const std::optional<QString> areaCell = r.cell(ColRegType);
    std::optional<int> area = 0;
    if (areaCell) {
        area = parseArea(*areaCell);
        if (!area) {
            r.fail(ColRegType,
                   areaCell->isEmpty()
                       ? QStringLiteral("不能为空，应为%1。").arg(quotedList(words.areaWords))
                       : QStringLiteral("不认识“%1”，应为%2。")
                             .arg(*areaCell, quotedList(words.areaWords)));
        }
    }
    e.regType = area.value_or(0);
    const bool bitArea = e.regType <= 1;

    // The dialog's range, with the dialog's words.
    const std::optional<QString> addr = r.integer(ColAddr, QStringLiteral("0"), varentry::AddrMin,
                                                  varentry::AddrMax, varentry::AddrRangeText);
    e.addrText = addr.value_or(QStringLiteral("0"));

    // Without a data type the dialog's choice for the area stands: a bit
    // for 0X and 1X, a signed 16-bit integer for 3X and 4X.
    e.dataType = r.choice(ColDataType, words.dataType, words.dataTypeWords,
                          QStringLiteral("（或对话框中的写法）"), bitArea ? 0 : 1);
    if (area && (e.dataType == 0) != bitArea) {
        r.fail(ColDataType, bitArea ? QStringLiteral("与寄存器区不符：0X、1X 只能是位变量。")
                                    : QStringLiteral("与寄存器区不符：3X、4X 不能是位变量。"));
    }

    // Decimals: a number or the dialog's item, and only where the dialog
    // shows its list (not for a bit variable).
    if (const std::optional<QString> text = r.cell(ColDecimal); text && !text->isEmpty()) {
        std::optional<qint32> d = intconv::StrToInt(*text);
        if (!d) {
            d = lookUp(words.decimal, *text);
        }
        if (!d || *d < 0 || *d > MaxDecimal) {
            r.fail(ColDecimal,
                   QStringLiteral("“%1”不对，应为 0 到 %2 的整数（或“无小数”“2位小数”等）。")
                       .arg(*text)
                       .arg(MaxDecimal));
        } else if (*d != 0 && e.dataType == 0) {
            r.fail(ColDecimal, QStringLiteral("位变量没有小数位数，请留空或填 0。"));
        } else {
            e.decimal = *d;
        }
    }

    // The word order: "NULL" is what the list shows where there is none.
    // Only the 32-bit types have one: the dialog cannot set it for the
    // others, and the export leaves it out, so a sheet that gave one would
    // not come back as it was.
    if (const std::optional<QString> text = r.cell(ColAli32Bit);
        text && !text->isEmpty() && text->compare(QLatin1String("NULL"), Qt::CaseInsensitive)) {
        const int order =
            r.choice(ColAli32Bit, words.order, words.orderWords, QStringLiteral("（或留空）"));
        if (e.dataType < 3 && lookUp(words.order, *text)) {
            r.fail(ColAli32Bit, e.dataType == 0
                                    ? QStringLiteral("位变量没有 32 位数据顺序，请留空。")
                                    : QStringLiteral("16 位变量没有 32 位数据顺序，请留空。"));
        } else {
            e.ali32Bit = order;
        }
    }

    // The name: the dialog's key filter lets only letters and digits in,
    // and its edit at most ten of them.
    e.name = r.rawCell(ColVarName).value_or(QStringLiteral("D"));
    if (!e.name.isEmpty()) {
        if (!std::all_of(e.name.cbegin(), e.name.cend(), isNameChar)) {
            r.fail(ColVarName, QStringLiteral("“%1”含有字母和数字以外的字符。").arg(e.name));
        } else if (e.name.size() > NameMaxChars) {
            r.fail(ColVarName, QStringLiteral("太长：最多 %1 个字母或数字，现有 %2 个。")
                                   .arg(NameMaxChars)
                                   .arg(e.name.size()));
        }
    }

    e.access = r.choice(ColAccess, words.access, words.accessWords);
    e.safe = r.choice(ColSafe, words.safe, words.safeWords);
    e.store = r.choice(ColStore, words.store, words.storeWords);

    e.unit = r.rawCell(ColUnit).value_or(QString());
    if (const auto why = textFieldProblem(e.unit, UnitMaxBytes)) {
        r.fail(ColUnit, *why);
        e.unit.clear();
    }
    // The period as the dialog holds it; "5分钟" as the list shows it reads too.
    e.period = r.rawCell(ColPeriod).value_or(QStringLiteral("5"));
    if (e.period.endsWith(QStringLiteral("分钟"))) {
        e.period.chop(2);
        e.period = e.period.trimmed();
    }
    if (const auto why = textFieldProblem(e.period, PeriodMaxBytes)) {
        r.fail(ColPeriod, *why);
        e.period.clear();
    }
    return e;
}

// The rows go through the dialog's OK one after another into a scratch table,
// which starts with the used slots of the table appended to, so that the name
// test sees them and every earlier row.
class ScratchTable {
public:
    explicit ScratchTable(const VarTable* appendTo)
        : table_(std::make_unique<VarTable>()),
          base_(appendTo ? qMin(int(appendTo->VarCount), VarTable::Slots) : 0),
          rowOfSlot_(base_, -1) {
        for (int i = 0; i < base_; ++i) {
            (*table_)[i] = (*appendTo)[i];
        }
        table_->VarCount = quint16(base_);
    }

    // The number of used slots the table appended to brought in.
    int base() const { return base_; }

    // Writes the row's entry to the next slot through the dialog's OK rules.
    // A row without problems is added to the records of `result`.
    void enter(RowReader& r, VarEntry e, int rowNumber, ImportResult& result) {
        // The dialog's OK rules stop at the first refusal; a refused address
        // is stood in for so that the name of the same row is checked as well.
        const int slot = table_->VarCount;
        bool written = false;
        for (int pass = 0; pass < 2 && !written; ++pass) {
            const std::optional<VarEntryRefusal> refusal = ApplyVarEntry(*table_, slot, -1, e);
            if (!refusal) {
                written = true;
            } else if (refusal->text == varentry::AddrRangeText) {
                r.fail(ColAddr, refusal->text);
                e.addrText = QStringLiteral("0");
            } else if (refusal->text == varentry::NameExistsText) {
                const int other = table_->findName(gbk::encode(e.name));
                r.fail(
                    ColVarName,
                    other >= 0 && other < base_
                        ? QStringLiteral("变量名称已经存在（列表中已有“%1”），请修改！").arg(e.name)
                        : QStringLiteral("变量名称已经存在（与第 %1 行相同），请修改！")
                              .arg(other >= 0 ? rowOfSlot_.value(other) : 0));
                break;
            } else {
                r.fail(ColVarName, refusal->text);
                break;
            }
        }
        if (written) {
            ++table_->VarCount;
            rowOfSlot_.append(rowNumber);
            if (r.problems == 0) {
                result.records.append((*table_)[slot]);
            }
        }
    }

private:
    std::unique_ptr<VarTable> table_;
    int base_;
    QList<int> rowOfSlot_; // the file row that filled each slot
};

// Row by row, and in a row from left to right as the file has them.
void sortProblems(QList<Problem>& problems) {
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        const auto key = [](const Problem& p) {
            return std::pair(p.row, p.column < 0 ? INT_MAX : p.column);
        };
        return key(a) < key(b);
    });
}

} // namespace

ImportResult importSheet(const Sheet& sheet, const VarTable* appendTo, int limit) {
    ImportResult result;
    QList<int> fileColumn;
    if (!readHeadings(sheet, fileColumn, result)) {
        return result;
    }
    const Vocabulary& words = vocabulary();
    ScratchTable scratch(appendTo);
    const int base = scratch.base();
    const int cap = qMin(limit, int(VarTable::Slots));
    for (qsizetype i = 1; i < sheet.size(); ++i) {
        const SheetRow& row = sheet[i];
        RowReader r(row, fileColumn, result);
        if (base + int(i) > cap) {
            const int count = base + int(sheet.size()) - 1;
            r.fail(-1,
                   appendTo && base > 0
                       ? QStringLiteral("变量太多：最多 %1 个变量，列表已有 %2 个，表中有 %3 个。")
                             .arg(limit)
                             .arg(base)
                             .arg(count - base)
                       : QStringLiteral("变量太多：最多 %1 个变量，表中有 %2 个。")
                             .arg(limit)
                             .arg(count));
            break;
        }
        scratch.enter(r, readEntry(r, words), row.number, result);
    }
    if (!result.ok()) {
        result.records.clear();
        sortProblems(result.problems);
    }
    return result;
}

void applyRecords(VarTable& table, const QList<VarRecord>& records, bool append) {
    int slot = append ? qMin(int(table.VarCount), VarTable::Slots) : 0;
    for (const VarRecord& r : records) {
        if (slot >= VarTable::Slots) {
            break;
        }
        table[slot++] = r;
    }
    table.VarCount = quint16(slot);
}

} // namespace tablesheet
