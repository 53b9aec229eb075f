#pragma once
// dtuconfig-cli table export|import: the variable table as a spreadsheet.

#include <QStringList>

// The words after "table". Returns the exit status: 0 success; 2 bad
// arguments or bad input (nothing is written then).
int RunTableCommand(const QStringList& words);
