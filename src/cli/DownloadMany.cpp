/*
 * Downloads one project to one or more units in a single run, with values changed per run, per
 * port or per ledger identity. Overrides are put into the project's JSON, read back through the
 * JSON reader and planned into one job per port. The run checks arguments, project, jobs, ledger
 * and output files in that order, and only then hands the jobs to ProvisionUnits, whose events
 * feed the log and the progress lines. Results are then printed, appended to the report and turned
 * into the exit status. The identity checks send a single value through the same override and
 * planning steps.
 */
#include "DownloadMany.h"

#include "CliOutput.h"
#include "Ledger.h"

#include "device/DownloadPlan.h"
#include "device/FastExchange.h"
#include "device/Provisioning.h"
#include "device/SerialLink.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <memory>
#include <utility>

namespace downloadmany {
namespace {

// The same numbers as cli::Exit; a change to one has to be made in the other, or the same outcome
// would give two statuses.
enum Exit { Success = 0, UnitFailed = 1, BadInput = 2, Interrupted = 130 };

using cli::err;
using cli::out;

const char* const Synopsis =
    "download PROJECT.rorizo2 --port PORT [--port PORT ...] [--enter-config] [--reboot]\n"
    "         [--fast [--settle MS]] [--set KEY=VALUE ...] [--set-per-port PORT:KEY=VALUE ...]\n"
    "         [--report FILE] [--ledger LEDGER [--station NAME]]";

// The names toJson gives the protocol blocks. apply() finds the project's protocol by which of
// them is present, and protocolOfBlock() maps them back, so a new block has to be added in both
// places.
const QStringList BlockKeys = {QStringLiteral("MqttBlock"), QStringLiteral("TcpBlock"),
                               QStringLiteral("ZtyBlock")};
// Keys at the top level of the JSON that --set may change. Protocol is left out because apply()
// refuses it.
const QStringList TopNumbers = {QStringLiteral("UartWord"), QStringLiteral("UploadTime"),
                                QStringLiteral("ReplyWait"), QStringLiteral("CmdInterval")};

using downloadmany::isSecretKey;

// One changed value, from --set, --set-per-port or a ledger identity. `value` holds the real text
// even for a password, so messages must be built from `option`.
struct Override {
    QString option; // how the user wrote it, for the messages (secrets masked)
    QString key;
    QString value;
};

// "KEY=VALUE" into an override; false with a message when it has no key.
bool parseOverride(const QString& option, const QString& text, Override& o, QString* error) {
    // Splits at the first equals sign, so a value may hold more of them: "UserMQTT=a=b" gives the
    // key "UserMQTT" and the value "a=b". The key is trimmed, but spaces in the value are kept.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    o.key = (eq < 0 ? text : text.left(eq)).trimmed();
    o.value = eq < 0 ? QString() : text.mid(eq + 1);
    o.option = QStringLiteral("%1 %2=%3")
                   .arg(option, o.key, isSecretKey(o.key) ? QStringLiteral("…") : o.value);
    // "DeviceIDZTY=" passes with an empty value; "DeviceIDZTY" alone and "=5" are refused. The
    // message repeats the whole text unless the key is a secret one, in which case it shows the
    // key alone.
    if (eq < 0 || o.key.isEmpty()) {
        *error = QStringLiteral("“%1 %2”应写成 项目名称=值，如 DeviceIDZTY=UNIT-0042。")
                     .arg(option, isSecretKey(o.key) ? o.key : text);
        return false;
    }
    return true;
}

// The keys of each protocol's block, as show writes them.
QHash<QString, QStringList> blockKeysByName() {
    // Writes a default project for each protocol to JSON and collects the keys found there, so the
    // accepted names follow toJson and need no list of their own.
    QHash<QString, QStringList> keys;
    auto table = std::make_unique<VarTable>();
    for (quint16 p : {ProtocolMQTT, ProtocolTCP, ProtocolZTY}) {
        DeviceSettings s;
        s.Protocol = p;
        const QJsonObject root = projectjson::toJson(s, *table, true);
        for (const QString& b : BlockKeys) {
            if (root.contains(b)) {
                keys.insert(b, root.value(b).toObject().keys());
            }
        }
    }
    return keys;
}

// The value in the type the key holds: a whole number where show writes a
// number, the text itself where it writes a text.
bool typed(const QJsonValue& existing, const Override& o, QJsonValue& value, QString* error) {
    // The type comes from what the project's JSON holds now. For a number " 12 " gives 12, while
    // "12.5", "0x10" and an empty text are refused. Range is not looked at here; that is left to
    // fromJson.
    if (existing.isDouble()) {
        bool ok = false;
        const qlonglong n = o.value.trimmed().toLongLong(&ok, 10);
        if (!ok) {
            *error = QStringLiteral("“%1”：“%2”的值须为整数。").arg(o.option, o.key);
            return false;
        }
        value = double(n);
        return true;
    }
    value = o.value;
    return true;
}

// Puts one override into the project's JSON. Whether the value fits is left to
// the JSON reader, which checks it as pack does.
bool apply(QJsonObject& root, const Override& o, QString* error) {
    // The pattern has to match the whole key: "Variables[0].VarName" gives the index "0" and the
    // field "VarName". The cases below are tried in turn, and each one inserts into root only
    // after its checks have passed.
    static const QRegularExpression varKey(QStringLiteral(R"(^Variables\[(\d+)\]\.(\w+)$)"));
    QJsonValue value;
    if (o.key == QLatin1String("Protocol")) {
        *error = QStringLiteral("“%1”：协议不能在下载时改变，请另存一个工程。").arg(o.option);
        return false;
    }
    if (TopNumbers.contains(o.key)) {
        if (!typed(root.value(o.key), o, value, error)) {
            return false;
        }
        root.insert(o.key, value);
        return true;
    }
    if (const QRegularExpressionMatch m = varKey.match(o.key); m.hasMatch()) {
        // toArray() and toObject() give copies, so a change made in them does not reach root by
        // itself. The field goes back into the variable, the variable into the array and the array
        // into root; leaving out one step would lose the override.
        QJsonArray vars = root.value(QStringLiteral("Variables")).toArray();
        const int index = m.captured(1).toInt();
        const QString field = m.captured(2);
        // Indexes count from 0, so a project with 3 variables takes 0 to 2, and one without
        // variables takes none.
        if (index >= vars.size()) {
            *error = QStringLiteral("“%1”：工程只有 %2 个变量（从 0 数起）。")
                         .arg(o.option)
                         .arg(vars.size());
            return false;
        }
        QJsonObject var = vars[index].toObject();
        // Only fields the variable already has can be set, so a misspelt name is refused instead
        // of being added to the JSON as a new entry.
        if (!var.contains(field)) {
            *error = QStringLiteral("“%1”：变量没有“%2”这一项。").arg(o.option, field);
            return false;
        }
        if (!typed(var.value(field), o, value, error)) {
            return false;
        }
        var.insert(field, value);
        vars[index] = var;
        root.insert(QStringLiteral("Variables"), vars);
        return true;
    }

    // A key of the protocol block, bare ("DeviceIDZTY") or with its block
    // ("ZtyBlock.DeviceIDZTY").
    QString block;
    // Finds the block this project has, which stands for its protocol. It stays empty when there
    // is none.
    for (const QString& b : BlockKeys) {
        if (root.contains(b)) {
            block = b;
        }
    }
    QString key = o.key;
    QString named;
    // "ZtyBlock.DeviceIDZTY" is split into the block "ZtyBlock" and the key "DeviceIDZTY". A bare
    // key leaves `named` empty, and the search below then accepts any block that has it.
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
        named = key.left(dot);
        key = key.mid(dot + 1);
    }
    // Built on the first call and kept, since making it writes three projects to JSON.
    static const QHash<QString, QStringList> known = blockKeysByName();
    QString owner;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it.value().contains(key) && (named.isEmpty() || named == it.key())) {
            owner = it.key();
        }
    }
    if (owner.isEmpty()) {
        *error = QStringLiteral("“%1”：“%2”不是认识的项目名称（用 show 列出的名称）。")
                     .arg(o.option, o.key);
        return false;
    }
    // The search went through the keys of all protocols, not just this project's, so a key of
    // another protocol gets this message and not the one for an unknown name. DeviceIDZTY in an
    // MQTT project ends here.
    if (owner != block) {
        *error = QStringLiteral("“%1”：“%2”属于%3，不是本工程所选协议的参数。")
                     .arg(o.option, o.key, owner);
        return false;
    }
    QJsonObject b = root.value(block).toObject();
    if (!typed(b.value(key), o, value, error)) {
        return false;
    }
    b.insert(key, value);
    root.insert(block, b);
    return true;
}

