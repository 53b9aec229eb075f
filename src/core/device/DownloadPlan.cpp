#include "device/DownloadPlan.h"

#include "model/Defaults.h"
#include "text/GbkText.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The unit splits a command at every comma and ends it at the first CR or LF, so
// a text holding one would shift every later field or cut the command short.
// No other control character can be sent either.
QString forbiddenCharName(const QByteArray& bytes) {
    // GBK trail bytes start at 0x40, so these bytes never sit inside a character.
    if (bytes.contains(',')) {
        return QStringLiteral("逗号“,”");
    }
    if (bytes.contains('\r')) {
        return QStringLiteral("回车符");
    }
    if (bytes.contains('\n')) {
        return QStringLiteral("换行符");
    }
    // Any other control byte would reach the unit raw and be taken as line
    // control or dropped, so the stored value would differ from the one shown.
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\t') {
            return QStringLiteral("制表符");
        }
        if (b < 0x20 || b == 0x7F) {
            return QStringLiteral("控制字符（0x%1）")
                .arg(QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return {};
}

struct Builder {
    QString error;

    // Checks one text that will be sent; what names it in the refusal.
    bool allowed(const QByteArray& bytes, const QString& what) {
        const QString bad = forbiddenCharName(bytes);
        if (bad.isEmpty()) {
            return true;
        }
        error = QStringLiteral("%1中含有%2，设备无法正确接收，已取消下载。请修改后再下载！")
                    .arg(what, bad);
        return false;
    }

    bool field(const QByteArray& block, TextField f, const QString& protocol, const QString& label,
               QByteArray* out) {
        *out = fieldBytes(block, f);
        return allowed(*out, QStringLiteral("%1的“%2”").arg(protocol, label));
    }

    bool controlText(const QString& text, const QString& label, QByteArray* out) {
        bool encodable = true;
        *out = gbk::encode(text, &encodable);
        if (!encodable) {
            error =
                QStringLiteral("“%1”中含有无法下载的字符，已取消下载。请修改后再下载！").arg(label);
            return false;
        }
        return allowed(*out, QStringLiteral("“%1”").arg(label));
    }

    // Truncated toward zero and written without sign; only a value the edit
    // could never hold on leaving (negative, not a number) is refused.
    bool wholeNumber(double v, const QString& label, QByteArray* out) {
        const double t = std::trunc(v);
        if (!std::isfinite(t) || t < 0 || t > 4294967295.0) {
            error = QStringLiteral("“%1”的值无效，已取消下载。请修改后再下载！").arg(label);
            return false;
        }
        *out = QByteArray::number(static_cast<qulonglong>(t));
        return true;
    }
};

QByteArray command(const QByteArray& head, const QList<QByteArray>& fields) {
    QByteArray bytes = head;
    bytes += fields.join(',');
    bytes += "\r\n";
    return bytes;
}

QString varLabel(int index, const VarRecord& r) {
    return QStringLiteral("第%1个变量“%2”").arg(index + 1).arg(r.varNameText());
}

// The Modbus read function code of each register area, in RegType order.
constexpr const char* VarHeads[] = {"AT+SET0X@", "AT+SET1X@", "AT+SET3X@", "AT+SET4X@"};
constexpr const char* FunctionCodes[] = {"1", "2", "4", "3"};

} // namespace

int DownloadStep(int varCount) {
    return 1000 / (std::max(varCount, 0) + 5);
}

