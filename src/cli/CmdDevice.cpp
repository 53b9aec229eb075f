// enter-config, query and download: the commands that talk to a unit. A
// download, to one unit or to several at once, goes through the one per-unit
// driver (RunUnits), so every unit receives the same bytes and a failure is
// worded the same way: on standard error, with the failing command's head and
// the unit's last answer.

#include "Cli.h"
#include "CliOutput.h"
#include "Readers.h"
#include "device/DeviceSession.h"
#include "device/DownloadPlan.h"
#include "device/FastExchange.h"
#include "device/SerialLink.h"
#include "device/UnitDriver.h"
#include "ledger/LedgerDownload.h"
#include "model/SettingKeys.h"
#include "project/ProjectJson.h"
#include "text/GbkText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <utility>

namespace cli {
namespace {

using ledger::LedgerDownload;
using settingkeys::isSecretKey;
using settingkeys::Override;
using settingkeys::parseOverride;
using settingkeys::unitValues;

// The communication log of a device command: to --log FILE as it grows (with
// the hex of every line) and to standard error with --verbose. With several
// units every line starts with its unit's port.
class LogSink {
public:
    // False, with the reason on standard error, when the file cannot be written.
    bool start(const Args& a) {
        verbose_ = a.isSet(QStringLiteral("verbose"));
        const QString path = a.value(QStringLiteral("log"));
        if (!a.isSet(QStringLiteral("log"))) {
            return true;
        }
        if (path.isEmpty()) {
            fail(QStringLiteral("--log 需要一个文件名。\n"));
            return false;
        }
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            fail(QStringLiteral("无法写入通讯记录文件“%1”。\n").arg(path));
            return false;
        }
        return true;
    }

    bool wanted() const { return verbose_ || file_.isOpen(); }

