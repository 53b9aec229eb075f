// download: a project's configuration to one unit or to several at once. Every
// unit goes through the one per-unit driver (RunUnits), so every unit receives
// the same bytes and a failure is worded the same way: on standard error, with
// the failing command's head and the unit's last answer. With --ledger each
// unit gets an identity of the line's ledger (ledger::LedgerDownload).
//
// The words are read into a DownloadRequest first; the run then goes step by
// step, every check before the first port is opened: the project, each unit's
// job, the ledger, the record file, the log; then the units; then the record,
// each unit's outcome and the summary.

#include "CliOutput.h"
#include "CommLogSink.h"
#include "Commands.h"
#include "Readers.h"
#include "UnitPort.h"
#include "device/FastExchange.h"
#include "device/UnitDriver.h"
#include "ledger/LedgerDownload.h"
#include "model/SettingKeys.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <memory>
#include <optional>
#include <utility>

namespace cli {
namespace {

using ledger::LedgerDownload;
using settingkeys::isSecretKey;
using settingkeys::Override;
using settingkeys::shownValue;

const Option Port{
    {QStringLiteral("port")},
    QStringLiteral("PORT"),
    QStringLiteral("串口名称或设备路径，如 COM3、/dev/ttyUSB0；可给多次，每台设备一个")};
const Option EnterConfig{
    {QStringLiteral("enter-config")}, QString(), QStringLiteral("下载前先进入配置模式")};
const Option Reboot{{QStringLiteral("reboot")}, QString(), QStringLiteral("下载成功后重启设备")};
const Option Fast{{QStringLiteral("fast")},
                  QString(),
                  QStringLiteral("快速下载：收到完整的应答行并等线路安静后即发下一条；\n"
                                 "快速方式未确认的命令改用标准方式重发")};
const Option Settle{{QStringLiteral("settle")},
                    QStringLiteral("MS"),
                    QStringLiteral("快速下载的安静等待，5–200 毫秒，默认 20")};
const Option Set{{QStringLiteral("set")},
                 QStringLiteral("KEY=VALUE"),
                 QStringLiteral("仅本次下载改用此值（show 列出的名称，如 DeviceIDZTY=UNIT-0042，\n"
                                "变量写作 Variables[0].VarName），按 pack 的规则检查；可给多次")};
const Option SetPerPort{{QStringLiteral("set-per-port")},
                        QStringLiteral("PORT:KEY=VALUE"),
                        QStringLiteral("只对该端口的设备改用此值")};
const Option Report{{QStringLiteral("report")},
                    QStringLiteral("FILE"),
                    QStringLiteral("每台设备在文件末尾追加一行 JSON：端口、结果、失败的命令、\n"
                                   "设备最后回复、用时（秒）")};
const Option Log{{QStringLiteral("log")},
                 QStringLiteral("FILE"),
                 QStringLiteral("把通讯记录（每个收发的字节，密码已遮盖）写入文件；\n"
                                "多台设备时每行以端口开头")};
const Option Ledger{
    {QStringLiteral("ledger")},
    QStringLiteral("LEDGER"),
    QStringLiteral("从身份台账（文件，或 postgresql://用户@主机[:端口]/数据库）为每台设备\n"
                   "认领一个身份，按 --set-per-port 的方式下载其各项，并记下结果；\n"
                   "每台设备的每一行写明端口和身份")};
const Option Station{{QStringLiteral("station")},
                     QStringLiteral("NAME"),
                     QStringLiteral("记入台账的工位名，默认为本机名")};

// What the words of one download ask for.
struct DownloadRequest {
    QString project;
    QStringList ports; // each once, trimmed
    bool enterConfig = false;
    bool reboot = false;
    DownloadOptions ack;                     // --fast, --settle
    QList<Override> common;                  // --set
    QHash<QString, QList<Override>> perPort; // --set-per-port, by port
    std::optional<QString> report;           // --report
    std::optional<QString> log;              // --log
    bool verbose = false;
    std::optional<QString> ledger; // --ledger
    QString station;               // --station; the host's name when empty

