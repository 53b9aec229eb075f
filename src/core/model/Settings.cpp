#include "model/Settings.h"

#include "model/Defaults.h"
#include "model/PlcSideValues.h"
#include "text/GbkText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TextField Fields[SettingTextCount] = {
    mqtt::HartStepMQTT, mqtt::AddrMQTT,    mqtt::PortMQTT,     mqtt::UserMQTT,      mqtt::PswMQTT,
    mqtt::GetMesMQTT,   mqtt::SendMesMQTT, mqtt::ClientIDMQTT, mqtt::GetMesReqMQTT, tcp::HartTCP,
    tcp::HartStepTCP,   tcp::AddrTCP,      tcp::PortTCP,       tcp::REGPagTCP,      zty::AddrZTY,
    zty::PortZTY,       zty::DeviceIDZTY,  zty::PswZTY,
};

// The labels of the text fields, without their colon, in SettingText order.
constexpr const char* TextNames[SettingTextCount] = {
    "心跳间隔",     "MQTT域名", "MQTT端口号",   "MQTT用户名", "MQTT密码", "订阅消息主题",
    "发布消息主题", "客户ID",   "订阅消息回复", "心跳包",     "心跳间隔", "域名",
    "端口号",       "注册包",   "域名",         "端口号",     "设备ID",   "设备密钥",
};

// The texts of each block in block order (the registration text is handled
// with its tick box).
constexpr SettingText MqttTexts[] = {
    SettingText::HartStepMQTT, SettingText::AddrMQTT,     SettingText::PortMQTT,
    SettingText::UserMQTT,     SettingText::PswMQTT,      SettingText::GetMesMQTT,
    SettingText::SendMesMQTT,  SettingText::ClientIDMQTT, SettingText::GetMesReqMQTT,
};
constexpr SettingText TcpTexts[] = {
    SettingText::HartTCP,
    SettingText::HartStepTCP,
    SettingText::AddrTCP,
    SettingText::PortTCP,
};
constexpr SettingText ZtyTexts[] = {
    SettingText::AddrZTY,
    SettingText::PortZTY,
    SettingText::DeviceIDZTY,
    SettingText::PswZTY,
};

quint16 to16(double v) {
    // Truncate toward zero, then keep the low 16 bits.
    return static_cast<quint16>(static_cast<long long>(std::trunc(v)) & 0xFFFF);
}

// Writes a text into its field. A text that still reads exactly as the field's
// bytes leaves them as they are: a field that a file brought full (no room for
// the terminator) or with bytes that are not valid GBK is saved back unchanged
// rather than cut or rewritten.
void storeField(QByteArray& block, TextField field, const QString& text) {
    if (text == fieldText(block, field)) {
        return;
    }
    setFieldBytes(block, field, gbk::encode(text));
}

void storeTexts(const SettingsForm& f, QByteArray& block, const auto& which) {
    for (const SettingText t : which) {
        storeField(block, settings::fieldOf(t), f.text(t));
    }
}

void loadTexts(const QByteArray& block, SettingsForm& f, const auto& which) {
    for (const SettingText t : which) {
        f.texts[size_t(t)] = fieldText(block, settings::fieldOf(t));
    }
}

// A list that shows no item keeps what the word already held for it, so a file
// whose codes the lists cannot show is saved back unchanged.
int indexOrKept(int index, int kept) {
    return index >= 0 ? index : kept;
}

// A list index within the list, else -1 (no chosen item).
int withinList(int index, qsizetype count) {
    return index >= 0 && index < count ? index : -1;
}

// Characters that GBK cannot hold.
int foreignCount(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        if (gbk::byteLength(QString(c)) < 0) {
            ++n;
        }
    }
    return n;
}

int measure(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        const int len = gbk::byteLength(QString(c));
        n += len < 0 ? 1 : len;
    }
    return n;
}

QString listText(const QStringList& items, int index) {
    return index >= 0 && index < items.size() ? items[index] : QString();
}

SettingsForm formWith(QString (*textOf)(SettingText)) {
    SettingsForm f;
    for (int i = 0; i < SettingTextCount; ++i) {
        f.texts[size_t(i)] = textOf(SettingText(i));
    }
    return f;
}

} // namespace

