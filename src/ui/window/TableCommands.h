#pragma once
// The variable table as a spreadsheet: "导出变量表…" writes every field of every
// variable as .xlsx or .csv, "导入变量表…" reads such a sheet back into the list,
// in place of the variables or behind them. An import that fails anywhere
// changes nothing.

#include <QList>
#include <QObject>
#include <QString>

class Project;
class QWidget;
struct VarRecord;

class TableCommands : public QObject {
public:
    TableCommands(Project& project, QWidget* window);

    // Handlers, named after their menu items.
    void NImportTableClick();
    void NExportTableClick();

private:
    enum class Placement { Replace, Append, Cancelled };
    // Where the sheet's `count` variables go: in place of the list's, behind
    // them (asked only when the list holds any), or nowhere.
    Placement askPlacement(const QString& fileName, int count) const;
    // Puts the records of an import into the table, in place of its variables
    // or behind them: the one place an import changes the project.
    void applyImportedVariables(const QList<VarRecord>& records, bool append);

    Project& project_;
    QWidget* window_;
    // This session's last sheet, where both dialogs start.
    QString lastTableName_;
};
