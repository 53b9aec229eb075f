#pragma once
// What dtuconfig-cli's commands print: results on standard output, failures on
// standard error, as UTF-8, each piece flushed at once so that output and errors
// keep their order when both go to one terminal or log.

#include <QString>

namespace cli {

void out(const QString& text);
void err(const QString& text);

// Ctrl+C asks the device commands to stop after the command in flight; a
// second one ends the program at once, as usual.
void watchInterrupt();
bool interruptRequested();

} // namespace cli