    void write(const QString& prefix, const CommLogEntry& e) {
        const auto lines = [&](bool withHex) {
            QString text;
            for (const QString& line : CommLog::formatEntry(e, withHex).split(QLatin1Char('\n'))) {
                text += prefix + line + QLatin1Char('\n');
            }
            return text;
        };
        if (file_.isOpen()) {
            file_.write(lines(true).toUtf8());
            file_.flush();
        }
        if (verbose_) {
            err(lines(false));
        }
    }

private:
    QFile file_;
    bool verbose_ = false;
};

// The port parameters as the window opens the port: the PLC side's baud,
// data-bits and stop-bits texts and the parity letter of the project;
// 9600,N,8,1 without one. Empty, with the reason on standard error, when the
// project's serial codes name no list item or the port's name holds a comma.
QString portParams(const QString& port, const DeviceSettings* settings) {
    PlcSideValues plc;
    QString parity = QStringLiteral("N");
    if (settings) {
        QString why;
        const auto fromSettings = PlcSideFromSettings(*settings, &why);
        if (!fromSettings) {
            fail(why + QLatin1Char('\n'));
            return QString();
        }
        plc = *fromSettings;
        parity = uart::parityLetter(settings->UartWord);
    }
    const QString params = MakePortParams(port, plc.baudText, parity, plc.bitsText, plc.stopText);
    if (params.isEmpty()) {
        fail(QStringLiteral("串口名称“%1”中不能含有逗号！\n").arg(port));
    }
    return params;
}

// The port the user named, or an empty text with the reason on standard error.
QString portName(const Args& a) {
    const QString port = a.value(QStringLiteral("port")).trimmed();
    if (port.isEmpty()) {
        fail(QStringLiteral("缺少 --port：请给出串口名称或设备路径。\n"));
    }
    return port;
}

int interrupted() {
    fail(QStringLiteral("已按 Ctrl+C 停止。\n"));
    return Interrupted;
}

// enter-config and query: one command over the port, opened with the PLC-side
// settings of --project when one is given.
int runOnPort(const Args& a, const std::function<int(DeviceSession&)>& command) {
    const QString port = portName(a);
    if (port.isEmpty()) {
        return BadInput;
    }
    std::unique_ptr<DeviceSettings> settings;
    if (a.isSet(QStringLiteral("project"))) {
        settings = std::make_unique<DeviceSettings>();
        auto table = std::make_unique<VarTable>();
        if (!readProject(a.value(QStringLiteral("project")), *settings, *table)) {
            return BadInput;
        }
    }
    const QString params = portParams(port, settings.get());
    if (params.isEmpty()) {
        return BadInput;
    }
    LogSink log;
    if (!log.start(a)) {
        return BadInput;
    }
    DeviceSession session;
    QObject::connect(&session.log(), &CommLog::appended, &session,
                     [&log](const CommLogEntry& e) { log.write(QString(), e); });
    session.setCancelCheck([] { return interruptRequested(); });
    watchInterrupt();
    QString why;
    if (!session.open(params, &why)) {
        fail(why + QLatin1Char('\n'));
        return UnitFailed;
    }
    const int rc = command(session);
    session.close();
    return interruptRequested() ? interrupted() : rc;
}

int runEnterConfig(const Args& a) {
    return runOnPort(a, [](DeviceSession& session) {
        const ExchangeResult r = session.enterConfig();
        if (r.acknowledged) {
            out(QStringLiteral("成功进入配置模式！\n"));
            return int(Success);
        }
        fail(EnterConfigFailureReport(r, session.portName()) + QLatin1Char('\n'));
        return int(UnitFailed);
    });
}

// The unit's answer as it came, on standard output.
void printAnswer(const QByteArray& answer) {
    out(gbk::decode(answer));
    if (!answer.endsWith('\n')) {
        out(QStringLiteral("\n"));
    }
}

// A query's answer is the unit's: it goes to standard output as it came. The
// outcome is judged all the same: no answer, a lost port or an "ERROR" from the
// unit is a failure, said on standard error.
int runQuery(const Args& a) {
    const QString what = a.positional[0];
    DeviceSession::Query which = DeviceSession::Query::Reboot;
    if (what == QLatin1String("info")) {
        which = DeviceSession::Query::Info;
    } else if (what == QLatin1String("signal")) {
        which = DeviceSession::Query::Signal;
    } else if (what != QLatin1String("reboot")) {
        fail(QStringLiteral("不认识的查询“%1”：只能是 info、signal 或 reboot。\n").arg(what));
        return BadInput;
    }
    return runOnPort(a, [which](DeviceSession& session) {
        const DeviceSession::QueryOutcome o = session.query(which);
        if (!o.linkLost && !o.silent) {
            printAnswer(o.answer);
        }
        const QString why = QueryFailureText(o, which, session.portName());
        if (why.isEmpty()) {
            return int(Success);
        }
        fail(why + QLatin1Char('\n'));
        return int(UnitFailed);
    });
}

// --fast and --settle MS. False, with the reason on standard error, when
// --settle comes without --fast or is not a whole number of milliseconds in the
// range the fast acknowledgement allows.
bool readAckOptions(const Args& a, DownloadOptions& options) {
    const bool fast = a.isSet(QStringLiteral("fast"));
    const bool settle = a.isSet(QStringLiteral("settle"));
    if (settle && !fast) {
        fail(QStringLiteral("--settle 只用于快速下载，请同时给出 --fast。\n"));
        return false;
    }
    if (fast) {
        options.mode = AckMode::Fast;
    }
    if (settle) {
        bool ok = false;
        const QString text = a.value(QStringLiteral("settle"));
        const int ms = text.trimmed().toInt(&ok, 10);
        if (!ok || ms < fastexchange::MinSettleMs || ms > fastexchange::MaxSettleMs) {
            fail(QStringLiteral("--settle 须为 %1 到 %2 之间的整数（毫秒），而不是“%3”。\n")
                     .arg(fastexchange::MinSettleMs)
                     .arg(fastexchange::MaxSettleMs)
                     .arg(text));
            return false;
        }
        options.settleMs = ms;
    }
    return true;
}

// The ports of --port, each once. Empty, with the reason on standard error, when
// one is empty or given twice, or none is given.
QStringList downloadPorts(const Args& a) {
    QStringList ports;
    for (const QString& name : a.values(QStringLiteral("port"))) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty()) {
            fail(QStringLiteral("--port 不能为空。\n"));
            return {};
        }
        if (ports.contains(trimmed)) {
            fail(QStringLiteral("端口“%1”给了两次：一个端口只能接一台设备。\n").arg(trimmed));
            return {};
        }
        ports << trimmed;
    }
    if (ports.isEmpty()) {
        fail(QStringLiteral("缺少 --port：请给出串口名称或设备路径。\n"));
    }
    return ports;
}