// The settings and table one unit is to receive. Each Unit owns a table of its own, so overrides
// for one port cannot reach another's.
struct Unit {
    QString port;
    DeviceSettings settings;
    std::unique_ptr<VarTable> table = std::make_unique<VarTable>();
};

// The project with the overrides for one unit, checked as pack checks a JSON.
bool buildUnit(const DeviceSettings& settings, const VarTable& table, const QJsonObject& project,
               const QList<Override>& overrides, Unit& unit, QString* error) {
    if (overrides.isEmpty()) {
        // Downloaded as the file holds it, exactly as the standard download does.
        unit.settings = settings;
        *unit.table = table;
        return true;
    }
    // Works on a copy, so the caller's JSON stays as the file had it for the next unit. Overrides
    // go in by list order, and a later one for the same key replaces the earlier.
    QJsonObject root = project;
    for (const Override& o : overrides) {
        if (!apply(root, o, error)) {
            return false;
        }
    }
    // The reader sees the result of all overrides at once and cannot tell which of them it objects
    // to, so the message names every one given.
    const projectjson::ParseResult r = projectjson::fromJson(root, unit.settings, *unit.table);
    if (!r.ok) {
        QStringList given;
        for (const Override& o : overrides) {
            given << o.option;
        }
        *error = QStringLiteral("%1 未被接受：%2").arg(given.join(QStringLiteral("，")), r.error);
        return false;
    }
    return true;
}

