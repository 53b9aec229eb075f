#pragma once
// One variable: 58 raw bytes, the same bytes that a project file carries.
// Fields are reached through explicit offsets, shifts and masks so the layout
// never depends on the compiler. Reserved bits are never set, cleared or read.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>

class VarRecord {
public:
    static constexpr int Size = 58;
    static constexpr int OffAddr = 0;
    static constexpr int OffPacked = 2;  // RegType 0-2, DataType 3-5, PlcAddr 6-13
    static constexpr int OffDecimal = 4; // Decimal 0-3, Ali32Bit 4
    static constexpr int OffVarName = 5;
    static constexpr int SizeVarName = 20;
    static constexpr int OffAccess = 25;
    static constexpr int OffSafe = 26;
    static constexpr int OffStore = 27;
    static constexpr int OffUnit = 28;
    static constexpr int SizeUnit = 20;
    static constexpr int OffPeriod = 48;
    static constexpr int SizePeriod = 10;

    std::array<quint8, Size> bytes{};

    quint16 Addr() const;
    void setAddr(quint16 v);
    quint8 RegType() const;
    void setRegType(quint8 v);
    quint8 DataType() const;
    void setDataType(quint8 v);
    quint8 PlcAddr() const;
    void setPlcAddr(quint8 v);
    quint8 Decimal() const;
    void setDecimal(quint8 v);
    quint8 Ali32Bit() const;
    void setAli32Bit(quint8 v);
    quint8 Access() const { return bytes[OffAccess]; }
    void setAccess(quint8 v) { bytes[OffAccess] = v; }
    quint8 Safe() const { return bytes[OffSafe]; }
    void setSafe(quint8 v) { bytes[OffSafe] = v; }
    quint8 Store() const { return bytes[OffStore]; }
    void setStore(quint8 v) { bytes[OffStore] = v; }

    // Texts as GBK bytes up to the terminator.
    QByteArray VarName() const;
    void setVarName(const QByteArray& gbkBytes);
    QByteArray Unit() const;
    void setUnit(const QByteArray& gbkBytes);
    QByteArray Period() const;
    void setPeriod(const QByteArray& gbkBytes);

    // The texts decoded for display.
    QString varNameText() const;
    QString unitText() const;
    QString periodText() const;

    QByteArray toByteArray() const;
    static VarRecord fromBytes(const char* data); // exactly Size bytes

    bool operator==(const VarRecord&) const = default;

private:
    quint16 packedWord() const;
    void setPackedWord(quint16 w);
};
