#pragma once
// Every command's entry for the command table, one function per command, each
// defined in the command's own file (CmdShow.cpp, CmdDownload.cpp, ...). The
// table (Cli.cpp) lists them in the order `--help` shows them.

#include "Command.h"

namespace cli {

Command portsCommand();
Command showCommand();
Command packCommand();
Command exportCommand();
Command enterConfigCommand();
Command downloadCommand();
Command queryCommand();
Command tableExportCommand();
Command tableImportCommand();
Command ledgerImportCommand();
Command ledgerStatusCommand();
Command ledgerReportCommand();
Command ledgerReleaseCommand();
Command ledgerCheckCommand();
Command fingerprintCommand();
Command stationReportCommand();

} // namespace cli
