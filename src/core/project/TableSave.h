#pragma once
// Putting an exported variable table in place, for either sheet format: the
// file is replaced only once the new one is complete (QSaveFile), so a failed
// export leaves the old file as it was.

#include <QByteArray>
#include <QString>

namespace tablesave {

// The message for an export to `fileName` that failed for `cause`.
QString exportError(const QString& fileName, const QString& cause);

// When `fileName` exists and is not a regular file (a pipe, a device, a
// folder): the message refusing it; empty otherwise.
QString targetProblem(const QString& fileName);

// Writes `bytes` to `fileName` whole. Empty on success, else the message
// (exportError) saying why nothing was replaced.
QString saveWhole(const QString& fileName, const QByteArray& bytes);

} // namespace tablesave
