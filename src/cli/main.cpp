// dtuconfig-cli: the program's core without a window, for scripts and
// production lines. Exit status: 0 success; 1 the unit did not acknowledge or
// the port failed; 2 bad arguments or bad input; 130 stopped by Ctrl+C.

#include "DownloadMany.h"

#include "CliOutput.h"
#include "Ledger.h"
#include "TableCommand.h"
#include "device/CommLog.h"
#include "device/DeviceSession.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "device/FastExchange.h"
#include "device/PortList.h"
#include "device/SerialLink.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"
#include "text/GbkText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

enum Exit { Success = 0, UnitFailed = 1, BadInput = 2, Interrupted = 130 };

using cli::err;
using cli::out;

const char* const Usage = R"(用法：dtuconfig-cli <命令> [参数]

命令：
  ports                                         列出本机串口
  show PROJECT.rorizo2                          以 JSON 显示工程
  pack PROJECT.json OUT.rorizo2                 由 JSON 生成工程文件
  export PROJECT.rorizo2 OUT.xlsx               导出云平台变量文件
  enter-config --port PORT [--project F]        让设备进入配置模式
  download PROJECT.rorizo2 --port PORT [--enter-config] [--reboot]
                                                下载配置到设备
  query info|signal|reboot --port PORT [--project F]
                                                查询设备信息、信号强度，或重启设备
  table export PROJECT.rorizo2 OUT.xlsx|OUT.csv 导出变量表（可再导入）
  table import PROJECT.rorizo2 IN.xlsx|IN.csv [--append] [-o OUT]
                                                由表格导入变量
  ledger import LEDGER LIST.csv|LIST.xlsx       导入身份清单到台账
  ledger status|report|release LEDGER …         台账的状态、报告，释放身份

每个命令都可加 -h 或 --help 查看说明；dtuconfig-cli --version 显示版本。
设备命令（enter-config、download、query）可加 --log FILE 把通讯记录写入文件，
加 --verbose 把通讯记录写到标准错误；按 Ctrl+C 在当前命令完成后停止。
退出码：0 成功；1 设备未应答或串口失败；2 参数或输入有误；130 被 Ctrl+C 停止。
)";

struct Command {
    QString name;
    QString synopsis;
    QString description;
    QStringList positional; // names of the positional arguments
    bool port = false;
    bool project = false;
    bool enterConfig = false;
    bool reboot = false;
    bool secrets = false;
};

const QList<Command>& commands() {
    static const QList<Command> list = {
        {"ports", "ports", "列出本机的串口：系统名称和显示名称，以制表符分隔，每行一个。", {}},
        {"show",
         "show PROJECT.rorizo2",
         "把工程文件以 JSON 形式写到标准输出（只含所选协议的参数）。\n"
         "密码和设备密钥显示为 null；加 --with-secrets 才写出它们。",
         {"PROJECT"},
         false,
         false,
         false,
         false,
         true},
        {"pack",
         "pack PROJECT.json OUT.rorizo2",
         "由 JSON 生成工程文件。省略的项取程序内置的初始值（不读取设置文件，同一 JSON\n"
         "在任何机器上都生成相同的文件）；有误时不写文件。各项的取值代码见 README 的\n"
         "“JSON keys and their codes”一节。",
         {"JSON", "OUT"}},
        {"export",
         "export PROJECT.rorizo2 OUT.xlsx",
         "导出与窗口“导出云文件”相同的云平台变量表。",
         {"PROJECT", "OUT"}},
        {"enter-config",
         "enter-config --port PORT [--project PROJECT.rorizo2]",
         "发送 +++++ 让设备进入配置模式（同“进入配置”按钮）。",
         {},
         true,
         true},
        {"download",
         "download PROJECT.rorizo2 --port PORT [--enter-config] [--reboot]",
         "把工程的配置下载到设备（同“下载配置”按钮），每条命令的进度写到标准错误。\n"
         "--enter-config 先进入配置模式；--reboot 下载成功后重启设备。",
         {"PROJECT"},
         true,
         false,
         true,
         true},
        {"query",
         "query info|signal|reboot --port PORT [--project PROJECT.rorizo2]",
         "查询设备信息（info）、信号强度（signal），或重启设备（reboot），把设备的回答写到标准输出"
         "。",
         {"WHAT"},
         true,
         true},
    };
    return list;
}

