#pragma once
// What the commands that talk to a unit (enter-config, query, download) share:
// the options that name, open and log a unit's port, the port's parameters,
// the unit's answer on standard output, and the words for a stop by Ctrl+C.

#include "Command.h"
#include "model/DeviceSettings.h"

#include <QByteArray>
#include <QString>

namespace cli {

const Option& portOption();
const Option& logOption();
const Option& verboseOption();
const Option& projectOption();

// The port parameters as the window opens the port: the PLC side's baud,
// data-bits and stop-bits texts and the parity letter of the project;
// 9600,N,8,1 without one. Empty, with the reason on standard error, when the
// project's serial codes name no list item or the port's name holds a comma.
QString portParams(const QString& port, const DeviceSettings* settings);

// The unit's answer as it came, on standard output, ending with a line feed.
void printAnswer(const QByteArray& answer);

// Says the stop on standard error; the exit status of a stopped command.
int interrupted();

} // namespace cli
