#pragma once
// What one command of dtuconfig-cli is made of: its entry in the command table
// (its name, the texts of the help, its positional arguments, its options and
// the function that runs it), the words it was given, and the exit statuses.
// Each command's file holds its options as named constants, reads them back
// through those constants into a request of its own, and runs from that.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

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
    Args(std::shared_ptr<const QCommandLineParser> parser, QStringList words)
        : positional(std::move(words)), parser_(std::move(parser)) {}

    QStringList positional;
    bool isSet(const Option& o) const { return parser_->isSet(o.names.first()); }
    QString value(const Option& o) const { return parser_->value(o.names.first()); }
    QStringList values(const Option& o) const { return parser_->values(o.names.first()); }

private:
    std::shared_ptr<const QCommandLineParser> parser_;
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

} // namespace cli