const Command* findCommand(const QString& name) {
    for (const Command& c : commands()) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

struct Args {
    QStringList positional;
    QString port;
    QString project;
    bool enterConfig = false;
    bool reboot = false;
    bool secrets = false;
    QString logFile;
    bool verbose = false;
    DownloadOptions download; // --fast, --settle
};

QString helpText(const Command& c) {
    QString text = QStringLiteral("用法：dtuconfig-cli %1\n\n%2\n").arg(c.synopsis, c.description);
    if (c.port) {
        text += QStringLiteral("\n  --port PORT      串口名称或设备路径，如 COM3、/dev/ttyUSB0");
        text +=
            QStringLiteral("\n  --log FILE       把通讯记录（每个收发的字节，密码已遮盖）写入文件");
        text += QStringLiteral("\n  --verbose        把通讯记录写到标准错误");
    }
    if (c.project) {
        text += QStringLiteral(
            "\n  --project FILE   按此工程的 PLC 端串口参数打开串口（默认 9600,N,8,1）");
    }
    if (c.enterConfig) {
        text += QStringLiteral("\n  --enter-config   下载前先进入配置模式");
    }
    if (c.reboot) {
        text += QStringLiteral("\n  --reboot         下载成功后重启设备");
    }
    if (c.name == QLatin1String("download")) {
        text += downloadmany::helpText();
    }
    if (c.secrets) {
        text += QStringLiteral("\n  --with-secrets   写出密码和设备密钥（注意保管输出）");
    }
    return text + QStringLiteral("\n  -h, --help       显示本说明\n");
}

// Parses the words after the command name. Returns -1 to go on, or an exit code.
int parseArgs(const Command& c, QStringList words, Args& a) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // "-h" as well as "--help", as on every other command line tool.
    QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    QCommandLineOption project(QStringLiteral("project"), QString(), QStringLiteral("FILE"));
    QCommandLineOption enter(QStringLiteral("enter-config"));
    QCommandLineOption reboot(QStringLiteral("reboot"));
    QCommandLineOption secrets(QStringLiteral("with-secrets"));
    QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    QCommandLineOption verbose(QStringLiteral("verbose"));
    QCommandLineOption fast(QStringLiteral("fast"));
    QCommandLineOption settle(QStringLiteral("settle"), QString(), QStringLiteral("MS"));
    p.addOption(help);
    if (c.secrets) {
        p.addOption(secrets);
    }
    if (c.port) {
        p.addOption(port);
        p.addOption(log);
        p.addOption(verbose);
    }
    if (c.project) {
        p.addOption(project);
    }
    if (c.enterConfig) {
        p.addOption(enter);
    }
    if (c.reboot) {
        p.addOption(reboot);
    }
    const bool isDownload = c.name == QLatin1String("download");
    if (isDownload) {
        p.addOption(fast);
        p.addOption(settle);
    }
    words.prepend(QStringLiteral("dtuconfig-cli"));
    if (!p.parse(words)) {
        err(QStringLiteral("参数错误：%1\n\n%2").arg(p.errorText(), helpText(c)));
        return BadInput;
    }
    if (p.isSet(help)) {
        out(helpText(c));
        return Success;
    }
    a.positional = p.positionalArguments();
    if (a.positional.size() != c.positional.size()) {
        err(QStringLiteral("参数个数不对：需要 %1。\n\n%2")
                .arg(c.positional.isEmpty() ? QStringLiteral("不带位置参数")
                                            : c.positional.join(QLatin1Char(' ')),
                     helpText(c)));
        return BadInput;
    }
    if (c.port) {
        a.port = p.value(port).trimmed();
        if (a.port.isEmpty()) {
            err(QStringLiteral("缺少 --port：请给出串口名称或设备路径。\n\n%1").arg(helpText(c)));
            return BadInput;
        }
        a.logFile = p.value(log);
        a.verbose = p.isSet(verbose);
        if (p.isSet(log) && a.logFile.isEmpty()) {
            err(QStringLiteral("--log 需要一个文件名。\n\n%1").arg(helpText(c)));
            return BadInput;
        }
    }
    if (c.project) {
        a.project = p.value(project);
    }
    a.enterConfig = c.enterConfig && p.isSet(enter);
    a.reboot = c.reboot && p.isSet(reboot);
    a.secrets = c.secrets && p.isSet(secrets);
    if (isDownload) {
        if (!downloadmany::readAckOptions(p, fast, settle, a.download)) {
            return BadInput;
        }
    }
    return -1;
}