namespace settings {

QStringList baudItems() {
    QStringList items;
    for (const char* t : uart::BaudTexts) {
        items << QLatin1String(t);
    }
    return items;
}
QStringList bitsItems() {
    return {QStringLiteral("7"), QStringLiteral("8")};
}
QStringList checkItems() {
    return {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")};
}
QStringList stopItems() {
    return {QStringLiteral("1"), QStringLiteral("2")};
}
QStringList protocolItems() {
    return {QStringLiteral("MQTT协议"), QStringLiteral("TCP协议"), QStringLiteral("组态云协议")};
}

SettingsForm builtInForm() {
    return formWith(&builtInSettingText);
}

SettingsForm initialForm() {
    return formWith(&initialSettingText);
}

QString settingName(SettingText which) {
    return QString::fromUtf8(TextNames[size_t(which)]);
}

QString settingName(SettingList list) {
    switch (list) {
    case SettingList::Baud:
        return QStringLiteral("波特率");
    case SettingList::Bits:
        return QStringLiteral("数据位");
    case SettingList::Check:
        return QStringLiteral("校验位");
    case SettingList::Stop:
        return QStringLiteral("停止位");
    }
    return QString();
}

TextField fieldOf(SettingText which) {
    return Fields[size_t(which)];
}

bool acceptsText(SettingText which, const QString& previous, const QString& text) {
    const int limit = fieldOf(which).size - 1;
    const int bytes = gbk::byteLength(text);
    if (bytes >= 0 && bytes <= limit) {
        return true;
    }
    return measure(text) <= std::max(limit, measure(previous)) &&
           foreignCount(text) <= foreignCount(previous);
}

void setReplyWait(SettingsForm& form, double value) {
    form.replyWait = value;
    form.cmdInterval = value * 2;
}

void setListIndex(SettingsForm& form, SettingList list, int index) {
    switch (list) {
    case SettingList::Baud:
        form.baudIndex = withinList(index, baudItems().size());
        break;
    case SettingList::Bits:
        form.bitsIndex = withinList(index, bitsItems().size());
        break;
    case SettingList::Check:
        form.checkIndex = withinList(index, checkItems().size());
        break;
    case SettingList::Stop:
        form.stopIndex = withinList(index, stopItems().size());
        break;
    }
}

void setUploadTime(SettingsForm& form, int value) {
    form.uploadTime = std::clamp(value, UploadTimeMin, UploadTimeMax);
}

void setProtocol(SettingsForm& form, int index) {
    form.protocolIndex = index;
    if (index >= ProtocolMQTT && index <= ProtocolZTY) {
        form.shownPanel = index;
    }
}

void setRegTicked(SettingsForm& form, bool ticked) {
    if (ticked == form.regTicked()) {
        return;
    }
    form.regEnable = ticked ? 1 : 0;
    form.regEditEnabled = ticked;
    if (!ticked) {
        form.texts[size_t(SettingText::REGPagTCP)] = QStringLiteral("00");
    }
}

PlcSideValues plcSide(const SettingsForm& form) {
    PlcSideValues plc;
    plc.baudText = listText(baudItems(), form.baudIndex);
    plc.bitsText = listText(bitsItems(), form.bitsIndex);
    plc.stopText = listText(stopItems(), form.stopIndex);
    plc.parityIndex = form.checkIndex;
    plc.replyWait = form.replyWait;
    plc.cmdInterval = form.cmdInterval;
    plc.uploadTimeText = uploadTimeText(form);
    return plc;
}

QString uploadTimeText(const SettingsForm& form) {
    return QString::number(form.uploadTime);
}

} // namespace settings

void StoreSettings(const SettingsForm& f, DeviceSettings& s) {
    const quint16 old = s.UartWord;
    // A baud list without a choice stands for code 0, whatever the word held.
    s.UartWord = uart::pack(uart::baudCodeFromIndex(f.baudIndex),
                            indexOrKept(f.bitsIndex, uart::bitsIndex(old)),
                            indexOrKept(f.checkIndex, uart::parityIndex(old)),
                            indexOrKept(f.stopIndex, uart::stopIndex(old)));

    s.UploadTime = to16(f.uploadTime);
    s.ReplyWait = to16(f.replyWait);
    s.CmdInterval = to16(f.cmdInterval);
    s.Protocol = static_cast<quint16>(f.protocolIndex & 0xFFFF);

    switch (s.Protocol) {
    case ProtocolMQTT:
        storeTexts(f, s.MqttBlock, MqttTexts);
        break;
    case ProtocolTCP:
        storeTexts(f, s.TcpBlock, TcpTexts);
        s.TcpBlock[tcp::OffRegEnableTCP] = char(f.regEnable);
        storeField(s.TcpBlock, tcp::REGPagTCP, f.text(SettingText::REGPagTCP));
        break;
    case ProtocolZTY:
        storeTexts(f, s.ZtyBlock, ZtyTexts);
        break;
    default:
        break;
    }
}

void LoadSettings(const DeviceSettings& s, SettingsForm& f) {
    f.protocolIndex = s.Protocol <= ProtocolZTY ? s.Protocol : -1;

    switch (s.Protocol) {
    case ProtocolMQTT:
        f.shownPanel = ProtocolMQTT;
        loadTexts(s.MqttBlock, f, MqttTexts);
        break;
    case ProtocolTCP: {
        f.shownPanel = ProtocolTCP;
        loadTexts(s.TcpBlock, f, TcpTexts);
        // The stored byte as it is; its text follows, in place of the "00"
        // that unticking puts there.
        settings::setRegTicked(f, s.TcpBlock[tcp::OffRegEnableTCP] != 0);
        f.regEnable = quint8(s.TcpBlock[tcp::OffRegEnableTCP]);
        f.texts[size_t(SettingText::REGPagTCP)] = fieldText(s.TcpBlock, tcp::REGPagTCP);
        f.regEditEnabled = f.regTicked();
        break;
    }
    case ProtocolZTY:
        f.shownPanel = ProtocolZTY;
        loadTexts(s.ZtyBlock, f, ZtyTexts);
        break;
    default:
        break;
    }

    f.baudIndex = uart::baudIndexFromCode(uart::baudCode(s.UartWord));
    f.bitsIndex = withinList(uart::bitsIndex(s.UartWord), 2);
    f.checkIndex = withinList(uart::parityIndex(s.UartWord), 3);
    f.stopIndex = withinList(uart::stopIndex(s.UartWord), 2);

    // The reply wait doubles into the command interval; the stored interval is
    // set after it so that it is the one kept.
    settings::setReplyWait(f, s.ReplyWait);
    f.cmdInterval = s.CmdInterval;
    settings::setUploadTime(f, s.UploadTime);
}
