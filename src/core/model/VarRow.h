#pragma once
// The eleven texts of a variable list row, from one record.

#include "model/VarRecord.h"

#include <QStringList>

inline constexpr int VarRowColumns = 11;

// Main text first (station address), then the ten sub-texts in column order.
QStringList FillVarRow(const VarRecord& record);
