// dtuconfig-cli: the program's core without a window, for scripts and
// production lines. The commands are a table (Cli.h); this only hands them the
// words of the command line.

#include "Cli.h"
#include "files/FileErrors.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's SQL drivers write to standard error what the ledger reports in its own
// words ("QSqlQuery::prepare: database not open", "Unable to free statement"
// after a lost connection); the user reads only the ledger's message.
void withoutDriverChatter(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    static const QStringList driverWords = {QStringLiteral("QSqlQuery::"),
                                            QStringLiteral("QSqlDatabase"),
                                            QStringLiteral("QSqlDatabasePrivate"),
                                            QStringLiteral("Unable to free statement"),
                                            QStringLiteral("QPSQL"),
                                            QStringLiteral("QSQLITE")};
    for (const QString& words : driverWords) {
        if (message.startsWith(words)) {
            return;
        }
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // A write over the file-size limit must fail with a message, not end the program.
    fileerrors::ignoreFileSizeSignal();
    previousHandler = qInstallMessageHandler(withoutDriverChatter);
    QCoreApplication app(argc, argv);
    return cli::run(QCoreApplication::arguments().mid(1));
}