// JSON of a full project is well under 300 KB; anything near this is not one.
constexpr qint64 MaxJsonBytes = 16 * 1024 * 1024;

// Input files must be regular files: a device such as /dev/zero never ends and
// a FIFO blocks the open until someone writes to it. Checked without opening.
bool checkInputFile(const QString& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(QFile::encodeName(path).toStdString(), ec);
    if (ec || !std::filesystem::exists(status)) {
        err(QStringLiteral("文件“%1”不存在。\n").arg(path));
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        err(QStringLiteral("“%1”不是普通文件（可能是文件夹、设备或管道），无法读取。\n").arg(path));
        return false;
    }
    return true;
}

bool readProject(const QString& path, DeviceSettings& settings, VarTable& table) {
    if (!checkInputFile(path)) {
        return false;
    }
    const ProjectFileResult r = ReadProjectFile(path, settings, table);
    if (!r) {
        // The window's "the open project stays as it was" means nothing here.
        QString message = r.error;
        if (message.endsWith(project::UnchangedSentence)) {
            message.chop(project::UnchangedSentence.size());
        }
        err(message + QLatin1Char('\n'));
        return false;
    }
    return true;
}

int cmdPorts() {
    for (const PortEntry& e : EnumeratePorts()) {
        out(e.systemName + QLatin1Char('\t') + e.friendlyName + QLatin1Char('\n'));
    }
    return Success;
}

int cmdShow(const Args& a) {
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], s, *table)) {
        return BadInput;
    }
    out(QString::fromUtf8(projectjson::toJsonText(s, *table, a.secrets)));
    return Success;
}

int cmdPack(const Args& a) {
    if (!checkInputFile(a.positional[0])) {
        return BadInput;
    }
    QFile in(a.positional[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("无法打开 JSON 文件“%1”：%2\n").arg(a.positional[0], in.errorString()));
        return BadInput;
    }
    // Read one byte past the bound, so a file that grows meanwhile is caught too.
    const QByteArray text = in.read(MaxJsonBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        err(QStringLiteral("读取 JSON 文件“%1”时出错：%2\n")
                .arg(a.positional[0], in.errorString()));
        return BadInput;
    }
    if (text.size() > MaxJsonBytes) {
        err(QStringLiteral("JSON 文件“%1”超过 16 MB，不像是工程的 JSON，未写出工程文件。\n")
                .arg(a.positional[0]));
        return BadInput;
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    const projectjson::ParseResult r = projectjson::fromJsonText(text, s, *table);
    if (!r.ok) {
        err(QStringLiteral("“%1”有误，未写出工程文件：%2\n").arg(a.positional[0], r.error));
        return BadInput;
    }
    for (const QString& w : r.warnings) {
        err(QStringLiteral("警告：%1\n").arg(w));
    }
    const ProjectFileResult w = WriteProjectFile(a.positional[1], s, *table);
    if (!w) {
        err(w.error + QLatin1Char('\n'));
        return BadInput;
    }
    return Success;
}

int cmdExport(const Args& a) {
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], s, *table)) {
        return BadInput;
    }
    QString target = a.positional[1];
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QStringLiteral(".xlsx");
    }
    const XlsxWriteResult r = WriteXlsxSheet(target, VarSheetRows(*table));
    if (!r.ok) {
        err(r.error + QLatin1Char('\n'));
        return BadInput;
    }
    out(QStringLiteral("云文件导出成功！\n"));
    return Success;
}

// Opens the port as the window does: the PLC side's baud, data-bits and
// stop-bits texts and the parity letter of the project; 9600,N,8,1 without one.
int openPort(DeviceSession& session, const QString& port, const DeviceSettings* settings) {
    QString baud = QStringLiteral("9600"), parity = QStringLiteral("N"), bits = QStringLiteral("8"),
            stop = QStringLiteral("1");
    if (settings) {
        QString why;
        const auto plc = PlcSideFromSettings(*settings, &why);
        if (!plc) {
            err(why + QLatin1Char('\n'));
            return BadInput;
        }
        baud = plc->baudText;
        bits = plc->bitsText;
        stop = plc->stopText;
        parity = uart::parityLetter(settings->UartWord);
    }
    const QString params = MakePortParams(port, baud, parity, bits, stop);
    if (params.isEmpty()) {
        err(QStringLiteral("串口名称“%1”中不能含有逗号！\n").arg(port));
        return BadInput;
    }
    QString why;
    if (!session.open(params, &why)) {
        err(why + QLatin1Char('\n'));
        return UnitFailed;
    }
    return -1;
}