namespace {

// Commands 2 and 3: the cloud connection and the unit's identity.
bool planCloud(const DeviceSettings& settings, Builder& b, QList<PlannedCommand>& out) {
    const QByteArray cloudHead = QByteArrayLiteral("AT+DSCADDRV2@");
    const QByteArray idHead = QByteArrayLiteral("AT+DTUID@");
    switch (settings.Protocol) {
    case ProtocolMQTT: {
        const QByteArray& k = settings.MqttBlock;
        const QString p = QStringLiteral("MQTT协议");
        QByteArray hart, addr, port, user, psw, sub, pub, client, reply;
        if (!b.field(k, mqtt::HartStepMQTT, p, QStringLiteral("心跳间隔"), &hart) ||
            !b.field(k, mqtt::AddrMQTT, p, QStringLiteral("MQTT域名"), &addr) ||
            !b.field(k, mqtt::PortMQTT, p, QStringLiteral("MQTT端口号"), &port) ||
            !b.field(k, mqtt::UserMQTT, p, QStringLiteral("MQTT用户名"), &user) ||
            !b.field(k, mqtt::PswMQTT, p, QStringLiteral("MQTT密码"), &psw) ||
            !b.field(k, mqtt::GetMesMQTT, p, QStringLiteral("订阅消息主题"), &sub) ||
            !b.field(k, mqtt::SendMesMQTT, p, QStringLiteral("发布消息主题"), &pub) ||
            !b.field(k, mqtt::ClientIDMQTT, p, QStringLiteral("客户ID"), &client) ||
            !b.field(k, mqtt::GetMesReqMQTT, p, QStringLiteral("订阅消息回复"), &reply)) {
            return false;
        }
        out.append(
            {cloudHead,
             command(cloudHead, {"mqtt", addr, port, user, psw, hart, sub, pub, reply, "2", "100"}),
             0, 1});
        out.append({idHead, command(idHead, {client}), 0, 1});
        break;
    }
    case ProtocolTCP: {
        const QByteArray& k = settings.TcpBlock;
        const QString p = QStringLiteral("TCP协议");
        QByteArray hart, step, addr, port, reg;
        if (!b.field(k, tcp::HartTCP, p, QStringLiteral("心跳包"), &hart) ||
            !b.field(k, tcp::HartStepTCP, p, QStringLiteral("心跳间隔"), &step) ||
            !b.field(k, tcp::AddrTCP, p, QStringLiteral("域名"), &addr) ||
            !b.field(k, tcp::PortTCP, p, QStringLiteral("端口号"), &port) ||
            !b.field(k, tcp::REGPagTCP, p, QStringLiteral("注册包"), &reg)) {
            return false;
        }
        // No identity command for TCP; its progress step comes at once.
        out.append(
            {cloudHead, command(cloudHead, {"tcp", addr, port, reg, hart, step, "2"}), 0, 2});
        break;
    }
    case ProtocolZTY: {
        const QByteArray& k = settings.ZtyBlock;
        const QString p = QStringLiteral("组态云协议");
        QByteArray addr, port, id, key;
        if (!b.field(k, zty::AddrZTY, p, QStringLiteral("域名"), &addr) ||
            !b.field(k, zty::PortZTY, p, QStringLiteral("端口号"), &port) ||
            !b.field(k, zty::DeviceIDZTY, p, QStringLiteral("设备ID"), &id) ||
            !b.field(k, zty::PswZTY, p, QStringLiteral("设备密钥"), &key)) {
            return false;
        }
        // The cloud's topics are fixed and named after the device.
        const QByteArray topic = "sys/device/" + id;
        out.append({cloudHead,
                    command(cloudHead,
                            {"mqtt", addr, port, id, key, "20", topic + "/write_variant",
                             topic + "/variant_data", topic + "/write_variant_reply", "2", "100"}),
                    0, 1});
        out.append({idHead, command(idHead, {id}), 0, 1});
        break;
    }
    default:
        // Without a protocol there is no cloud connection to send; a bare head
        // with no terminator would only leave the unit waiting.
        b.error = QStringLiteral("未选择上传协议，已取消下载。请在“协议：”中选择MQTT协议、TCP协议"
                                 "或组态云协议后再下载！");
        return false;
    }
    return true;
}

// Command 4 and the upload time: the unit's own PLC-side serial line.
bool planPlcSide(const PlcSideValues& plc, Builder& b, QList<PlannedCommand>& out) {
    QByteArray baud, bits, stop, wait, interval, upload;
    if (!b.controlText(plc.baudText, QStringLiteral("波特率"), &baud) ||
        !b.controlText(plc.bitsText, QStringLiteral("数据位"), &bits) ||
        !b.controlText(plc.stopText, QStringLiteral("停止位"), &stop) ||
        !b.wholeNumber(plc.replyWait, QStringLiteral("串口回复等待时间（毫秒）"), &wait) ||
        !b.wholeNumber(plc.cmdInterval, QStringLiteral("指令间隔时间（毫秒）"), &interval) ||
        !b.controlText(plc.uploadTimeText, QStringLiteral("设备定时上传时间"), &upload)) {
        return false;
    }
    if (plc.parityIndex < 0 || plc.parityIndex > 2) {
        // The parity list follows the project file and cannot be changed in the
        // window: a value that names no item is the file's fault, not a choice
        // the user forgot.
        b.error = QStringLiteral("工程中的校验位无效（不是NONE、ODD或EVEN），已取消下载。"
                                 "校验位随工程文件而定，不能在窗口中选择：请打开校验位正确的"
                                 "工程文件；或用 dtuconfig-cli show 把本工程导出为 JSON，"
                                 "把 UartWord 的校验位（第2、3位）改为0、1或2，再用 "
                                 "dtuconfig-cli pack 生成工程文件后打开。");
        return false;
    }
    const QByteArray uartHead = QByteArrayLiteral("AT+UARTCFG@");
    out.append({uartHead,
                command(uartHead, {baud, bits, QByteArray::number(plc.parityIndex), stop, wait,
                                   "1024", "0", interval}),
                0, 1});
    const QByteArray timeHead = QByteArrayLiteral("AT+HEARTIME@");
    out.append({timeHead, command(timeHead, {upload}), 0, 0});
    return true;
}

// Command 6 for used slot `i`.
bool planVariable(int i, const VarRecord& r, Builder& b, QList<PlannedCommand>& out) {
    const QByteArray name = r.VarName();
    if (!b.allowed(name, varLabel(i, r) + QStringLiteral("的名称"))) {
        return false;
    }
    const int regType = r.RegType();
    if (regType > 3) {
        b.error = QStringLiteral("%1的寄存器类型无效（只能是0X、1X、3X或4X），已取消下载。"
                                 "请在变量列表中修改该变量后再下载！")
                      .arg(varLabel(i, r));
        return false;
    }
    const QByteArray head = VarHeads[regType];
    QList<QByteArray> fields{QByteArray::number(r.PlcAddr()), FunctionCodes[regType],
                             QByteArray::number(r.Addr()), "1"};
    if (regType <= 1) {
        fields << "0" << name;
    } else {
        const int dataType = r.DataType();
        if (dataType < 1 || dataType > 5) {
            b.error = QStringLiteral("%1的数据类型无效（3X、4X寄存器只能是16位或32位整数、"
                                     "10进制浮点数），已取消下载。请在变量列表中修改该变量"
                                     "后再下载！")
                          .arg(varLabel(i, r));
            return false;
        }
        fields << QByteArray::number(dataType - 1) << name << QByteArray::number(r.Ali32Bit())
               << QByteArray::number(r.Decimal());
    }
    out.append({head, command(head, fields), 1, 0});
    return true;
}

} // namespace

