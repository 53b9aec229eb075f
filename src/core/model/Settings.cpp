#include "model/Settings.h"

#include "text/GbkText.h"

#include <cmath>
#include <utility>

namespace {

struct TextBinding {
    SettingText control;
    TextField field;
};

constexpr TextBinding MqttTexts[] = {
    {SettingText::HartStepMQTT, mqtt::HartStepMQTT},
    {SettingText::AddrMQTT, mqtt::AddrMQTT},
    {SettingText::PortMQTT, mqtt::PortMQTT},
    {SettingText::UserMQTT, mqtt::UserMQTT},
    {SettingText::PswMQTT, mqtt::PswMQTT},
    {SettingText::GetMesMQTT, mqtt::GetMesMQTT},
    {SettingText::SendMesMQTT, mqtt::SendMesMQTT},
    {SettingText::ClientIDMQTT, mqtt::ClientIDMQTT},
    {SettingText::GetMesReqMQTT, mqtt::GetMesReqMQTT},
};

constexpr TextBinding TcpTexts[] = {
    {SettingText::HartTCP, tcp::HartTCP},
    {SettingText::HartStepTCP, tcp::HartStepTCP},
    {SettingText::AddrTCP, tcp::AddrTCP},
    {SettingText::PortTCP, tcp::PortTCP},
};

constexpr TextBinding ZtyTexts[] = {
    {SettingText::AddrZTY, zty::AddrZTY},
    {SettingText::PortZTY, zty::PortZTY},
    {SettingText::DeviceIDZTY, zty::DeviceIDZTY},
    {SettingText::PswZTY, zty::PswZTY},
};

quint16 to16(double v) {
    // Truncate toward zero, then keep the low 16 bits.
    return static_cast<quint16>(static_cast<long long>(std::trunc(v)) & 0xFFFF);
}

// Writes an edit's text into its field. A text that still reads exactly as the
// field's bytes leaves them as they are: a field that a file brought full (no
// room for the terminator) or with bytes that are not valid GBK is saved back
// unchanged rather than cut or rewritten.
void gatherField(QByteArray& block, TextField field, const QString& text) {
    if (text == fieldText(block, field)) {
        return;
    }
    setFieldBytes(block, field, gbk::encode(text));
}

void gatherText(const SettingsControls& c, QByteArray& block, const TextBinding& b) {
    gatherField(block, b.field, c.text(b.control));
}

void showText(SettingsControls& c, const QByteArray& block, const TextBinding& b) {
    c.setText(b.control, fieldText(block, b.field));
}

// A list that shows no item keeps what the word already held for it, so a file
// whose codes the lists cannot show is saved back unchanged.
int indexOrKept(int index, int kept) {
    return index >= 0 ? index : kept;
}

} // namespace

void GatherSettings(const SettingsControls& c, DeviceSettings& s) {
    const quint16 old = s.UartWord;
    const int baudIndex = c.comboIndex(SettingCombo::Baud);
    // A baud list without a choice stands for code 0, whatever the word held.
    const int baudCode = uart::baudCodeFromIndex(baudIndex);
    s.UartWord =
        uart::pack(baudCode, indexOrKept(c.comboIndex(SettingCombo::Bits), uart::bitsIndex(old)),
                   indexOrKept(c.comboIndex(SettingCombo::Check), uart::parityIndex(old)),
                   indexOrKept(c.comboIndex(SettingCombo::Stop), uart::stopIndex(old)));

    s.UploadTime = to16(c.uploadTimeValue());
    s.ReplyWait = to16(c.replyWaitValue());
    s.CmdInterval = to16(c.cmdIntervalValue());
    s.Protocol = static_cast<quint16>(c.comboIndex(SettingCombo::Protocol) & 0xFFFF);

    switch (s.Protocol) {
    case ProtocolMQTT:
        for (const auto& b : MqttTexts) {
            gatherText(c, s.MqttBlock, b);
        }
        break;
    case ProtocolTCP:
        for (const auto& b : TcpTexts) {
            gatherText(c, s.TcpBlock, b);
        }
        s.TcpBlock[tcp::OffRegEnableTCP] = c.regTicked() ? 1 : 0;
        gatherField(s.TcpBlock, tcp::REGPagTCP, c.text(SettingText::REGPagTCP));
        break;
    case ProtocolZTY:
        for (const auto& b : ZtyTexts) {
            gatherText(c, s.ZtyBlock, b);
        }
        break;
    default:
        break;
    }
}

void ShowSettings(const DeviceSettings& s, SettingsControls& c) {
    const int protocol = s.Protocol <= ProtocolZTY ? s.Protocol : -1;
    c.setComboIndex(SettingCombo::Protocol, protocol);

    switch (s.Protocol) {
    case ProtocolMQTT:
        c.showPanel(ProtocolMQTT);
        for (const auto& b : MqttTexts) {
            showText(c, s.MqttBlock, b);
        }
        break;
    case ProtocolTCP: {
        c.showPanel(ProtocolTCP);
        for (const auto& b : TcpTexts) {
            showText(c, s.TcpBlock, b);
        }
        c.setRegTicked(s.TcpBlock[tcp::OffRegEnableTCP] != 0);
        // Overrides the "00" that unticking may have put there.
        c.setText(SettingText::REGPagTCP, fieldText(s.TcpBlock, tcp::REGPagTCP));
        c.setRegEditEnabled(c.regTicked());
        break;
    }
    case ProtocolZTY:
        c.showPanel(ProtocolZTY);
        for (const auto& b : ZtyTexts) {
            showText(c, s.ZtyBlock, b);
        }
        break;
    default:
        break;
    }

    c.setComboIndex(SettingCombo::Baud, uart::baudIndexFromCode(uart::baudCode(s.UartWord)));
    c.setComboIndex(SettingCombo::Bits, uart::bitsIndex(s.UartWord));
    c.setComboIndex(SettingCombo::Check, uart::parityIndex(s.UartWord));
    c.setComboIndex(SettingCombo::Stop, uart::stopIndex(s.UartWord));

    // The reply wait's change event doubles it into the command interval; the
    // stored interval is set after it so that it is what shows.
    c.setReplyWaitValue(s.ReplyWait);
    c.setCmdIntervalValue(s.CmdInterval);
    c.setUploadTimeValue(s.UploadTime);
}
