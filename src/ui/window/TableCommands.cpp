/*
 * Moves the project's variable table out to a spreadsheet file and back in, reporting each outcome
 * in a dialog. An export is one write of the current table. An import runs in a fixed order: read
 * the file, check the sheet on its own, ask where its variables go, check again if they go behind
 * the list, and only then change the project. Every early return comes before that last step,
 * which is what leaves the list untouched on a refusal or a cancel. Both directions share the
 * remembered file name.
 */
#include "ui/window/TableCommands.h"

#include "project/Project.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace {

const QString ImportTitle = QStringLiteral("导入变量表");
const QString ExportTitle = QStringLiteral("导出变量表");
// A refused import lists this many problems in its box; the rest are counted.
constexpr int ShownProblems = 30;

} // namespace

TableCommands::TableCommands(Project& project, QWidget* window)
    : QObject(window), project_(project), window_(window) {}

void TableCommands::NExportTableClick() {
    const QString fileName = dialogs::getSaveFileName(
        window_,
        {ExportTitle, QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件（逗号分隔） (*.csv)"),
         QStringLiteral("xlsx"), lastTableName_, /*confirmOverwrite=*/true});
    if (fileName.isEmpty()) {
        return;
    }
    // Remembered before the write, so after a failed export the next dialog still starts at this
    // file.
    lastTableName_ = fileName;
    const tablefile::WriteResult result = tablefile::write(fileName, project_.varTable());
    if (!result.ok) {
        dialogs::error(window_, result.error, ExportTitle);
        return;
    }
    dialogs::message(window_, QStringLiteral("变量表导出成功！"), ExportTitle, dialogs::Icon::None,
                     QStringLiteral("已保存到：%1").arg(dialogs::fullPath(fileName)));
}

void TableCommands::NImportTableClick() {
    const QString fileName = dialogs::getOpenFileName(
        window_, {ImportTitle,
                  QStringLiteral("变量表 (*.xlsx *.csv);;Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv);;"
                                 "所有文件 (*)"),
                  QString(), lastTableName_, /*confirmOverwrite=*/false});
    if (fileName.isEmpty()) {
        return;
    }
    lastTableName_ = fileName;

    const tablecsv::ReadResult read = tablefile::read(fileName);
    if (!read.ok) {
        dialogs::error(window_, read.error, ImportTitle);
        return;
    }
    // Shared by both checks, so a refusal reads the same whichever one fails. The two-argument
    // arg() fills both places in one pass, so a "%2" within the file name stays as it is.
    const auto refuse = [&](const tablesheet::ImportResult& r) {
        dialogs::error(window_,
                       QStringLiteral("变量表“%1”有误，未导入任何变量：\n\n%2")
                           .arg(QFileInfo(fileName).fileName(), r.report(ShownProblems)),
                       ImportTitle);
    };

    // Whatever is wrong with the sheet itself is said before the question;
    // appending can only add refusals (names already in the list, the limit).
    const tablesheet::ImportResult alone =
        tablesheet::importSheet(read.sheet, nullptr, VarTable::MaxEditable);
    if (!alone.ok()) {
        refuse(alone);
        return;
    }
    const VarTable& table = project_.varTable();
    const Placement placement = askPlacement(fileName, int(alone.records.size()));
    if (placement == Placement::Cancelled) {
        return;
    }
    const bool append = placement == Placement::Append;
    if (!append) {
        // The list is about to go, so the check made without it is enough.
        applyImportedVariables(alone.records, false);
    } else {
        // The same sheet is checked again, now against the list it will follow: a name that is
        // unique in the sheet may already be taken there.
        const tablesheet::ImportResult behind =
            tablesheet::importSheet(read.sheet, &table, VarTable::MaxEditable);
        if (!behind.ok()) {
            refuse(behind);
            return;
        }
        applyImportedVariables(behind.records, true);
    }
    dialogs::message(window_, QStringLiteral("成功导入 %1 个变量。").arg(alone.records.size()),
                     ImportTitle, dialogs::Icon::None,
                     QStringLiteral("导入自：%1").arg(dialogs::fullPath(fileName)));
}

TableCommands::Placement TableCommands::askPlacement(const QString& fileName, int count) const {
    // With an empty list both placements give the same result, so no question is asked.
    const int existing = project_.varTable().VarCount;
    if (existing == 0) {
        return Placement::Replace;
    }
    const int answer = dialogs::choose(
        window_,
        QStringLiteral("变量表“%1”中有 %2 个变量。\n\n用它们替换列表中现有的 %3 "
                       "个变量，还是追加到列表末尾？")
            .arg(QFileInfo(fileName).fileName())
            .arg(count)
            .arg(existing),
        ImportTitle, {QStringLiteral("替换"), QStringLiteral("追加"), QStringLiteral("取消")},
        // Enter must not throw the list away: it appends, which one undo takes back.
        /*defaultIndex=*/1, /*escapeIndex=*/2, dialogs::Icon::Information);
    // The answer is the button's position in the list above: 0 replaces, 1 appends, and anything
    // else, Escape's 2 included, cancels.
    switch (answer) {
    case 0:
        return Placement::Replace;
    case 1:
        return Placement::Append;
    default:
        return Placement::Cancelled;
    }
}

void TableCommands::applyImportedVariables(const QList<VarRecord>& records, bool append) {
    // One undo step for the whole import; the project tells the list.
    QList<VarRecord> all;
    // replaceVariables takes the whole new list, so appending first copies the present variables.
    // With 3 in the table and 2 imported, it gets 5, the imported ones at indexes 3 and 4.
    if (append) {
        const VarTable& table = project_.varTable();
        for (int i = 0; i < table.VarCount; ++i) {
            all.append(table[i]);
        }
    }
    all += records;
    project_.replaceVariables(all, append ? QStringLiteral("追加导入变量表")
                                          : QStringLiteral("导入变量表"));
}
