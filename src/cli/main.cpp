// dtuconfig-cli: the program's core without a window, for scripts and
// production lines. The commands live in the library dtuconfig_cli (Cli.h);
// this only hands them the words of the command line.

#include "Cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    cli::setUpProcess();
    QCoreApplication app(argc, argv);
    return cli::run(QCoreApplication::arguments().mid(1));
}