// The overrides of --set (every unit) and --set-per-port (one unit each).
bool readOverrides(const Args& a, const QStringList& ports, QList<Override>& common,
                   QHash<QString, QList<Override>>& perPort) {
    QString error;
    for (const QString& text : a.values(QStringLiteral("set"))) {
        Override o;
        if (!parseOverride(QStringLiteral("--set"), text, o, &error)) {
            fail(error + QLatin1Char('\n'));
            return false;
        }
        common << o;
    }
    for (const QString& text : a.values(QStringLiteral("set-per-port"))) {
        // The longest named port that the text starts with, so that a port whose
        // path holds a colon is still found.
        QString owner;
        for (const QString& name : ports) {
            if (text.startsWith(name + QLatin1Char(':')) && name.size() > owner.size()) {
                owner = name;
            }
        }
        if (owner.isEmpty()) {
            const QString key = text.section(QLatin1Char('='), 0, 0);
            fail(QStringLiteral("“--set-per-port %1”应以 --port 给出的一个端口和冒号开头，"
                                "如 %2:DeviceIDZTY=UNIT-0042。\n")
                     .arg(isSecretKey(key) ? key : text, ports.first()));
            return false;
        }
        Override o;
        if (!parseOverride(QStringLiteral("--set-per-port %1:").arg(owner),
                           text.mid(owner.size() + 1), o, &error)) {
            fail(error + QLatin1Char('\n'));
            return false;
        }
        o.option = QStringLiteral("--set-per-port %1:%2=%3")
                       .arg(owner, o.key, isSecretKey(o.key) ? QStringLiteral("…") : o.value);
        perPort[owner] << o;
    }
    return true;
}

// One unit's job: the project with its overrides, its plan and its port's
// parameters, all checked before any port is touched.
// The placeholders that the unit would receive are put in `placeholders`
// (setting key and the note saying so).
bool buildJob(const QString& port, const DeviceSettings& settings, const VarTable& table,
              const QList<Override>& overrides, const QString& prefix, UnitJob& job,
              QList<std::pair<QString, QString>>& placeholders) {
    DeviceSettings unitSettings = settings;
    auto unitTable = std::make_unique<VarTable>(table);
    QString error;
    if (!overrides.isEmpty() && !unitValues(projectjson::toJson(settings, table, true), overrides,
                                            unitSettings, *unitTable, &error)) {
        fail(error + QLatin1Char('\n'));
        return false;
    }
    job.port = port;
    job.portParams = portParams(port, &unitSettings);
    if (job.portParams.isEmpty()) {
        return false;
    }
    // Checked above through the port's parameters.
    job.plan = PlanDownload(*unitTable, unitSettings, *PlcSideFromSettings(unitSettings));
    if (!job.plan.ok()) {
        fail(prefix + job.plan.error + QLatin1Char('\n'));
        return false;
    }
    const QStringList keys = PlaceholderIdentityKeys(unitSettings);
    const QStringList notes = PlaceholderIdentityNotes(unitSettings);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        placeholders.append({keys.at(i), notes.at(i)});
    }
    return true;
}

// `text` on standard error, every line after `prefix`. A unit downloaded alone
// has no prefix: its failure is the program's error.
void errLines(const QString& prefix, const QString& text) {
    if (prefix.isEmpty()) {
        fail(text + QLatin1Char('\n'));
        return;
    }
    QString lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        lines += prefix + line + QLatin1Char('\n');
    }
    err(lines);
}

