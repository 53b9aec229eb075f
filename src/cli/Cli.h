#pragma once
// dtuconfig-cli as a library: the table of commands and the one entry that runs
// the words of a command line. The argument parser, `--help` and every
// command's `-h` are made from the table, so they cannot drift apart. The
// program (main.cpp) hands it its words; a test runs a command in its own
// process with the standard streams caught in texts.

#include "Command.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// The whole table, in the order `--help` lists the commands.
const QList<Command>& commands();

// The help text of one command, as `-h` prints it.
QString helpText(const Command& c);
// The program's usage, as `--help` prints it.
QString usageText();

// Runs the words after the program name; returns the exit status.
int run(const QStringList& words);
// The same, with what the command writes to standard output and standard
// error put into `out` and `err` instead (in the order written).
int run(const QStringList& words, QString& out, QString& err);

// What the program sets up for its whole process before running a command: a
// write over the file-size limit fails with a message instead of ending the
// program, and Qt's SQL drivers' own lines stay off standard error (the ledger
// says what went wrong in its own words).
void setUpProcess();

} // namespace cli