    // A unit's overrides: every unit's, then its port's own.
    QList<Override> overridesFor(const QString& port) const { return common + perPort.value(port); }
};

// --- reading the words ----------------------------------------------------

// The ports of --port, each once. Empty, with the reason on standard error, when
// one is empty or given twice, or none is given.
QStringList readPorts(const Args& a) {
    QStringList ports;
    for (const QString& name : a.values(Port)) {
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

// --fast and --settle MS. False, with the reason on standard error, when
// --settle comes without --fast or is not a whole number of milliseconds in the
// range the fast acknowledgement allows.
bool readAckOptions(const Args& a, DownloadOptions& options) {
    const bool fast = a.isSet(Fast);
    const bool settle = a.isSet(Settle);
    if (settle && !fast) {
        fail(QStringLiteral("--settle 只用于快速下载，请同时给出 --fast。\n"));
        return false;
    }
    if (fast) {
        options.mode = AckMode::Fast;
    }
    if (settle) {
        bool ok = false;
        const QString text = a.value(Settle);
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

// One --set-per-port PORT:KEY=VALUE, the port being the longest of `ports`
// that the text starts with, so that a port whose path holds a colon is still
// found. False with the reason on standard error.
bool readPerPort(const QString& text, const QStringList& ports, QString& owner, Override& o) {
    for (const QString& name : ports) {
        if (text.startsWith(name + QLatin1Char(':')) && name.size() > owner.size()) {
            owner = name;
        }
    }
    if (owner.isEmpty()) {
        const QString key = text.section(QLatin1Char('='), 0, 0);
        fail(QStringLiteral("“--set-per-port %1”应以 --port 给出的一个端口和冒号开头，"
                            "如 %2:DeviceIDZTY=UNIT-0042。\n")
                 .arg(isSecretKey(key) ? key : shownValue(text), ports.first()));
        return false;
    }
    QString error;
    if (!settingkeys::parseOverride(QStringLiteral("--set-per-port %1:").arg(owner),
                                    text.mid(owner.size() + 1), o, &error)) {
        fail(error + QLatin1Char('\n'));
        return false;
    }
    o.option =
        QStringLiteral("--set-per-port %1:%2=%3")
            .arg(owner, o.key, isSecretKey(o.key) ? QStringLiteral("…") : shownValue(o.value));
    return true;
}

// The overrides of --set (every unit) and --set-per-port (one unit each).
bool readOverrides(const Args& a, DownloadRequest& r) {
    for (const QString& text : a.values(Set)) {
        Override o;
        QString error;
        if (!settingkeys::parseOverride(QStringLiteral("--set"), text, o, &error)) {
            fail(error + QLatin1Char('\n'));
            return false;
        }
        r.common << o;
    }
    for (const QString& text : a.values(SetPerPort)) {
        QString owner;
        Override o;
        if (!readPerPort(text, r.ports, owner, o)) {
            return false;
        }
        r.perPort[owner] << o;
    }
    return true;
}

std::optional<QString> given(const Args& a, const Option& o) {
    return a.isSet(o) ? std::optional<QString>(a.value(o)) : std::nullopt;
}

// The request, or false with the reason on standard error.
bool readRequest(const Args& a, DownloadRequest& r) {
    r.ports = readPorts(a);
    if (r.ports.isEmpty()) {
        return false;
    }
    if (a.isSet(Station) && !a.isSet(Ledger)) {
        fail(QStringLiteral("--station 只用于身份台账，请同时给出 --ledger。\n"));
        return false;
    }
    if (!readAckOptions(a, r.ack) || !readOverrides(a, r)) {
        return false;
    }
    r.project = a.positional[0];
    r.enterConfig = a.isSet(EnterConfig);
    r.reboot = a.isSet(Reboot);
    r.report = given(a, Report);
    r.log = given(a, Log);
    r.verbose = a.isSet(verboseOption());
    r.ledger = given(a, Ledger);
    r.station = a.value(Station);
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

QString secondsText(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// --- the run ----------------------------------------------------------------

class Download {
public:
    explicit Download(const DownloadRequest& r)
        : request_(r), many_(r.ports.size() > 1 || r.ledger), table_(std::make_unique<VarTable>()) {
    }

    int run() {
        if (!readProject(request_.project, settings_, *table_) || !buildJobs() || !openLedger()) {
            return BadInput;
        }
        warnPlaceholders();
        if (!openReport() || !log_.start(request_.log, request_.verbose)) {
            return BadInput;
        }
        const QList<UnitResult> results = runUnits();
        const bool reportOk = writeReport(results);
        return finish(results, reportOk);
    }

private:
    // How a unit's lines start: nothing for one unit alone, its port for one
    // of several, "PORT（KEY）" with a ledger once it is open.
    QString portPrefix(const QString& port) const {
        return many_ ? port + QStringLiteral("：") : QString();
    }
    QString prefixOf(const QString& port) const {
        return ledger_ ? ledger_->label(port) + QStringLiteral("：") : portPrefix(port);
    }

    // The unit's settings and table: the project's with the unit's overrides.
    // False, with the reason on standard error, when one is refused.
    bool unitValues(const QString& port, DeviceSettings& settings, VarTable& table) const {
        settings = settings_;
        table = *table_;
        QString error;
        if (!settingkeys::applyOverrides(request_.overridesFor(port), settings, table, &error)) {
            fail(error + QLatin1Char('\n'));
            return false;
        }
        return true;
    }

    // The plan of the unit's own values; false with the plan's refusal, after
    // the unit's port, on standard error. The serial word was checked with the
    // port's parameters.
    bool planOwnValues(const QString& port, const DeviceSettings& settings, const VarTable& table,
                       DownloadPlan& plan) const {
        plan = PlanDownload(table, settings, *PlcSideFromSettings(settings));
        if (!plan.ok()) {
            fail(portPrefix(port) + plan.error + QLatin1Char('\n'));
            return false;
        }
        return true;
    }

    // Each unit's job: its settings, its port's parameters and, without a
    // ledger, its plan (with a ledger the plan waits for the unit's identity).
    // The placeholder identity fields it would send are noted for later.
    bool buildJobs() {
        for (const QString& port : request_.ports) {
            DeviceSettings settings;
            auto table = std::make_unique<VarTable>();
            if (!unitValues(port, settings, *table)) {
                return false;
            }
            UnitJob job{.port = port,
                        .portParams = portParams(port, &settings),
                        .plan = {},
                        .enterConfig = request_.enterConfig,
                        .reboot = request_.reboot,
                        .options = request_.ack};
            if (job.portParams.isEmpty() ||
                (!request_.ledger && !planOwnValues(port, settings, *table, job.plan))) {
                return false;
            }
            QList<std::pair<QString, QString>> notes;
            const QStringList keys = PlaceholderIdentityKeys(settings);
            const QStringList texts = PlaceholderIdentityNotes(settings);
            for (qsizetype i = 0; i < keys.size(); ++i) {
                notes.append({keys.at(i), texts.at(i)});
            }
            jobs_ << job;
            placeholders_ << notes;
        }
        return true;
    }

    // The ledger is opened and checked before any port is: a missing or
    // unreachable ledger touches no unit, and every unit's plan must take the
    // ledger's identities.
    bool openLedger() {
        if (!request_.ledger) {
            return true;
        }
        QString error;
        ledger_ = LedgerDownload::open(*request_.ledger, request_.station, &error);
        if (!ledger_) {
            fail(error + QLatin1Char('\n'));
            return false;
        }
        for (const QString& note : ledger_->notes()) {
            err(note + QLatin1Char('\n'));
        }
        QList<Override> given = request_.common;
        for (const QList<Override>& list : std::as_const(request_.perPort)) {
            given += list;
        }
        for (const Override& o : given) {
            if (ledger_->hasColumn(o.key)) {
                fail(QStringLiteral("“%1”与台账冲突：%2 由台账为每台设备给出，不能再用 --set 或 "
                                    "--set-per-port 指定。\n")
                         .arg(o.option, o.key));
                return false;
            }
        }
        // Units given the same values differ only in their identities: their
        // plans are checked once.
        QSet<QStringList> checked;
        for (const UnitJob& job : std::as_const(jobs_)) {
            QStringList values;
            for (const Override& o : request_.overridesFor(job.port)) {
                values << o.key << o.value;
            }
            if (!checked.contains(values) && !checkWithLedger(job.port)) {
                return false;
            }
            checked.insert(values);
        }
        return true;
    }

    // One unit's plan, built with the ledger's first free identity. Without
    // one, or when it is refused, the unit's own values are checked as
    // without a ledger, so that their fault is said as such.
    bool checkWithLedger(const QString& port) {
        QString why;
        const LedgerDownload::Fit fit =
            ledger_->fits(settings_, *table_, request_.overridesFor(port), request_.project, &why);
        if (fit == LedgerDownload::Fit::Fits) {
            return true;
        }
        DeviceSettings settings;
        auto table = std::make_unique<VarTable>();
        DownloadPlan plan;
        if (!unitValues(port, settings, *table) || !planOwnValues(port, settings, *table, plan)) {
            return false;
        }
        if (fit == LedgerDownload::Fit::Refused) {
            fail(why + QLatin1Char('\n'));
            return false;
        }
        return true;
    }

    // A unit given the placeholder identity would log in to the cloud as every
    // other such unit: said, and the download goes on (a script has no one to
    // ask). What the ledger gives each unit is no placeholder.
    void warnPlaceholders() const {
        for (qsizetype i = 0; i < jobs_.size(); ++i) {
            for (const auto& [key, note] : placeholders_.at(i)) {
                if (ledger_ && ledger_->hasColumn(key)) {
                    continue;
                }
                err(QStringLiteral("%1警告：%2（可用 --set %3=… 给出本台设备的值）。\n")
                        .arg(portPrefix(jobs_.at(i).port), note, key));
            }
        }
    }

    // Opened now, so a record that cannot be kept stops the run before any unit
    // is touched. Appended to: the file is the line's log over many runs.
    bool openReport() {
        if (!request_.report) {
            return true;
        }
        report_ = std::make_unique<QFile>(*request_.report);
        if (!report_->open(QIODevice::WriteOnly | QIODevice::Append)) {
            fail(QStringLiteral("无法写记录文件“%1”。\n").arg(report_->fileName()));
            return false;
        }
        return true;
    }

    QList<UnitResult> runUnits() {
        UnitEvents events;
        events.cancelled = [] { return interruptRequested(); };
        events.line = [this](const QString& port, const QString& line) {
            err(prefixOf(port) + line + QLatin1Char('\n'));
        };
        if (log_.wanted()) {
            events.log = [this](const QString& port, const CommLogEntry& e) {
                log_.write(prefixOf(port), e);
            };
        }
        if (ledger_) {
            // Each unit's outcome as the ledger took it (in the unit's thread).
            events.identity = [this](const IdentityEvent& e) {
                const QMutexLocker lock(&outcomesLock_);
                if (e.step == IdentityStep::KeptLocally) {
                    kept_.insert(e.port);
                } else if (e.step == IdentityStep::RecordFailed) {
                    lost_.insert(e.port);
                }
            };
            ledger_->attach(events, [this](const QString& port, const ledger::Identity& identity,
                                           DownloadPlan& plan, QString* why) {
                return ledger::identityPlan(settings_, *table_, request_.overridesFor(port),
                                            identity, plan, why);
            });
        }
        watchInterrupt();
        return RunUnits(jobs_, events);
    }

    // One line per unit, in the order of the ports given; false when the
    // record could not be written whole.
    bool writeReport(const QList<UnitResult>& results) {
        if (!report_) {
            return true;
        }
        bool ok = true;
        for (const UnitResult& r : results) {
            QByteArray line = UnitReportLine(r);
            if (ledger_) {
                QJsonObject o = QJsonDocument::fromJson(line).object();
                o.insert(QStringLiteral("identity"), ledger_->identityKey(r.port));
                line = QJsonDocument(o).toJson(QJsonDocument::Compact);
            }
            line += '\n';
            ok = report_->write(line) == line.size() && ok;
        }
        return report_->flush() && ok;
    }

    // Each unit's outcome, the summary of several, and the exit status.
    int finish(const QList<UnitResult>& results, bool reportOk) {
        QStringList failedPorts;
        QStringList keptPorts; // downloaded, the outcome kept on this computer
        QStringList lostPorts; // downloaded, the outcome not recorded as its claim's
        for (const UnitResult& r : results) {
            const QString prefix = prefixOf(r.port);
            const bool kept = kept_.contains(r.port);
            const bool lost = lost_.contains(r.port);
            if (r.downloaded && !many_) {
                out(QStringLiteral("下载成功！\n"));
            }
            if (!r.rebootAnswer.isEmpty() && !many_) {
                printAnswer(r.rebootAnswer);
            }
            if (r.ok() && kept) {
                keptPorts << ledger_->label(r.port);
                err(QStringLiteral("%1已下载，结果暂存本机，未记入台账。（用时 %2 秒）\n")
                        .arg(prefix, secondsText(r.seconds)));
            } else if (r.ok() && lost) {
                lostPorts << ledger_->label(r.port);
                err(QStringLiteral("%1已下载，但结果未能记入台账。（用时 %2 秒）\n")
                        .arg(prefix, secondsText(r.seconds)));
            } else if (r.ok() && many_) {
                out(QStringLiteral("%1下载成功！（用时 %2 秒）\n")
                        .arg(prefix, secondsText(r.seconds)));
            }
            if (!r.ok()) {
                failedPorts << (ledger_ ? ledger_->label(r.port) : r.port);
                errLines(prefix, r.failure);
            }
        }
        if (report_ && !reportOk) {
            fail(QStringLiteral("写记录文件“%1”出错。\n").arg(report_->fileName()));
        }
        if (many_) {
            printSummary(int(results.size()), failedPorts, keptPorts, lostPorts);
        }
        if (interruptRequested()) {
            return interrupted();
        }
        const bool recorded = kept_.isEmpty() && lost_.isEmpty();
        return failedPorts.isEmpty() && reportOk && recorded ? Success : UnitFailed;
    }

    static void printSummary(int units, const QStringList& failedPorts,
                             const QStringList& keptPorts, const QStringList& lostPorts) {
        if (!lostPorts.isEmpty()) {
            // Not "all succeeded" either: the ledger has no outcome of theirs
            // as their claims'.
            fail(QStringLiteral("共 %1 台：成功 %2 台，已下载但结果未能记入台账 %3 台（%4），"
                                "结果暂存本机 %5 台，失败 %6 台%7。\n")
                     .arg(units)
                     .arg(units - failedPorts.size() - keptPorts.size() - lostPorts.size())
                     .arg(lostPorts.size())
                     .arg(lostPorts.join(QStringLiteral("、")))
                     .arg(keptPorts.size())
                     .arg(failedPorts.size())
                     .arg(failedPorts.isEmpty() ? QString()
                                                : QStringLiteral("（%1）").arg(
                                                      failedPorts.join(QStringLiteral("、")))));
        } else if (!keptPorts.isEmpty()) {
            // Not "all succeeded": the ledger does not know of these yet.
            fail(QStringLiteral("共 %1 台：成功 %2 台，已下载，结果暂存本机，未记入台账 %3 台"
                                "（%4），失败 %5 台%6。\n")
                     .arg(units)
                     .arg(units - failedPorts.size() - keptPorts.size())
                     .arg(keptPorts.size())
                     .arg(keptPorts.join(QStringLiteral("、")))
                     .arg(failedPorts.size())
                     .arg(failedPorts.isEmpty() ? QString()
                                                : QStringLiteral("（%1）").arg(
                                                      failedPorts.join(QStringLiteral("、")))));
        } else if (failedPorts.isEmpty()) {
            out(QStringLiteral("共 %1 台，全部成功。\n").arg(units));
        } else {
            fail(QStringLiteral("共 %1 台：成功 %2 台，失败 %3 台（%4）。\n")
                     .arg(units)
                     .arg(units - failedPorts.size())
                     .arg(failedPorts.size())
                     .arg(failedPorts.join(QStringLiteral("、"))));
        }
    }

    const DownloadRequest& request_;
    const bool many_; // with a ledger every unit's lines name its port and its identity
    DeviceSettings settings_;
    std::unique_ptr<VarTable> table_;
    QList<UnitJob> jobs_;
    // Per job: the placeholder identity fields it would send (key, note).
    QList<QList<std::pair<QString, QString>>> placeholders_;
    std::unique_ptr<LedgerDownload> ledger_;
    // The ports whose outcome waits on this computer, or was not recorded.
    QMutex outcomesLock_;
    QSet<QString> kept_;
    QSet<QString> lost_;
    std::unique_ptr<QFile> report_;
    CommLogSink log_;
};

int runDownload(const Args& a) {
    DownloadRequest r;
    if (!readRequest(a, r)) {
        return BadInput;
    }
    return Download(r).run();
}

} // namespace

Command downloadCommand() {
    return {
        .name = QStringLiteral("download"),
        .synopsis =
            QStringLiteral("PROJECT.rorizo2 --port PORT [--port PORT ...]\n"
                           "        [--enter-config] [--reboot] [--fast [--settle MS]]\n"
                           "        [--set KEY=VALUE ...] [--set-per-port PORT:KEY=VALUE ...]\n"
                           "        [--report FILE] [--log FILE] [--verbose]\n"
                           "        [--ledger LEDGER [--station NAME]]"),
        .summary = QStringLiteral("下载配置到设备"),
        .listed = QStringLiteral("PROJECT.rorizo2 --port PORT [--enter-config] [--reboot]"),
        .description = QStringLiteral(
            "把工程的配置下载到设备（同“下载配置”按钮），每条命令的进度写到标准错误。\n"
            "给出多个 --port 时同时向多台设备下载同一工程，每台一个结果，最后汇总；\n"
            "进度和失败的每一行以端口开头。全部成功时退出码才为 0。"),
        .positional = {QStringLiteral("PROJECT")},
        .options = {Port, EnterConfig, Reboot, Fast, Settle, Set, SetPerPort, Report, Log,
                    verboseOption(), Ledger, Station},
        .run = runDownload,
    };
}

} // namespace cli
