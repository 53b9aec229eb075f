#pragma once
// `download` for the production line: fast acknowledgement, several ports at
// once, values overridden for one download, and a record of every unit.

#include <QString>
#include <QStringList>

namespace downloadmany {

// True when the words after "download" ask for any of this: --set,
// --set-per-port, --report, or more than one --port.
bool wanted(const QStringList& words);

// Runs the download; returns the exit status (0 only when every unit succeeded,
// 1 when one failed, 2 for bad arguments or input, refused before anything is sent).
int run(const QStringList& words);

// The options' lines for `download --help`.
QString helpText();

} // namespace downloadmany
