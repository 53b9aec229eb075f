#pragma once
// What dtuconfig-cli's commands print: results on standard output, failures on
// standard error, as UTF-8, each piece flushed at once so that output and errors
// keep their order when both go to one terminal or log. While a CapturedOutput
// lives (a command run in a test's process), both go into its texts instead.
// No control character from a text reaches the terminal raw: an ESC is
// printed as "\x1B" (line feeds, tabs and a line end's carriage return stay).

#include <QString>

namespace cli {

void out(const QString& text);
void err(const QString& text);
// An error: on standard error after the program's name ("dtuconfig-cli: "), so
// that in a script's log it says whose it is. Progress, warnings and the lines
// of a unit of several (which start with the unit's port) go through err.
void fail(const QString& text);
inline const QString ErrorPrefix = QStringLiteral("dtuconfig-cli: ");
// A refusal of bad input: `why` and a line feed through fail; returns BadInput.
int badInput(const QString& why);

// Puts what out, err and fail write into two texts for as long as it lives.
class CapturedOutput {
public:
    CapturedOutput(QString& out, QString& err);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

private:
    QString* previousOut_;
    QString* previousErr_;
};

// Ctrl+C asks the device commands to stop after the command in flight; a
// second one ends the program at once, as usual. Watching starts afresh: a
// request from before does not count.
void watchInterrupt();
bool interruptRequested();

} // namespace cli
