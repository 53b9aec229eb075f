/*
 * Reads and writes the fields of a 58-byte variable record in place, so the array is the only
 * state and no decoded copy can go stale. Numbers are assembled low byte first, whatever the
 * host's byte order. Fields that share bytes are changed by read-modify-write, which leaves their
 * neighbours and the reserved bits as they were. Texts pass through the gbk helpers as raw bytes
 * and are decoded only for display.
 */
#include "model/VarRecord.h"

#include "text/GbkText.h"

#include <cstring>

// Address 300 (0x012C) is held as the bytes 2C 01.
quint16 VarRecord::Addr() const {
    return static_cast<quint16>(bytes[OffAddr] | (bytes[OffAddr + 1] << 8));
}

void VarRecord::setAddr(quint16 v) {
    bytes[OffAddr] = static_cast<quint8>(v & 0xFF);
    bytes[OffAddr + 1] = static_cast<quint8>(v >> 8);
}

quint16 VarRecord::packedWord() const {
    return static_cast<quint16>(bytes[OffPacked] | (bytes[OffPacked + 1] << 8));
}

void VarRecord::setPackedWord(quint16 w) {
    bytes[OffPacked] = static_cast<quint8>(w & 0xFF);
    bytes[OffPacked + 1] = static_cast<quint8>(w >> 8);
}

quint8 VarRecord::RegType() const {
    return packedWord() & 0x7;
}

// Values above 7 lose their high bits here, so 9 would be stored as 1; callers check the range
// first.
void VarRecord::setRegType(quint8 v) {
    setPackedWord(static_cast<quint16>((packedWord() & ~0x0007u) | (v & 0x7u)));
}

quint8 VarRecord::DataType() const {
    return (packedWord() >> 3) & 0x7;
}

void VarRecord::setDataType(quint8 v) {
    setPackedWord(static_cast<quint16>((packedWord() & ~0x0038u) | ((v & 0x7u) << 3)));
}

quint8 VarRecord::PlcAddr() const {
    return static_cast<quint8>((packedWord() >> 6) & 0xFF);
}

// The mask 0x3FC0 covers bits 6-13, so the field straddles both bytes: station 5 becomes 0x0140,
// stored as 40 01 when the other bits are zero. Bits 14-15 survive.
void VarRecord::setPlcAddr(quint8 v) {
    setPackedWord(static_cast<quint16>((packedWord() & ~0x3FC0u) | (quint16(v) << 6)));
}

quint8 VarRecord::Decimal() const {
    return bytes[OffDecimal] & 0x0F;
}

void VarRecord::setDecimal(quint8 v) {
    bytes[OffDecimal] = static_cast<quint8>((bytes[OffDecimal] & ~0x0Fu) | (v & 0x0Fu));
}

quint8 VarRecord::Ali32Bit() const {
    return (bytes[OffDecimal] >> 4) & 0x1;
}

// Clears bit 4 alone, so the decimals below it and the three bits above it stay.
void VarRecord::setAli32Bit(quint8 v) {
    bytes[OffDecimal] = static_cast<quint8>((bytes[OffDecimal] & ~0x10u) | ((v & 0x1u) << 4));
}

static QByteArray readText(const std::array<quint8, VarRecord::Size>& b, int off, int size) {
    return gbk::readField(reinterpret_cast<const char*>(b.data()) + off, size);
}

// The field's size goes along with its offset because neighbouring fields follow without a gap.
static void writeText(std::array<quint8, VarRecord::Size>& b, int off, int size,
                      const QByteArray& text) {
    gbk::writeField(reinterpret_cast<char*>(b.data()) + off, size, text);
}

QByteArray VarRecord::VarName() const {
    return readText(bytes, OffVarName, SizeVarName);
}
void VarRecord::setVarName(const QByteArray& t) {
    writeText(bytes, OffVarName, SizeVarName, t);
}
QByteArray VarRecord::Unit() const {
    return readText(bytes, OffUnit, SizeUnit);
}
void VarRecord::setUnit(const QByteArray& t) {
    writeText(bytes, OffUnit, SizeUnit, t);
}
QByteArray VarRecord::Period() const {
    return readText(bytes, OffPeriod, SizePeriod);
}
void VarRecord::setPeriod(const QByteArray& t) {
    writeText(bytes, OffPeriod, SizePeriod, t);
}

QString VarRecord::varNameText() const {
    return gbk::decode(VarName());
}
QString VarRecord::unitText() const {
    return gbk::decode(Unit());
}
QString VarRecord::periodText() const {
    return gbk::decode(Period());
}

// The explicit size matters: the record may contain zero bytes, which would end a plain C string
// early.
QByteArray VarRecord::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), Size);
}

// The length is not checked, so the caller must guarantee 58 readable bytes at data.
VarRecord VarRecord::fromBytes(const char* data) {
    VarRecord r;
    std::memcpy(r.bytes.data(), data, Size);
    return r;
}
