// dtuconfig-cli: the program's core without a window, for scripts and
// production lines. Exit status: 0 success; 1 the unit did not acknowledge or
// the port failed; 2 bad arguments or bad input.

#include "TableCommand.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/RealWaiter.h"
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
#include <memory>

namespace {

enum Exit { Success = 0, UnitFailed = 1, BadInput = 2 };

void out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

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

每个命令都可加 --help 查看说明。
退出码：0 成功；1 设备未应答或串口失败；2 参数或输入有误。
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
         "由 JSON 生成工程文件。省略的项取新启动程序的初始值；有误时不写文件。",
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
};

QString helpText(const Command& c) {
    QString text = QStringLiteral("用法：dtuconfig-cli %1\n\n%2\n").arg(c.synopsis, c.description);
    if (c.port) {
        text += QStringLiteral("\n  --port PORT      串口名称或设备路径，如 COM3、/dev/ttyUSB0");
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
    if (c.secrets) {
        text += QStringLiteral("\n  --with-secrets   写出密码和设备密钥（注意保管输出）");
    }
    return text + QStringLiteral("\n  --help           显示本说明\n");
}

// Parses the words after the command name. Returns -1 to go on, or an exit code.
int parseArgs(const Command& c, QStringList words, Args& a) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QCommandLineOption help(QStringLiteral("help"));
    QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    QCommandLineOption project(QStringLiteral("project"), QString(), QStringLiteral("FILE"));
    QCommandLineOption enter(QStringLiteral("enter-config"));
    QCommandLineOption reboot(QStringLiteral("reboot"));
    QCommandLineOption secrets(QStringLiteral("with-secrets"));
    p.addOption(help);
    if (c.secrets) {
        p.addOption(secrets);
    }
    if (c.port) {
        p.addOption(port);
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
    }
    if (c.project) {
        a.project = p.value(project);
    }
    a.enterConfig = c.enterConfig && p.isSet(enter);
    a.reboot = c.reboot && p.isSet(reboot);
    a.secrets = c.secrets && p.isSet(secrets);
    return -1;
}