// The session of a device command: its log goes to --log FILE as it grows and
// to standard error with --verbose; Ctrl+C stops it after the command in flight.
class CliSession {
public:
    // Returns -1 when ready, else the exit code (the log file cannot be written).
    int start(const Args& a) {
        if (!a.logFile.isEmpty()) {
            logFile_.setFileName(a.logFile);
            if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
                err(QStringLiteral("无法写入通讯记录文件“%1”：%2\n")
                        .arg(a.logFile, logFile_.errorString()));
                return BadInput;
            }
        }
        verbose_ = a.verbose;
        QObject::connect(&session.log(), &CommLog::appended, &session,
                         [this](const CommLogEntry& e) { record(e); });
        session.setCancelCheck([] { return cli::interruptRequested(); });
        cli::watchInterrupt();
        return -1;
    }

    ~CliSession() { session.close(); }

    DeviceSession session;

private:
    void record(const CommLogEntry& e) {
        if (logFile_.isOpen()) {
            logFile_.write((CommLog::formatEntry(e, true) + QLatin1Char('\n')).toUtf8());
            logFile_.flush();
        }
        if (verbose_) {
            err(CommLog::formatEntry(e, false) + QLatin1Char('\n'));
        }
    }

    QFile logFile_;
    bool verbose_ = false;
};

// Enters configuration mode. The outcome is the command's result when it is
// the whole command, progress when a download follows.
int enterConfig(DeviceSession& session, bool isResult) {
    const ExchangeResult r = session.enterConfig();
    if (r.acknowledged) {
        (isResult ? out : err)(QStringLiteral("成功进入配置模式！\n"));
        return Success;
    }
    err(EnterConfigFailureText(r, session.portName()) + QLatin1Char('\n'));
    if (!r.linkLost && !r.lastReply.isEmpty()) {
        err(QStringLiteral("设备最后回复：%1\n").arg(CommLog::readable(r.lastReply.trimmed())));
    }
    return UnitFailed;
}

// Opens the port for a device command: with the PLC-side settings of --project
// when one is given, else 9600,N,8,1. Returns -1 when the port is open.
int openForCommand(const Args& a, DeviceSession& session) {
    if (a.project.isEmpty()) {
        return openPort(session, a.port, nullptr);
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.project, s, *table)) {
        return BadInput;
    }
    return openPort(session, a.port, &s);
}

int interrupted() {
    err(QStringLiteral("已按 Ctrl+C 停止。\n"));
    return Interrupted;
}

int cmdEnterConfig(const Args& a) {
    CliSession cli;
    if (int rc = cli.start(a); rc >= 0) {
        return rc;
    }
    if (int rc = openForCommand(a, cli.session); rc >= 0) {
        return rc;
    }
    const int rc = enterConfig(cli.session, true);
    return cli::interruptRequested() ? interrupted() : rc;
}

// A query's answer is the unit's: it goes to standard output as it came. The
// outcome is judged all the same: no answer, a lost port or an "ERROR" from the
// unit is a failure, said on standard error.
int query(DeviceSession& session, DeviceSession::Query which) {
    const DeviceSession::QueryOutcome o = session.query(which);
    if (o.linkLost) {
        err(SerialLink::lostText(session.portName()) + QLatin1Char('\n'));
        return UnitFailed;
    }
    if (o.silent) {
        err(NoAnswerText + QLatin1Char('\n'));
        return UnitFailed;
    }
    out(gbk::decode(o.answer));
    if (!o.answer.endsWith('\n')) {
        out(QStringLiteral("\n"));
    }
    if (o.answer.contains("ERROR")) {
        err(which == DeviceSession::Query::Reboot ? QStringLiteral("设备拒绝重启：回复了 ERROR。\n")
                                                  : QStringLiteral("设备回复了 ERROR。\n"));
        return UnitFailed;
    }
    return Success;
}

int cmdQuery(const Args& a) {
    const QString what = a.positional[0];
    DeviceSession::Query which = DeviceSession::Query::Reboot;
    if (what == QLatin1String("info")) {
        which = DeviceSession::Query::Info;
    } else if (what == QLatin1String("signal")) {
        which = DeviceSession::Query::Signal;
    } else if (what != QLatin1String("reboot")) {
        err(QStringLiteral("不认识的查询“%1”：只能是 info、signal 或 reboot。\n").arg(what));
        return BadInput;
    }
    CliSession cli;
    if (int rc = cli.start(a); rc >= 0) {
        return rc;
    }
    if (int rc = openForCommand(a, cli.session); rc >= 0) {
        return rc;
    }
    const int rc = query(cli.session, which);
    return cli::interruptRequested() ? interrupted() : rc;
}

