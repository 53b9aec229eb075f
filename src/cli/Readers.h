#pragma once
// The command line's readers: every file a command reads comes through here,
// after the one check of the input file (a regular file, or refused at once).
// Each prints its refusal on standard error, naming the file, and returns false.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"
#include "project/TableCsv.h"

#include <QByteArray>
#include <QString>

namespace cli {

// A project file into `settings` and `table`.
bool readProject(const QString& path, DeviceSettings& settings, VarTable& table);

// A variable table sheet (.xlsx or .csv) into `read`.
bool readSheet(const QString& path, tablecsv::ReadResult& read);

// A project's JSON text, bounded in size.
bool readJson(const QString& path, QByteArray& text);

} // namespace cli