bool readProject(const QString& path, DeviceSettings& settings, VarTable& table) {
    const ProjectFileResult r = ReadProjectFile(path, settings, table);
    if (!r) {
        err(r.error + QLatin1Char('\n'));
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
    QFile in(a.positional[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("无法打开 JSON 文件“%1”：%2\n").arg(a.positional[0], in.errorString()));
        return BadInput;
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    const projectjson::ParseResult r = projectjson::fromJsonText(in.readAll(), s, *table);
    if (!r.ok) {
        err(QStringLiteral("“%1”有误，未写出工程文件：%2\n").arg(a.positional[0], r.error));
        return BadInput;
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
int openPort(SerialLink& link, const QString& port, const DeviceSettings* settings) {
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
        err(QStringLiteral("串口名称中不能含有逗号！\n"));
        return BadInput;
    }
    link.setPortParams(params);
    if (!link.setActive(true)) {
        err(link.errorString() + QLatin1Char('\n'));
        return UnitFailed;
    }
    link.setUsePackage(false);
    return -1;
}

int enterConfig(SerialLink& link, Waiter& waiter) {
    const ExchangeResult r = ExchangeCommand(link, waiter, exchange::EnterConfigCommand,
                                             exchange::EnterConfigMarker, false);
    if (r.acknowledged) {
        err(QStringLiteral("成功进入配置模式！\n"));
        return Success;
    }
    err(QStringLiteral("进入配置模式失败！可能设备已经进入配置模式，或重启设备再试！\n"));
    if (!r.lastReply.isEmpty()) {
        err(QStringLiteral("设备最后回复：%1\n").arg(gbk::decode(r.lastReply).trimmed()));
    }
    return UnitFailed;
}

// Opens the port for a device command: with the PLC-side settings of --project
// when one is given, else 9600,N,8,1. Returns -1 when the port is open.
int openForCommand(const Args& a, SerialLink& link) {
    if (a.project.isEmpty()) {
        return openPort(link, a.port, nullptr);
    }
    DeviceSettings s;
    auto table = std::make_unique<VarTable>();
    if (!readProject(a.project, s, *table)) {
        return BadInput;
    }
    return openPort(link, a.port, &s);
}

int cmdEnterConfig(const Args& a) {
    SerialLink link;
    RealWaiter waiter;
    if (int rc = openForCommand(a, link); rc >= 0) {
        return rc;
    }
    return enterConfig(link, waiter);
}

int query(SerialLink& link, Waiter& waiter, const QString& what) {
    QByteArray answer;
    if (what == QLatin1String("info")) {
        answer = QueryDevice(link, waiter, exchange::InfoCommand, exchange::QueryWaitMs, false);
    } else if (what == QLatin1String("signal")) {
        answer = QueryDevice(link, waiter, exchange::SignalCommand, exchange::QueryWaitMs, false);
    } else {
        answer = QueryDevice(link, waiter, exchange::RebootCommand, exchange::RebootWaitMs, true);
    }
    out(gbk::decode(answer));
    if (!answer.endsWith('\n')) {
        out(QStringLiteral("\n"));
    }
    return Success;
}

int cmdQuery(const Args& a) {
    const QString what = a.positional[0];
    if (what != QLatin1String("info") && what != QLatin1String("signal") &&
        what != QLatin1String("reboot")) {
        err(QStringLiteral("不认识的查询“%1”：只能是 info、signal 或 reboot。\n").arg(what));
        return BadInput;
    }
    SerialLink link;
    RealWaiter waiter;
    if (int rc = openForCommand(a, link); rc >= 0) {
        return rc;
    }
    return query(link, waiter, what);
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
    SerialLink link;
    RealWaiter waiter;
    if (int rc = openPort(link, a.port, &s); rc >= 0) {
        return rc;
    }
    if (a.enterConfig) {
        if (int rc = enterConfig(link, waiter); rc != Success) {
            return rc;
        }
    }
    const int total = int(plan.commands.size());
    DownloadCallbacks callbacks;
    callbacks.command = [total](int index, const QByteArray& head, bool acknowledged,
                                const QByteArray&) {
        err(QStringLiteral("[%1/%2] %3 %4\n")
                .arg(index + 1)
                .arg(total)
                .arg(QString::fromLatin1(head),
                     acknowledged ? QStringLiteral("已确认") : QStringLiteral("未确认")));
    };
    const DownloadRunResult r = RunDownload(link, waiter, plan, callbacks);
    if (!r.ok) {
        QString reply = gbk::decode(r.lastReply).trimmed();
        if (reply.isEmpty()) {
            reply = QStringLiteral("（无回复）");
        }
        out(QStringLiteral("下载失败！第 %1 条命令 %2 未被确认%3，设备最后回复：%4\n")
                .arg(r.failedIndex + 1)
                .arg(QString::fromLatin1(r.failedHead),
                     r.linkLost ? QStringLiteral("（串口已断开）") : QString(), reply));
        return UnitFailed;
    }
    out(QStringLiteral("下载成功！\n"));
    if (a.reboot) {
        return query(link, waiter, QStringLiteral("reboot"));
    }
    return Success;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList words = QCoreApplication::arguments().mid(1);
    if (words.isEmpty() || words[0] == QLatin1String("--help") || words[0] == QLatin1String("-h") ||
        words[0] == QLatin1String("help")) {
        (words.isEmpty() ? err : out)(QString::fromUtf8(Usage));
        return words.isEmpty() ? BadInput : Success;
    }
    if (words[0] == QLatin1String("table")) {
        return RunTableCommand(words.mid(1));
    }
    const Command* c = findCommand(words.takeFirst());
    if (!c) {
        err(QStringLiteral("不认识的命令。\n\n") + QString::fromUtf8(Usage));
        return BadInput;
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