DownloadPlan PlanDownload(const VarTable& table, const DeviceSettings& settings,
                          const PlcSideValues& plc) {
    DownloadPlan plan;
    plan.step = DownloadStep(table.VarCount);
    Builder b;
    QList<PlannedCommand>& out = plan.commands;
    out.append({QByteArrayLiteral("AT+CLRVAR?"), download::ClearCommand, 0, 1});
    bool ok = planCloud(settings, b, out) && planPlcSide(plc, b, out);
    // Command 6: one per used slot, in list order.
    for (int i = 0; ok && i < table.VarCount; ++i) {
        ok = planVariable(i, table[i], b, out);
    }
    if (!ok) {
        plan.error = b.error;
        plan.commands.clear();
    }
    return plan;
}

std::optional<PlcSideValues> PlcSideFromSettings(const DeviceSettings& settings, QString* error) {
    const quint16 w = settings.UartWord;
    const int baud = uart::baudIndexFromCode(uart::baudCode(w));
    const int bits = uart::bitsIndex(w);
    const int parity = uart::parityIndex(w);
    const int stop = uart::stopIndex(w);
    if (baud < 0 || bits > 1 || parity > 2 || stop > 1) {
        if (error) {
            *error = QStringLiteral("串口参数字%1无效（波特率、数据位、校验位或停止位不在可选"
                                    "范围内），无法下载。")
                         .arg(w);
        }
        return std::nullopt;
    }
    PlcSideValues v;
    v.baudText = QString::fromLatin1(uart::BaudTexts[baud]);
    v.bitsText = QString::fromLatin1(uart::BitsTexts[bits]);
    v.stopText = QString::fromLatin1(uart::StopTexts[stop]);
    v.parityIndex = parity;
    v.replyWait = settings.ReplyWait;
    v.cmdInterval = settings.CmdInterval;
    // The upload-time edit holds its value within 8-3000 and shows plain digits.
    v.uploadTimeText = QString::number(std::clamp<int>(settings.UploadTime, 8, 3000));
    return v;
}

