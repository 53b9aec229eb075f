#pragma once
// dtuconfig-cli's commands as one table: each command's name, synopsis, one-line
// summary, description, positional arguments, options and run function. The
// argument parser, `--help` and every command's `-h` are made from the table,
// so they cannot drift apart. A family of commands (`table export`, `table
// import`) adds one entry per command; its files add theirs through
// the registration functions below.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace cli {

// Exit status: 0 success; 1 the unit did not acknowledge or the port failed; 2
// bad arguments or bad input; 130 stopped by Ctrl+C.
enum Exit : int { Success = 0, UnitFailed = 1, BadInput = 2, Interrupted = 130 };

struct Option {
    QStringList names; // without dashes; one letter names take a single dash in help
    QString valueName; // empty for a flag
    QString help;      // one or more lines for the command's help
};

// The words of one command, parsed by its options.
class Args {
public:
    QStringList positional;
    bool isSet(const QString& name) const { return parser_->isSet(name); }
    QString value(const QString& name) const { return parser_->value(name); }
    QStringList values(const QString& name) const { return parser_->values(name); }

private:
    friend int run(const QStringList& words);
    std::shared_ptr<QCommandLineParser> parser_;
};

struct Command {
    QString name;           // "show", "table export"
    QString synopsis;       // what follows the name in the help's usage line
    QString summary;        // one line for the list of `--help`
    QString listed;         // the arguments shown in that list (when shorter than synopsis)
    QString description;    // the paragraph of the command's own help
    QStringList positional; // names of the positional arguments, in order
    QList<Option> options;
    std::function<int(const Args&)> run;
};

// Options shared by the device commands.
const Option& portOption();
const Option& logOption();
const Option& verboseOption();
const Option& projectOption();

// The commands of each family, in the order `--help` lists them.
QList<Command> fileCommands();   // ports, show, pack, export
QList<Command> deviceCommands(); // enter-config, download, query
QList<Command> tableCommands();  // table export, table import
QList<Command> ledgerCommands(); // ledger import, status, report, release

// The whole table.
const QList<Command>& commands();

// The help text of one command, as `-h` prints it.
QString helpText(const Command& c);
// The program's usage, as `--help` prints it.
QString usageText();

// Runs the words after the program name; returns the exit status.
int run(const QStringList& words);

} // namespace cli