int cmdDownload(const Args& a) {
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.positional[0], s, *table)) {
        return BadInput;
    }
    QString why;
    const auto plc = PlcSideFromSettings(s, &why);
    if (!plc) {
        err(why + QLatin1Char('\n'));
        return BadInput;
    }
    // Everything is checked before the port is touched.
    const DownloadPlan plan = PlanDownload(*table, s, *plc);
    if (!plan.ok()) {
        err(plan.error + QLatin1Char('\n'));
        return BadInput;
    }
    CliSession cli;
    if (int rc = cli.start(a); rc >= 0) {
        return rc;
    }
    DeviceSession& session = cli.session;
    if (int rc = openPort(session, a.port, &s); rc >= 0) {
        return rc;
    }
    if (a.enterConfig) {
        if (int rc = enterConfig(session, false); rc != Success) {
            return rc;
        }
        if (cli::interruptRequested()) {
            err(QStringLiteral("下载已停止！尚未发送任何下载命令。\n"));
            return Interrupted;
        }
    }
    const int total = int(plan.commands.size());
    const DownloadRunResult r = session.download(
        plan, {},
        [total, &plan](int done, int) {
            err(QStringLiteral("[%1/%2] %3 已确认\n")
                    .arg(done)
                    .arg(total)
                    .arg(QString::fromLatin1(plan.commands.at(done - 1).head)));
        },
        a.download,
        [](const QByteArray& head) {
            err(QStringLiteral("%1 快速确认未成功，改用标准方式重发\n").arg(QLatin1String(head)));
        });
    if (r.cancelled) {
        err(DownloadStoppedText(r, total) + QLatin1Char('\n'));
        return Interrupted;
    }
    if (!r.ok) {
        err(QStringLiteral("[%1/%2] %3 未确认\n")
                .arg(r.failedIndex + 1)
                .arg(total)
                .arg(QString::fromLatin1(r.failedHead)));
        err(DownloadFailureText(r, total, session.portName()) + QLatin1Char('\n'));
        return UnitFailed;
    }
    out(QStringLiteral("下载成功！\n"));
    if (a.reboot) {
        if (cli::interruptRequested()) {
            err(QStringLiteral("已按 Ctrl+C 停止，未重启设备。\n"));
            return Interrupted;
        }
        return query(session, DeviceSession::Query::Reboot);
    }
    return Success;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList words = QCoreApplication::arguments().mid(1);
    if (words.size() == 1 &&
        (words[0] == QLatin1String("--version") || words[0] == QLatin1String("-v"))) {
        out(QStringLiteral("dtuconfig-cli " DTU_VERSION "\n"));
        return Success;
    }
    if (words.isEmpty() || words[0] == QLatin1String("--help") || words[0] == QLatin1String("-h") ||
        words[0] == QLatin1String("help")) {
        (words.isEmpty() ? err : out)(QString::fromUtf8(Usage));
        return words.isEmpty() ? BadInput : Success;
    }
    if (words[0] == QLatin1String("table")) {
        return RunTableCommand(words.mid(1));
    }
    if (words[0] == QLatin1String("ledger")) {
        return ledgercli::run(words.mid(1));
    }
    const Command* c = findCommand(words.takeFirst());
    if (!c) {
        err(QStringLiteral("不认识的命令。\n\n") + QString::fromUtf8(Usage));
        return BadInput;
    }
    // Fast acknowledgement, several ports, overrides and the record.
    if (c->name == QLatin1String("download") && downloadmany::wanted(words)) {
        return downloadmany::run(words);
    }
    Args a;
    if (int rc = parseArgs(*c, words, a); rc >= 0) {
        return rc;
    }
    if (c->name == QLatin1String("ports")) {
        return cmdPorts();
    }
    if (c->name == QLatin1String("show")) {
        return cmdShow(a);
    }
    if (c->name == QLatin1String("pack")) {
        return cmdPack(a);
    }
    if (c->name == QLatin1String("export")) {
        return cmdExport(a);
    }
    if (c->name == QLatin1String("enter-config")) {
        return cmdEnterConfig(a);
    }
    if (c->name == QLatin1String("download")) {
        return cmdDownload(a);
    }
    return cmdQuery(a);
}
