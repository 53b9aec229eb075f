#pragma once
// Everything about the unit except the variable list: the packed PLC-side serial
// word, three times, the protocol choice and the three protocol blocks. The
// blocks are raw byte arrays with fields at fixed offsets; the same bytes go into
// a project file.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct TextField {
    int offset;
    int size;
};

namespace mqtt {
inline constexpr int BlockSize = 670;
inline constexpr TextField HartStepMQTT{0, 10};
inline constexpr TextField AddrMQTT{10, 50};
inline constexpr TextField PortMQTT{60, 10};
inline constexpr TextField UserMQTT{70, 100};
inline constexpr TextField PswMQTT{170, 100};
inline constexpr TextField GetMesMQTT{270, 100};
inline constexpr TextField SendMesMQTT{370, 100};
inline constexpr TextField ClientIDMQTT{470, 100};
inline constexpr TextField GetMesReqMQTT{570, 100};
} // namespace mqtt

namespace tcp {
inline constexpr int BlockSize = 271;
inline constexpr TextField HartTCP{0, 100};
inline constexpr TextField HartStepTCP{100, 10};
inline constexpr TextField AddrTCP{110, 50};
inline constexpr TextField PortTCP{160, 10};
inline constexpr int OffRegEnableTCP = 170; // one byte, no terminator
inline constexpr TextField REGPagTCP{171, 100};
} // namespace tcp

namespace zty {
inline constexpr int BlockSize = 260;
inline constexpr TextField AddrZTY{0, 50};
inline constexpr TextField PortZTY{50, 10};
inline constexpr TextField DeviceIDZTY{60, 100};
inline constexpr TextField PswZTY{160, 100};
} // namespace zty

enum ProtocolId : quint16 {
    ProtocolMQTT = 0,
    ProtocolTCP = 1,
    ProtocolZTY = 2,
    ProtocolNone = 0xFFFF,
};

struct DeviceSettings {
    static constexpr quint16 InitialUartWord = 2048;

    quint16 UartWord = InitialUartWord;
    quint16 UploadTime = 0;
    quint16 ReplyWait = 0;
    quint16 CmdInterval = 0;
    quint16 Protocol = 0;
    QByteArray MqttBlock = QByteArray(mqtt::BlockSize, '\0');
    QByteArray TcpBlock = QByteArray(tcp::BlockSize, '\0');
    QByteArray ZtyBlock = QByteArray(zty::BlockSize, '\0');

    // The block that belongs to a protocol value, or nullptr for none.
    QByteArray* blockFor(quint16 protocol);
    const QByteArray* blockFor(quint16 protocol) const;

    bool operator==(const DeviceSettings&) const = default;
};

// Reads a text field of a block up to its first zero byte, within the field.
QByteArray fieldBytes(const QByteArray& block, TextField f);
QString fieldText(const QByteArray& block, TextField f);
void setFieldBytes(QByteArray& block, TextField f, const QByteArray& gbkBytes);

// UartWord: bits 0-1 stop-bits index, 2-3 parity index, 4-5 data-bits index,
// 10-15 baud code (2, 4, 5, 7, 9 for the five list items; 0 for no choice).
namespace uart {
inline constexpr const char* BaudTexts[] = {"9600", "19200", "38400", "57600", "115200"};
inline constexpr const char* BitsTexts[] = {"7", "8"};
inline constexpr const char* CheckTexts[] = {"NONE", "ODD", "EVEN"};
inline constexpr const char* StopTexts[] = {"1", "2"};

// List index 0..4 to code; anything else to 0.
quint16 baudCodeFromIndex(int index);
// Code to list index, or -1 for a code that no item stands for.
int baudIndexFromCode(int code);

inline int stopIndex(quint16 w) {
    return w & 3;
}
inline int parityIndex(quint16 w) {
    return (w >> 2) & 3;
}
inline int bitsIndex(quint16 w) {
    return (w >> 4) & 3;
}
inline int baudCode(quint16 w) {
    return w >> 10;
}

quint16 pack(int baudCode, int bitsIndex, int parityIndex, int stopIndex);

// "N", "O", "E" for parity index 0, 1, 2; empty for 3.
QString parityLetter(quint16 uartWord);
} // namespace uart