// The protocol whose block holds the key ("MqttBlock" -> MQTT).
quint16 protocolOfBlock(const QString& block) {
    // Any name other than the first two comes out as ZTY, so callers must pass a name from
    // BlockKeys, never an empty one.
    if (block == QLatin1String("MqttBlock")) {
        return ProtocolMQTT;
    }
    return block == QLatin1String("TcpBlock") ? ProtocolTCP : ProtocolZTY;
}

// The block that owns a key, bare or with its block; empty for none.
QString ownerOf(const QString& fullKey) {
    // Splits the key as apply() does but looks at protocol blocks alone. Top-level keys such as
    // UploadTime and keys of the form Variables[n] therefore have no owner.
    QString key = fullKey;
    QString named;
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
        named = key.left(dot);
        key = key.mid(dot + 1);
    }
    static const QHash<QString, QStringList> known = blockKeysByName();
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it.value().contains(key) && (named.isEmpty() || named == it.key())) {
            return it.key();
        }
    }
    return {};
}

// Matches the name with one or two dashes, alone or followed by an equals sign. The name has to
// end there, so "--set-per-port" is not taken for "--set", while "-set=K=V" is.
bool isOption(const QString& word, const char* name) {
    const QString plain = QLatin1String("--") + QLatin1String(name);
    const QString single = QLatin1String("-") + QLatin1String(name);
    return word == plain || word == single || word.startsWith(plain + QLatin1Char('=')) ||
           word.startsWith(single + QLatin1Char('='));
}

} // namespace

// Compares the end of the key, so "PswMQTT" and "MqttBlock.PswMQTT" are both masked. A new
// password key has to be added here, or its value would show up in messages.
bool isSecretKey(const QString& key) {
    return key.endsWith(QLatin1String("PswMQTT")) || key.endsWith(QLatin1String("PswZTY"));
}

// Returns an empty string when the column can be used, otherwise the reason as a message.
QString checkIdentityColumn(const QString& key) {
    if (ownerOf(key).isEmpty()) {
        return QStringLiteral("“%1”不是协议参数的名称（用 show 列出的名称，如 DeviceIDZTY、"
                              "PswZTY、ClientIDMQTT、UserMQTT）。")
            .arg(key);
    }
    return {};
}