int runDownload(const Args& a) {
    const QStringList ports = downloadPorts(a);
    if (ports.isEmpty()) {
        return BadInput;
    }
    const bool withLedger = a.isSet(QStringLiteral("ledger"));
    if (a.isSet(QStringLiteral("station")) && !withLedger) {
        fail(QStringLiteral("--station 只用于身份台账，请同时给出 --ledger。\n"));
        return BadInput;
    }
    // With a ledger every unit's lines name its port and its identity.
    const bool many = ports.size() > 1 || withLedger;
    std::unique_ptr<LedgerDownload> ledgerRun;
    const auto prefixOf = [many, &ledgerRun](const QString& port) {
        if (ledgerRun) {
            return ledgerRun->label(port) + QStringLiteral("：");
        }
        return many ? port + QStringLiteral("：") : QString();
    };
    DownloadOptions options;
    QList<Override> common;
    QHash<QString, QList<Override>> perPort;
    if (!readAckOptions(a, options) || !readOverrides(a, ports, common, perPort)) {
        return BadInput;
    }
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], settings, *table)) {
        return BadInput;
    }
    QList<UnitJob> jobs;
    QList<QList<std::pair<QString, QString>>> placeholders;
    for (const QString& port : ports) {
        UnitJob job;
        placeholders.emplaceBack();
        if (!buildJob(port, settings, *table, common + perPort.value(port), prefixOf(port), job,
                      placeholders.last())) {
            return BadInput;
        }
        job.enterConfig = a.isSet(QStringLiteral("enter-config"));
        job.reboot = a.isSet(QStringLiteral("reboot"));
        job.options = options;
        jobs << job;
    }

    // The ledger is opened and checked before any port is: a missing or
    // unreachable ledger touches no unit.
    const QJsonObject project = projectjson::toJson(settings, *table, true);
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
    // The unit's plan with the identity's values, applied as --set-per-port applies them.
    const auto identityPlan = [&](const QString& port, const ledger::Identity& identity,
                                  DownloadPlan& plan, QString* why) {
        DeviceSettings unitSettings;
        auto unitTable = std::make_unique<VarTable>();
        if (!unitValues(project, common + perPort.value(port) + identityOverrides(identity),
                        unitSettings, *unitTable, why)) {
            return false;
        }
        const auto plc = PlcSideFromSettings(unitSettings, why);
        if (!plc) {
            return false;
        }
        plan = PlanDownload(*unitTable, unitSettings, *plc);
        if (!plan.ok()) {
            *why = plan.error;
            return false;
        }
        return true;
    };
    if (withLedger) {
        QString error;
        ledgerRun = LedgerDownload::open(a.value(QStringLiteral("ledger")),
                                         a.value(QStringLiteral("station")), &error);
        if (!ledgerRun) {
            fail(error + QLatin1Char('\n'));
            return BadInput;
        }
        QList<Override> given = common;
        for (const QList<Override>& list : std::as_const(perPort)) {
            given += list;
        }
        for (const Override& o : given) {
            if (ledgerRun->hasColumn(o.key)) {
                fail(QStringLiteral("“%1”与台账冲突：%2 由台账为每台设备给出，不能再用 --set 或 "
                                    "--set-per-port 指定。\n")
                         .arg(o.option, o.key));
                return BadInput;
            }
        }
        // The ledger's fields must be ones this project's protocol has.
        const std::optional<ledger::Identity> sample = ledgerRun->sample(&error);
        if (!error.isEmpty()) {
            fail(error + QLatin1Char('\n'));
            return BadInput;
        }
        DownloadPlan probe;
        if (sample && !identityPlan(ports.first(), *sample, probe, &error)) {
            fail(QStringLiteral("台账中的身份不适用于工程“%1”：%2\n").arg(a.positional[0], error));
            return BadInput;
        }
    }

    // A unit given the placeholder identity would log in to the cloud as every
    // other such unit: said, and the download goes on (a script has no one to
    // ask). What the ledger gives each unit is no placeholder.
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        for (const auto& [key, note] : std::as_const(placeholders.at(i))) {
            if (ledgerRun && ledgerRun->hasColumn(key)) {
                continue;
            }
            err(QStringLiteral("%1警告：%2（可用 --set %3=… 给出本台设备的值）。\n")
                    .arg(many ? jobs.at(i).port + QStringLiteral("：") : QString(), note, key));
        }
    }

    // Opened now, so a record that cannot be kept stops the run before any unit
    // is touched. Appended to: the file is the line's log over many runs.
    std::unique_ptr<QFile> report;
    if (a.isSet(QStringLiteral("report"))) {
        report = std::make_unique<QFile>(a.value(QStringLiteral("report")));
        if (!report->open(QIODevice::WriteOnly | QIODevice::Append)) {
            fail(QStringLiteral("无法写记录文件“%1”。\n").arg(report->fileName()));
            return BadInput;
        }
    }
    LogSink log;
    if (!log.start(a)) {
        return BadInput;
    }

    UnitEvents events;
    events.cancelled = [] { return interruptRequested(); };
    events.line = [&](const QString& port, const QString& line) {
        err(prefixOf(port) + line + QLatin1Char('\n'));
    };
    if (log.wanted()) {
        events.log = [&](const QString& port, const CommLogEntry& e) {
            log.write(prefixOf(port), e);
        };
    }
    if (ledgerRun) {
        ledgerRun->attach(events, identityPlan);
    }
    watchInterrupt();
    const QList<UnitResult> results = RunUnits(jobs, events);

    // One line per unit, in the order of the ports given.
    bool reportOk = true;
    if (report) {
        for (const UnitResult& r : results) {
            QByteArray line = UnitReportLine(r);
            if (ledgerRun) {
                QJsonObject o = QJsonDocument::fromJson(line).object();
                o.insert(QStringLiteral("identity"), ledgerRun->identityKey(r.port));
                line = QJsonDocument(o).toJson(QJsonDocument::Compact);
            }
            line += '\n';
            reportOk = report->write(line) == line.size() && reportOk;
        }
        reportOk = report->flush() && reportOk;
    }

    QStringList failedPorts;
    for (const UnitResult& r : results) {
        const QString prefix = prefixOf(r.port);
        if (r.downloaded && !many) {
            out(QStringLiteral("下载成功！\n"));
        }
        if (!r.rebootAnswer.isEmpty() && !many) {
            printAnswer(r.rebootAnswer);
        }
        if (r.ok() && many) {
            out(QStringLiteral("%1下载成功！（用时 %2 秒）\n")
                    .arg(prefix, QString::number(r.seconds, 'f', 1)));
        }
        if (!r.ok()) {
            failedPorts << (ledgerRun ? ledgerRun->label(r.port) : r.port);
            errLines(prefix, r.failure);
        }
    }
    if (report && !reportOk) {
        fail(QStringLiteral("写记录文件“%1”出错。\n").arg(report->fileName()));
    }
    if (many) {
        if (failedPorts.isEmpty()) {
            out(QStringLiteral("共 %1 台，全部成功。\n").arg(results.size()));
        } else {
            fail(QStringLiteral("共 %1 台：成功 %2 台，失败 %3 台（%4）。\n")
                     .arg(results.size())
                     .arg(results.size() - failedPorts.size())
                     .arg(failedPorts.size())
                     .arg(failedPorts.join(QStringLiteral("、"))));
        }
    }
    if (interruptRequested()) {
        return interrupted();
    }
    const bool recorded = !ledgerRun || ledgerRun->recordFailures() == 0;
    return failedPorts.isEmpty() && reportOk && recorded ? Success : UnitFailed;
}

} // namespace

