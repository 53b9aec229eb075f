#pragma once
// The command line's readers of a project file, a variable sheet and a
// project's JSON, each after the one check of the input file (a regular file,
// or refused at once). Each prints its refusal on standard error, naming the
// file, and returns false. (`ledger import` reads its identity list with the
// sheet reader itself, to word a refusal for the list.) Also the name of a
// sheet a command writes when given without a suffix.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"
#include "project/TableCsv.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace cli {

// A project's settings and variable table (the table is large: on the heap).
struct ProjectData {
    DeviceSettings settings;
    std::unique_ptr<VarTable> table = std::make_unique<VarTable>();
};

// A project file into `settings` and `table`.
bool readProject(const QString& path, DeviceSettings& settings, VarTable& table);
bool readProject(const QString& path, ProjectData& project);

// PATH, with ".xlsx" added when it has no suffix.
QString withXlsxSuffix(const QString& path);

// A variable table sheet (.xlsx or .csv) into `read`.
bool readSheet(const QString& path, tablecsv::ReadResult& read);

// A project's JSON text, bounded in size.
bool readJson(const QString& path, QByteArray& text);

} // namespace cli