// Tries one value on a default project of the protocol that owns the key, so no project file is
// needed. It goes through the same steps as a real download, up to the finished plan, and sends
// nothing. Empty means accepted.
QString checkIdentityValue(const QString& key, const QString& value) {
    const QString block = ownerOf(key);
    if (block.isEmpty()) {
        return checkIdentityColumn(key);
    }
    DeviceSettings settings;
    settings.Protocol = protocolOfBlock(block);
    auto table = std::make_unique<VarTable>();
    const QJsonObject project = projectjson::toJson(settings, *table, true);
    Override o;
    o.key = key;
    o.value = value;
    // For a password the key alone stands in the messages, without the value.
    o.option = isSecretKey(key) ? key : QStringLiteral("%1=%2").arg(key, value);
    Unit unit;
    QString error;
    if (!buildUnit(settings, *table, project, {o}, unit, &error)) {
        return error;
    }
    const auto plc = PlcSideFromSettings(unit.settings, &error);
    if (!plc) {
        return error;
    }
    // A value the JSON reader accepts can still fail to make a download, so the plan is made too
    // and its error returned.
    const DownloadPlan plan = PlanDownload(*unit.table, unit.settings, *plc);
    return plan.ok() ? QString() : plan.error;
}

// Looks at the raw words before they are parsed, to choose between this run and the one-unit
// download. "--port A" alone gives false, "--port A --port=B" counts 2 and gives true, and one
// "--report" is enough by itself. Words after "--" are not looked at.
bool wanted(const QStringList& words) {
    int ports = 0;
    for (const QString& w : words) {
        if (w == QLatin1String("--")) {
            break;
        }
        // --fast and --settle alone stay with the one-unit download, which has
        // the log, --verbose and the clean stop on Ctrl+C.
        if (isOption(w, "set") || isOption(w, "set-per-port") || isOption(w, "report") ||
            isOption(w, "ledger") || isOption(w, "station")) {
            return true;
        }
        if (isOption(w, "port")) {
            ++ports;
        }
    }
    return ports > 1;
}

// Used by --help and after a parse error. The settle range in the text is written out by hand, so
// it has to be kept in step with MinSettleMs and MaxSettleMs.
QString helpText() {
    return QStringLiteral(
        "\n  --port A --port B …"
        "\n                   多个端口：同时向多台设备下载同一工程，每台一个结果，最后汇总；"
        "\n                   全部成功时退出码才为 0"
        "\n  --fast           快速下载：收到完整的应答行并等线路安静后即发下一条；"
        "\n                   快速方式未确认的命令改用标准方式重发"
        "\n  --settle MS      快速下载的安静等待，5–200 毫秒，默认 20"
        "\n  --set KEY=VALUE  仅本次下载改用此值（show 列出的名称，如 DeviceIDZTY=UNIT-0042，"
        "\n                   变量写作 Variables[0].VarName），按 pack 的规则检查；可给多次"
        "\n  --set-per-port PORT:KEY=VALUE"
        "\n                   只对该端口的设备改用此值"
        "\n  --report FILE    每台设备在文件末尾追加一行 JSON：端口、结果、失败的命令、"
        "\n                   设备最后回复、用时（秒）"
        "\n  --ledger LEDGER  从身份台账（文件或 postgresql://用户@主机[:端口]/数据库）为每台设备"
        "\n                   认领一个身份，按 --set-per-port 的方式下载其各项，并记下结果"
        "\n  --station NAME   记入台账的工位名，默认为本机名");
}

