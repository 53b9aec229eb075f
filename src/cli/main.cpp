// dtuconfig-cli: the program's core without a window, for scripts and
// production lines. The commands are a table (Cli.h); this only hands them the
// words of the command line.

#include "Cli.h"
#include "files/FileErrors.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // A write over the file-size limit must fail with a message, not end the program.
    fileerrors::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    return cli::run(QCoreApplication::arguments().mid(1));
}