QList<Command> deviceCommands() {
    return {
        {QStringLiteral("enter-config"),
         QStringLiteral("--port PORT [--project PROJECT.rorizo2]"),
         QStringLiteral("让设备进入配置模式"),
         QStringLiteral("--port PORT [--project F]"),
         QStringLiteral("发送 +++++ 让设备进入配置模式（同“进入配置”按钮）。"),
         {},
         {portOption(), logOption(), verboseOption(), projectOption()},
         runEnterConfig},
        {QStringLiteral("download"),
         QStringLiteral("PROJECT.rorizo2 --port PORT [--port PORT ...]\n"
                        "        [--enter-config] [--reboot] [--fast [--settle MS]]\n"
                        "        [--set KEY=VALUE ...] [--set-per-port PORT:KEY=VALUE ...]\n"
                        "        [--report FILE] [--log FILE] [--verbose]\n"
                        "        [--ledger LEDGER [--station NAME]]"),
         QStringLiteral("下载配置到设备"),
         QStringLiteral("PROJECT.rorizo2 --port PORT [--enter-config] [--reboot]"),
         QStringLiteral("把工程的配置下载到设备（同“下载配置”按钮），每条命令的进度写到标准错误。\n"
                        "给出多个 --port 时同时向多台设备下载同一工程，每台一个结果，最后汇总；\n"
                        "进度和失败的每一行以端口开头。全部成功时退出码才为 0。"),
         {QStringLiteral("PROJECT")},
         {{{QStringLiteral("port")},
           QStringLiteral("PORT"),
           QStringLiteral("串口名称或设备路径，如 COM3、/dev/ttyUSB0；可给多次，每台设备一个")},
          {{QStringLiteral("enter-config")}, QString(), QStringLiteral("下载前先进入配置模式")},
          {{QStringLiteral("reboot")}, QString(), QStringLiteral("下载成功后重启设备")},
          {{QStringLiteral("fast")},
           QString(),
           QStringLiteral("快速下载：收到完整的应答行并等线路安静后即发下一条；\n"
                          "快速方式未确认的命令改用标准方式重发")},
          {{QStringLiteral("settle")},
           QStringLiteral("MS"),
           QStringLiteral("快速下载的安静等待，5–200 毫秒，默认 20")},
          {{QStringLiteral("set")},
           QStringLiteral("KEY=VALUE"),
           QStringLiteral("仅本次下载改用此值（show 列出的名称，如 DeviceIDZTY=UNIT-0042，\n"
                          "变量写作 Variables[0].VarName），按 pack 的规则检查；可给多次")},
          {{QStringLiteral("set-per-port")},
           QStringLiteral("PORT:KEY=VALUE"),
           QStringLiteral("只对该端口的设备改用此值")},
          {{QStringLiteral("report")},
           QStringLiteral("FILE"),
           QStringLiteral("每台设备在文件末尾追加一行 JSON：端口、结果、失败的命令、\n"
                          "设备最后回复、用时（秒）")},
          {{QStringLiteral("log")},
           QStringLiteral("FILE"),
           QStringLiteral("把通讯记录（每个收发的字节，密码已遮盖）写入文件；\n"
                          "多台设备时每行以端口开头")},
          verboseOption(),
          {{QStringLiteral("ledger")},
           QStringLiteral("LEDGER"),
           QStringLiteral("从身份台账（文件，或 postgresql://用户@主机[:端口]/数据库）为每台设备\n"
                          "认领一个身份，按 --set-per-port 的方式下载其各项，并记下结果；\n"
                          "每台设备的每一行写明端口和身份")},
          {{QStringLiteral("station")},
           QStringLiteral("NAME"),
           QStringLiteral("记入台账的工位名，默认为本机名")}},
         runDownload},
        {QStringLiteral("query"),
         QStringLiteral("info|signal|reboot --port PORT [--project PROJECT.rorizo2]"),
         QStringLiteral("查询设备信息、信号强度，或重启设备"),
         QStringLiteral("info|signal|reboot --port PORT [--project F]"),
         QStringLiteral("查询设备信息（info）、信号强度（signal），或重启设备（reboot），"
                        "把设备的回答写到标准输出。"),
         {QStringLiteral("WHAT")},
         {portOption(), logOption(), verboseOption(), projectOption()},
         runQuery},
    };
}

} // namespace cli
