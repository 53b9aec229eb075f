/*
 * Translates between the values of a unit's settings and their stored form: text in fixed-size
 * fields of a protocol block, and the serial parameters packed into one 16-bit word. Text passes
 * through fieldBytes on its way out and setFieldBytes on its way in, both of which leave the
 * field's bounds to the gbk helpers.
 */
#include "model/DeviceSettings.h"

#include "text/GbkText.h"

QByteArray* DeviceSettings::blockFor(quint16 protocol) {
    switch (protocol) {
    case ProtocolMQTT:
        return &MqttBlock;
    case ProtocolTCP:
        return &TcpBlock;
    case ProtocolZTY:
        return &ZtyBlock;
    default:
        return nullptr;
    }
}

const QByteArray* DeviceSettings::blockFor(quint16 protocol) const {
    return const_cast<DeviceSettings*>(this)->blockFor(protocol);
}

QByteArray fieldBytes(const QByteArray& block, TextField f) {
    return gbk::readField(block, f.offset, f.size);
}

QString fieldText(const QByteArray& block, TextField f) {
    return gbk::decode(fieldBytes(block, f));
}

void setFieldBytes(QByteArray& block, TextField f, const QByteArray& gbkBytes) {
    gbk::writeField(block, f.offset, f.size, gbkBytes);
}

namespace uart {

quint16 baudCodeFromIndex(int index) {
    static constexpr quint16 codes[] = {2, 4, 5, 7, 9};
    return (index >= 0 && index < 5) ? codes[index] : 0;
}

int baudIndexFromCode(int code) {
    switch (code) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 5:
        return 2;
    case 7:
        return 3;
    case 9:
        return 4;
    default:
        return -1;
    }
}

// Nothing is masked, so each part must fit its bits: a stopIndex of 4 would land in the parity
// bits. Example: pack(9, 1, 2, 0) gives 9216 + 16 + 8 = 9240, and baudCode(9240) gives 9 again.
quint16 pack(int baudCode, int bitsIndex, int parityIndex, int stopIndex) {
    return static_cast<quint16>((bitsIndex * 16) | (baudCode * 1024) | (parityIndex * 4) |
                                stopIndex);
}

QString parityLetter(quint16 uartWord) {
    switch (parityIndex(uartWord)) {
    case 0:
        return QStringLiteral("N");
    case 1:
        return QStringLiteral("O");
    case 2:
        return QStringLiteral("E");
    default:
        return QString();
    }
}

} // namespace uart