namespace {

struct IdentityField {
    quint16 protocol;
    SettingText which;
    const char* key;
    TextField field;
    const char* label; // as the settings tab names it
};

// The login of each protocol that has one: the MQTT user and password, the
// 组态云 device ID and key.
const IdentityField IdentityFields[] = {
    {ProtocolMQTT, SettingText::UserMQTT, "UserMQTT", mqtt::UserMQTT, "MQTT用户名"},
    {ProtocolMQTT, SettingText::PswMQTT, "PswMQTT", mqtt::PswMQTT, "MQTT密码"},
    {ProtocolZTY, SettingText::DeviceIDZTY, "DeviceIDZTY", zty::DeviceIDZTY, "设备ID"},
    {ProtocolZTY, SettingText::PswZTY, "PswZTY", zty::PswZTY, "设备密钥"},
};

const QByteArray& blockOf(const DeviceSettings& settings, quint16 protocol) {
    return protocol == ProtocolMQTT ? settings.MqttBlock : settings.ZtyBlock;
}

// The fields compared byte for byte, so a value that only looks alike is no match.
template <typename Make> QStringList placeholderFields(const DeviceSettings& settings, Make make) {
    QStringList found;
    for (const IdentityField& f : IdentityFields) {
        if (settings.Protocol != f.protocol) {
            continue;
        }
        const QString placeholder = builtInSettingText(f.which);
        if (fieldBytes(blockOf(settings, f.protocol), f.field) == gbk::encode(placeholder)) {
            found << make(f, placeholder);
        }
    }
    return found;
}

} // namespace

QStringList PlaceholderIdentityNotes(const DeviceSettings& settings) {
    return placeholderFields(settings, [](const IdentityField& f, const QString& placeholder) {
        return QStringLiteral("%1仍是默认值“%2”").arg(QString::fromUtf8(f.label), placeholder);
    });
}

QStringList PlaceholderIdentityKeys(const DeviceSettings& settings) {
    return placeholderFields(settings, [](const IdentityField& f, const QString&) {
        return QString::fromLatin1(f.key);
    });
}

bool PlanWithOverrides(const DeviceSettings& settings, const VarTable& table,
                       const QList<settingkeys::Override>& overrides, DownloadPlan& plan,
                       QString* error) {
    DeviceSettings unitSettings = settings;
    auto unitTable = std::make_unique<VarTable>(table);
    if (!settingkeys::applyOverrides(overrides, unitSettings, *unitTable, error)) {
        return false;
    }
    const auto plc = PlcSideFromSettings(unitSettings, error);
    if (!plc) {
        return false;
    }
    plan = PlanDownload(*unitTable, unitSettings, *plc);
    if (!plan.ok()) {
        *error = plan.error;
        return false;
    }
    return true;
}
