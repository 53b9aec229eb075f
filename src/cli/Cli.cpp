#include "Cli.h"

#include "CliOutput.h"
#include "Commands.h"
#include "files/FileErrors.h"

#include <QRegularExpression>

namespace cli {
namespace {

// Where the option's help starts in a command's help, and the summary in the
// list of `--help`.
constexpr int OptionColumn = 19;
constexpr int SummaryColumn = 48;

const Option HelpOption{{QStringLiteral("h"), QStringLiteral("help")}, {}, QString()};

// "--port PORT", "-o, --output OUT", "-h, --help".
QString optionWords(const Option& o) {
    QStringList names;
    for (const QString& n : o.names) {
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    }
    QString words = names.join(QStringLiteral(", "));
    if (!o.valueName.isEmpty()) {
        words += QLatin1Char(' ') + o.valueName;
    }
    return words;
}

// `left` then `text` from `column` on: on the same line when `left` leaves room
// for two spaces (one would run the two together for a reader and for the
// manual page's layout), else on the next; further lines of `text` start at the
// column too.
QString columns(const QString& left, const QString& text, int column) {
    const QString indent(column, QLatin1Char(' '));
    QString out = left;
    if (left.size() + 2 <= column) {
        out += QString(column - left.size(), QLatin1Char(' '));
    } else {
        out += QLatin1Char('\n') + indent;
    }
    out += QString(text).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    return out + QLatin1Char('\n');
}

const char* const UsageHead = "用法：dtuconfig-cli <命令> [参数]\n\n命令：\n";
const char* const UsageFoot =
    "\n每个命令都可加 -h 或 --help 查看说明；dtuconfig-cli --version 显示版本。\n"
    "设备命令（enter-config、download、query）可加 --log FILE 把通讯记录写入文件，\n"
    "加 --verbose 把通讯记录写到标准错误；按 Ctrl+C 在当前命令完成后停止。\n"
    "退出码：0 成功；1 设备未应答或串口失败；2 参数或输入有误；130 被 Ctrl+C 停止。\n";

// The command the words name, and how many words its name took; nullptr when
// none (`family` then tells whether the first word starts a family's name).
const Command* find(const QStringList& words, int& nameWords, bool& family) {
    family = false;
    for (const Command& c : commands()) {
        const QStringList name = c.name.split(QLatin1Char(' '));
        if (words.mid(0, name.size()) == name) {
            nameWords = int(name.size());
            return &c;
        }
        family = family || (name.size() > 1 && name.first() == words.first());
    }
    return nullptr;
}

// The help of every command of the family that `first` starts.
QString familyHelp(const QString& first) {
    QStringList texts;
    for (const Command& c : commands()) {
        if (c.name.startsWith(first + QLatin1Char(' '))) {
            texts << helpText(c);
        }
    }
    return texts.join(QLatin1Char('\n'));
}

// Qt's parser words its errors in English; the user reads Chinese.
QString parseError(const QCommandLineParser& p) {
    if (!p.unknownOptionNames().isEmpty()) {
        const QString name = p.unknownOptionNames().constFirst();
        return QStringLiteral("不认识的选项“%1%2”。")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QRegularExpressionMatch m = quoted.match(p.errorText());
    return m.hasMatch() ? QStringLiteral("选项“%1”后面缺少值。").arg(m.captured(1))
                        : QStringLiteral("选项有误。");
}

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

int usageError(const QString& why, const Command& c) {
    fail(QStringLiteral("%1\n\n%2").arg(why, helpText(c)));
    return BadInput;
}

} // namespace

const QList<Command>& commands() {
    static const QList<Command> all = {
        portsCommand(),         showCommand(),         packCommand(),
        exportCommand(),        enterConfigCommand(),  downloadCommand(),
        queryCommand(),         tableExportCommand(),  tableImportCommand(),
        ledgerImportCommand(),  ledgerStatusCommand(), ledgerReportCommand(),
        ledgerReleaseCommand(), ledgerCheckCommand(),  fingerprintCommand(),
        stationReportCommand(),
    };
    return all;
}

QString helpText(const Command& c) {
    QString text =
        QStringLiteral("用法：dtuconfig-cli %1%2\n\n%3\n")
            .arg(c.name, c.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + c.synopsis,
                 c.description);
    text += QLatin1Char('\n');
    for (const Option& o : c.options) {
        text += columns(QStringLiteral("  ") + optionWords(o), o.help, OptionColumn);
    }
    return text + columns(QStringLiteral("  ") + optionWords(HelpOption),
                          QStringLiteral("显示本说明"), OptionColumn);
}

QString usageText() {
    QString text = QString::fromUtf8(UsageHead);
    for (const Command& c : commands()) {
        const QString args = c.listed.isEmpty() ? c.synopsis : c.listed;
        text += columns(QStringLiteral("  ") + c.name +
                            (args.isEmpty() ? QString() : QLatin1Char(' ') + args),
                        c.summary, SummaryColumn);
    }
    return text + QString::fromUtf8(UsageFoot);
}

namespace {

// The first word starts a family's name ("table", "ledger") but no member
// follows: the family's help, or the refusal naming its members.
int runFamily(const QStringList& words) {
    const QString rest = words.value(1);
    if (rest == QLatin1String("-h") || rest == QLatin1String("--help")) {
        out(familyHelp(words[0]));
        return Success;
    }
    QStringList members;
    for (const Command& member : commands()) {
        if (member.name.startsWith(words[0] + QLatin1Char(' '))) {
            members << member.name.section(QLatin1Char(' '), 1);
        }
    }
    const QString choice = members.join(QStringLiteral(" 或 "));
    fail(QStringLiteral("%1\n\n%2")
             .arg(rest.isEmpty() ? QStringLiteral("缺少 %1。").arg(choice)
                                 : QStringLiteral("不认识的“%1”：只能是 %2。").arg(rest, choice),
                  familyHelp(words[0])));
    return BadInput;
}

// The command's own words (after its name) parsed by its options, checked
// for the number of positional arguments, and run.
int runCommand(const Command& c, const QStringList& rest) {
    const auto parser = std::make_shared<QCommandLineParser>();
    QCommandLineParser& p = *parser;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& o : c.options + QList<Option>{HelpOption}) {
        p.addOption(QCommandLineOption(o.names, QString(), o.valueName));
    }
    if (!p.parse(QStringList{QStringLiteral("dtuconfig-cli")} + rest)) {
        return usageError(QStringLiteral("参数错误：%1").arg(parseError(p)), c);
    }
    if (p.isSet(HelpOption.names.first())) {
        out(helpText(c));
        return Success;
    }
    const Args a(parser, p.positionalArguments());
    // A last positional name ending in "..." takes one word or more.
    const bool more = !c.positional.isEmpty() && c.positional.last().endsWith(QLatin1String("..."));
    if (more ? a.positional.size() < c.positional.size()
             : a.positional.size() != c.positional.size()) {
        return usageError(QStringLiteral("参数个数不对：需要 %1。")
                              .arg(c.positional.isEmpty() ? QStringLiteral("不带位置参数")
                                                          : c.positional.join(QLatin1Char(' '))),
                          c);
    }
    return c.run(a);
}

} // namespace

int run(const QStringList& words) {
    if (words.isEmpty()) {
        fail(QStringLiteral("缺少命令。\n\n") + usageText());
        return BadInput;
    }
    if (words.size() == 1 &&
        (words[0] == QLatin1String("--version") || words[0] == QLatin1String("-v"))) {
        out(QStringLiteral("dtuconfig-cli " DTU_VERSION "\n"));
        return Success;
    }
    if (words[0] == QLatin1String("--help") || words[0] == QLatin1String("-h") ||
        words[0] == QLatin1String("help")) {
        out(usageText());
        return Success;
    }
    int nameWords = 0;
    bool family = false;
    const Command* c = find(words, nameWords, family);
    if (!c && family) {
        return runFamily(words);
    }
    if (!c) {
        // One line: the whole usage would bury the word that was wrong.
        fail(QStringLiteral("不认识的命令“%1”，请运行 dtuconfig-cli --help 查看所有命令。\n")
                 .arg(words.first()));
        return BadInput;
    }
    return runCommand(*c, words.mid(nameWords));
}

int run(const QStringList& words, QString& outText, QString& errText) {
    const CapturedOutput captured(outText, errText);
    return run(words);
}

void setUpProcess() {
    fileerrors::ignoreFileSizeSignal();
    previousHandler = qInstallMessageHandler(withoutDriverChatter);
}

} // namespace cli