// Returns BadInput for everything found wrong before ProvisionUnits is called. After that call the
// status can only be Success, UnitFailed or Interrupted.
int run(const QStringList& words) {
    QCommandLineParser p;
    // Makes "-port" mean the same as "--port", which isOption() counts on. By default Qt would
    // read it as the letters p, o, r and t.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption enter(QStringLiteral("enter-config"));
    const QCommandLineOption reboot(QStringLiteral("reboot"));
    const QCommandLineOption fast(QStringLiteral("fast"));
    const QCommandLineOption settle(QStringLiteral("settle"), QString(), QStringLiteral("MS"));
    const QCommandLineOption set(QStringLiteral("set"), QString(), QStringLiteral("KEY=VALUE"));
    const QCommandLineOption setPerPort(QStringLiteral("set-per-port"), QString(),
                                        QStringLiteral("PORT:KEY=VALUE"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption verbose(QStringLiteral("verbose"));
    const QCommandLineOption ledgerOption(QStringLiteral("ledger"), QString(),
                                          QStringLiteral("LEDGER"));
    const QCommandLineOption station(QStringLiteral("station"), QString(), QStringLiteral("NAME"));
    p.addOptions({help, port, enter, reboot, fast, settle, set, setPerPort, report, logOption,
                  verbose, ledgerOption, station});
    const QString usage = QStringLiteral("用法：dtuconfig-cli %1\n").arg(QLatin1String(Synopsis));
    // parse() takes the program's name as the first word, so it is put in front. Unlike process(),
    // it returns on an error, which leaves the message and the exit status to this function.
    if (!p.parse(QStringList{QStringLiteral("dtuconfig-cli")} + words)) {
        err(QStringLiteral("参数错误：%1\n\n%2%3\n").arg(p.errorText(), usage, helpText()));
        return BadInput;
    }
    if (p.isSet(help)) {
        out(usage + QStringLiteral("\n把工程的配置下载到设备（同“下载配置”按钮）。") + helpText() +
            QStringLiteral("\n  --enter-config   下载前先进入配置模式"
                           "\n  --reboot         下载成功后重启设备"
                           "\n  --log FILE       把各台设备的通讯记录（每个收发的字节，密码已遮盖）"
                           "\n                   写入文件，每行以端口开头"
                           "\n  --verbose        把通讯记录写到标准错误"
                           "\n  --help           显示本说明\n"));
        return Success;
    }
    if (p.positionalArguments().size() != 1) {
        err(QStringLiteral("参数个数不对：需要 PROJECT。\n\n%1").arg(usage));
        return BadInput;
    }

    // Everything is checked before any port is touched.
    QStringList ports;
    for (const QString& name : p.values(port)) {
        // Trimmed before the comparison, so "COM3" and " COM3" count as one port given twice.
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty()) {
            err(QStringLiteral("--port 不能为空。\n"));
            return BadInput;
        }
        if (ports.contains(trimmed)) {
            err(QStringLiteral("端口“%1”给了两次：一个端口只能接一台设备。\n").arg(trimmed));
            return BadInput;
        }
        ports << trimmed;
    }
    if (ports.isEmpty()) {
        err(QStringLiteral("缺少 --port：请给出串口名称或设备路径。\n\n%1").arg(usage));
        return BadInput;
    }

    // Filled once and copied into each job, so all units of a run are acknowledged the same way.
    DownloadOptions options;
    if (!readAckOptions(p, fast, settle, options)) {
        return BadInput;
    }

    QString error;
    QList<Override> common;
    for (const QString& text : p.values(set)) {
        Override o;
        if (!parseOverride(QStringLiteral("--set"), text, o, &error)) {
            err(error + QLatin1Char('\n'));
            return BadInput;
        }
        common << o;
    }
    QHash<QString, QList<Override>> perPort;
    for (const QString& text : p.values(setPerPort)) {
        // The longest named port that the text starts with, so that a port whose
        // path holds a colon is still found.
        QString owner;
        for (const QString& name : ports) {
            // With the ports "A" and "A:1", the text "A:1:UserMQTT=x" starts with both "A:" and
            // "A:1:". The longer name wins and leaves "UserMQTT=x"; with "A" the key would have
            // been "1:UserMQTT".
            if (text.startsWith(name + QLatin1Char(':')) && name.size() > owner.size()) {
                owner = name;
            }
        }
        if (owner.isEmpty()) {
            err(QStringLiteral("“--set-per-port %1”应以 --port 给出的一个端口和冒号开头，"
                               "如 %2:DeviceIDZTY=UNIT-0042。\n")
                    .arg(isSecretKey(text.section(QLatin1Char('='), 0, 0))
                             ? text.section(QLatin1Char('='), 0, 0)
                             : text,
                         ports.first()));
            return BadInput;
        }
        Override o;
        // Skips the port and the colon after it.
        if (!parseOverride(QStringLiteral("--set-per-port %1:").arg(owner),
                           text.mid(owner.size() + 1), o, &error)) {
            err(error + QLatin1Char('\n'));
            return BadInput;
        }
        // parseOverride() puts a space between option and key. The text is made again without it,
        // to read as the user typed it.
        o.option = QStringLiteral("--set-per-port %1:%2=%3")
                       .arg(owner, o.key, isSecretKey(o.key) ? QStringLiteral("…") : o.value);
        perPort[owner] << o;
    }

    const QString projectPath = p.positionalArguments().constFirst();
    DeviceSettings projectSettings;
    auto projectTable = std::make_unique<VarTable>();
    if (const ProjectFileResult r = ReadProjectFile(projectPath, projectSettings, *projectTable);
        !r) {
        err(r.error + QLatin1Char('\n'));
        return BadInput;
    }
    // Made once for all ports; buildUnit() starts each unit from a copy of it.
    const QJsonObject project = projectjson::toJson(projectSettings, *projectTable, true);

    // One unit's job: the project with --set, the port's --set-per-port and,
    // from the ledger, the identity's values, all applied the same way.
    const auto makeJob = [&](const QString& name, const QList<Override>& extra, ProvisionJob& job,
                             QString* why) {
        Unit unit;
        unit.port = name;
        // The order decides which value stays: --set first, then the port's own, then `extra`.
        // With --set UploadTime=10 and --set-per-port A:UploadTime=30, port A gets 30 and the
        // others 10.
        if (!buildUnit(projectSettings, *projectTable, project,
                       common + perPort.value(name) + extra, unit, why)) {
            return false;
        }
        const auto plc = PlcSideFromSettings(unit.settings, why);
        if (!plc) {
            return false;
        }
        job.port = name;
        job.plan = PlanDownload(*unit.table, unit.settings, *plc);
        // Planned here, not when the port opens, so a project that cannot be downloaded is refused
        // while no unit has been touched. The port is named only when there are several.
        if (!job.plan.ok()) {
            *why = QStringLiteral("%1%2").arg(
                ports.size() > 1 ? name + QStringLiteral("：") : QString(), job.plan.error);
            return false;
        }
        // Taken from the unit's settings after the overrides, so a changed UartWord also changes
        // the parity the port is opened with.
        job.portParams =
            MakePortParams(name, plc->baudText, uart::parityLetter(unit.settings.UartWord),
                           plc->bitsText, plc->stopText);
        // An empty result is how MakePortParams refuses a port name.
        if (job.portParams.isEmpty()) {
            *why = QStringLiteral("串口名称中不能含有逗号！");
            return false;
        }
        job.enterConfig = p.isSet(enter);
        job.reboot = p.isSet(reboot);
        job.options = options;
        return true;
    };
    // Turns a ledger identity into overrides, so its values meet the same checks as --set. The
    // option text names the identity, because the user typed no such option.
    const auto identityOverrides = [](const ledger::Identity& identity) {
        QList<Override> list;
        for (const auto& [column, value] : identity.values) {
            Override o;
            o.key = column;
            o.value = value;
            o.option =
                QStringLiteral("台账身份“%1”的 %2=%3")
                    .arg(identity.key, column, isSecretKey(column) ? QStringLiteral("…") : value);
            list << o;
        }
        return list;
    };

    // Jobs for all ports are made before the first is run, so an error at the last port still
    // leaves the first unit alone. With a ledger these jobs hold no identity yet; the callback
    // given to attach() below makes them again with one.
    QList<ProvisionJob> jobs;
    for (const QString& name : ports) {
        ProvisionJob job;
        if (!makeJob(name, {}, job, &error)) {
            err(error + QLatin1Char('\n'));
            return BadInput;
        }
        jobs << job;
    }

    // The ledger is opened and checked before any port is: a missing or
    // unreachable ledger touches no unit.
    std::unique_ptr<ledgercli::LedgerDownload> ledgerRun;
    if (p.isSet(station) && !p.isSet(ledgerOption)) {
        err(QStringLiteral("--station 只用于身份台账，请同时给出 --ledger。\n"));
        return BadInput;
    }
    if (p.isSet(ledgerOption)) {
        ledgerRun =
            ledgercli::LedgerDownload::open(p.value(ledgerOption), p.value(station), &error);
        if (!ledgerRun) {
            err(error + QLatin1Char('\n'));
            return BadInput;
        }
        // Gathers the overrides of every port, because the ledger supplies its columns for each
        // unit and one port's override would already contradict it.
        QList<Override> given = common;
        for (const QList<Override>& list : std::as_const(perPort)) {
            given += list;
        }
        for (const Override& o : given) {
            if (ledgerRun->hasColumn(o.key)) {
                err(QStringLiteral("“%1”与台账冲突：%2 由台账为每台设备给出，不能再用 --set 或 "
                                   "--set-per-port 指定。\n")
                        .arg(o.option, o.key));
                return BadInput;
            }
        }
        // The ledger's fields must be ones this project's protocol has.
        const std::optional<ledger::Identity> sample = ledgerRun->sample(&error);
        if (!error.isEmpty()) {
            err(error + QLatin1Char('\n'));
            return BadInput;
        }
        if (sample) {
            // The probe job is thrown away. It is made only to learn whether the ledger's columns
            // fit this project's protocol, and the first port serves as well as another.
            ProvisionJob probe;
            if (!makeJob(ports.first(), identityOverrides(*sample), probe, &error)) {
                err(QStringLiteral("台账中的身份不适用于工程“%1”：%2\n")
                        .arg(p.positionalArguments().constFirst(), error));
                return BadInput;
            }
        }
    }

    // Opened now, so a record that cannot be kept stops the run before any unit
    // is touched. Appended to: the file is the line's log over many runs.
    std::unique_ptr<QFile> reportFile;
    if (p.isSet(report)) {
        reportFile = std::make_unique<QFile>(p.value(report));
        if (!reportFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
            err(QStringLiteral("无法写记录文件“%1”：%2\n")
                    .arg(p.value(report), reportFile->errorString()));
            return BadInput;
        }
    }

    // Truncated, unlike the report: the log holds this run alone.
    std::unique_ptr<QFile> logFile;
    if (p.isSet(logOption)) {
        logFile = std::make_unique<QFile>(p.value(logOption));
        if (!logFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            err(QStringLiteral("无法写入通讯记录文件“%1”：%2\n")
                    .arg(p.value(logOption), logFile->errorString()));
            return BadInput;
        }
    }

    // With a ledger, one unit is treated like several, so that its lines carry the label with its
    // identity.
    const bool many = ports.size() > 1 || ledgerRun;
    // How a unit's lines name it: its port, and its identity from the ledger.
    const auto named = [&ledgerRun](const QString& port) {
        return ledgerRun ? ledgerRun->label(port) : port;
    };
    ProvisionEvents events;
    events.cancelled = [] { return cli::interruptRequested(); };
    if (logFile || p.isSet(verbose)) {
        const bool toStderr = p.isSet(verbose);
        // Holds logFile and named by reference; both live in this function and outlast the
        // ProvisionUnits call that uses them.
        events.log = [&logFile, toStderr, many, &named](const QString& name,
                                                        const CommLogEntry& e) {
            // Every line of an entry (the hex goes on a line of its own) names
            // its port, so the units' lines can be told apart and filtered.
            const auto lines = [&](bool withHex) {
                QString text;
                for (const QString& line :
                     CommLog::formatEntry(e, withHex).split(QLatin1Char('\n'))) {
                    text += (many ? named(name) + QStringLiteral("：") : QString()) + line +
                            QLatin1Char('\n');
                }
                return text;
            };
            if (logFile) {
                logFile->write(lines(true).toUtf8());
                logFile->flush();
            }
            if (toStderr) {
                err(lines(false));
            }
        };
    }
    // Set up before the units start, so that the `cancelled` event can see a Ctrl+C from the first
    // command on.
    cli::watchInterrupt();
    // Progress goes to standard error and results go to standard output, so the results can be
    // redirected by themselves.
    events.line = [many, &named](const QString& name, const QString& line) {
        err(many ? QStringLiteral("%1：%2\n").arg(named(name), line) : line + QLatin1Char('\n'));
    };
    if (ledgerRun) {
        // The identity is known only during the run, so the job is built by makeJob() at that
        // point. A false return, with the reason in `why`, means the identity could not be made
        // into a job.
        ledgerRun->attach(events, [&](const QString& name, const ledger::Identity& identity,
                                      ProvisionJob& job, QString* why) {
            return makeJob(name, identityOverrides(identity), job, why);
        });
    }
    const QList<ProvisionResult> results = ProvisionUnits(jobs, events);

    int failed = 0;
    QStringList failedPorts;
    bool reportOk = true;
    for (const ProvisionResult& r : results) {
        if (!r.ok()) {
            ++failed;
            failedPorts << named(r.port);
        }
        if (many) {
            out(QStringLiteral("%1：%2（用时 %3 秒）\n")
                    .arg(named(r.port), r.message, QString::number(r.seconds, 'f', 1)));
        } else {
            out(r.message + QLatin1Char('\n'));
        }
        if (reportFile) {
            QByteArray line = ProvisionReportLine(r);
            if (ledgerRun) {
                // The finished line is parsed, given the identity and written again. Compact form
                // keeps it on a single line, which the report needs, as it holds one JSON object
                // per line.
                QJsonObject o = QJsonDocument::fromJson(line).object();
                o.insert(QStringLiteral("identity"), ledgerRun->identityKey(r.port));
                line = QJsonDocument(o).toJson(QJsonDocument::Compact);
            }
            line += '\n';
            // write() stands before the &&, so later units are still recorded after one failed
            // write. With the operands swapped, the first failure would skip all the rest.
            reportOk = reportFile->write(line) == line.size() && reportOk;
        }
    }
    if (reportFile) {
        // flush() comes first for the same reason. It also brings out errors that buffered writes
        // had not shown yet.
        reportOk = reportFile->flush() && reportOk;
        reportFile->close();
        if (!reportOk) {
            err(QStringLiteral("写记录文件“%1”出错：%2\n")
                    .arg(p.value(report), reportFile->errorString()));
        }
    }
    // With 3 units of which one failed, the line gives 3 in all, 2 succeeded and 1 failed,
    // followed by the failed unit's name.
    if (many) {
        out(failed == 0 ? QStringLiteral("共 %1 台，全部成功。\n").arg(results.size())
                        : QStringLiteral("共 %1 台：成功 %2 台，失败 %3 台（%4）。\n")
                              .arg(results.size())
                              .arg(results.size() - failed)
                              .arg(failed)
                              .arg(failedPorts.join(QStringLiteral("、"))));
    }
    // Tested before the failures, because an interrupted run can have failed units as well and has
    // to end with 130, not 1.
    if (cli::interruptRequested()) {
        err(QStringLiteral("已按 Ctrl+C 停止。\n"));
        return Interrupted;
    }
    // A result that could not be recorded counts as a failure even when every unit took its
    // download, so status 0 also means that the report and the ledger are complete.
    if (failed > 0 || !reportOk || (ledgerRun && ledgerRun->recordFailures() > 0)) {
        return UnitFailed;
    }
    return Success;
}

// Turns --fast and --settle into download options and leaves the defaults in place for what was
// not given. On false the options may already be partly changed, so the caller must not go on with
// them.
bool readAckOptions(const QCommandLineParser& p, const QCommandLineOption& fast,
                    const QCommandLineOption& settle, DownloadOptions& options) {
    if (p.isSet(settle) && !p.isSet(fast)) {
        err(QStringLiteral("--settle 只用于快速下载，请同时给出 --fast。\n"));
        return false;
    }
    if (p.isSet(fast)) {
        options.mode = AckMode::Fast;
    }
    if (p.isSet(settle)) {
        bool ok = false;
        const int ms = p.value(settle).trimmed().toInt(&ok, 10);
        // Both limits are themselves allowed. "20ms" and an empty value fail the conversion and
        // get the same message as a number out of range.
        if (!ok || ms < fastexchange::MinSettleMs || ms > fastexchange::MaxSettleMs) {
            err(QStringLiteral("--settle 须为 %1 到 %2 之间的整数（毫秒），而不是“%3”。\n")
                    .arg(fastexchange::MinSettleMs)
                    .arg(fastexchange::MaxSettleMs)
                    .arg(p.value(settle)));
            return false;
        }
        options.settleMs = ms;
    }
    return true;
}

} // namespace downloadmany
