#pragma once
// The variable sheet that the cloud platform imports: a heading row of ten texts
// and one row per used slot, in the platform's vocabulary. Plain texts only, so
// the window and the command-line tool write the same cells.

#include "model/VarRecord.h"
#include "model/VarTable.h"

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr int VarSheetColumns = 10;

// The ten headings of row 1.
QStringList VarSheetHeadings();

// The platform's type name: "bool" for a bit, "float32" for any other record
// with decimals, otherwise by data type; empty for the decimal float without
// decimals and the unused codes.
QString VarSheetTypeName(const VarRecord& record);

// The ten texts of one variable's row, in column order.
QStringList VarSheetRow(const VarRecord& record);

// The whole sheet: the headings, then one row per used slot in slot order.
QList<QStringList> VarSheetRows(const VarTable& table);
