#include "model/VarEntry.h"

#include "model/IntConvert.h"
#include "text/GbkText.h"

#include <QRegularExpression>

namespace varentry {
const QString AddrRangeText = QStringLiteral("变量地址超过范围，请修改！");
const QString AddrCaption = QStringLiteral("变量地址错误！");
const QString AddrRangeDetails =
    QStringLiteral("变量地址的范围是 %1 到 %2。").arg(AddrMin).arg(AddrMax);
const QString PlcAddrRangeText =
    QStringLiteral("站地址超出范围（%1 到 %2），请修改！").arg(PlcAddrMin).arg(PlcAddrMax);
const QString PlcAddrCaption = QStringLiteral("站地址错误！");
const QString NotIntegerText = QStringLiteral("%1“%2”不是整数，请修改！");
const QString NumberEmptyText = QStringLiteral("%1不允许为空，请修改！");
const QString NameEmptyText = QStringLiteral("变量名称不允许为空，请修改！");
const QString NameExistsText = QStringLiteral("变量名称已经存在，请修改！");
const QString NameCaption = QStringLiteral("变量名称错误！");
const QString NotGbkText = QStringLiteral("%1含有无法保存的字符，请修改！");
const QString UnitCaption = QStringLiteral("变量单位错误！");
const QString PeriodCaption = QStringLiteral("采集周期错误！");
} // namespace varentry

using namespace varentry;

namespace {

// What OK does with one text field: keep its bytes untouched (the entry asks for
// it and the text still reads exactly as the stored bytes decode), or write the
// text in GBK. Nothing when a character of a changed text has no GBK form.
struct TextWrite {
    bool keep = false;
    QByteArray bytes;
};

std::optional<TextWrite> textWrite(const QString& text, const QByteArray& stored, bool keep) {
    if (keep && text == gbk::decode(stored)) {
        return TextWrite{true, stored};
    }
    bool ok = false;
    QByteArray bytes = gbk::encode(text, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return TextWrite{false, bytes};
}

// Whether a text the conversion refused is still written as an integer, one
// too large for 32 bits: that is a number out of range, not a typing error.
bool writtenAsInteger(const QString& text) {
    static const QRegularExpression integer(
        QStringLiteral("^ *[+-]?([0-9]+|(\\$|0[xX]|[xX])[0-9A-Fa-f]+)$"));
    return integer.match(text).hasMatch();
}

// A number typed into one of the two integer edits: refused with the field's
// own words when it is empty, not an integer, or outside lo..hi.
std::optional<VarEntryRefusal> numberRefusal(const QString& text, std::optional<qint32> value,
                                             qint64 lo, qint64 hi, VarEntryField field) {
    const bool station = field == VarEntryField::PlcAddr;
    const QString label = station ? QStringLiteral("站地址") : QStringLiteral("变量地址");
    const QString caption = station ? PlcAddrCaption : AddrCaption;
    if (!value && !writtenAsInteger(text)) {
        const QString message =
            text.isEmpty() ? NumberEmptyText.arg(label) : NotIntegerText.arg(label, text);
        return VarEntryRefusal{message, caption, field};
    }
    if (!value || *value < lo || *value > hi) {
        // The station's text names its range itself; the address's keeps its
        // words and names the range under them.
        return station ? VarEntryRefusal{PlcAddrRangeText, caption, field}
                       : VarEntryRefusal{AddrRangeText, caption, field, AddrRangeDetails};
    }
    return std::nullopt;
}

} // namespace

std::optional<VarEntryRefusal> ApplyVarEntry(VarTable& table, int slot, int skipSlot,
                                             const VarEntry& e) {
    // The address: an integer from 0 to 65535. A number outside would be
    // stored as its low 16 bits, another register than the one typed.
    const std::optional<qint32> addr = intconv::StrToInt(e.addrText);
    if (auto refusal = numberRefusal(e.addrText, addr, AddrMin, AddrMax, VarEntryField::Addr)) {
        return refusal;
    }
    // The name: not empty, and no other used slot has the same bytes.
    if (e.name.isEmpty()) {
        return VarEntryRefusal{NameEmptyText, NameCaption, VarEntryField::Name};
    }
    const bool inTable = slot >= 0 && slot < VarTable::Slots;
    const VarRecord stored = inTable ? table[slot] : VarRecord{};
    const bool keep = e.keepUnchangedTexts && inTable;
    const std::optional<TextWrite> name = textWrite(e.name, stored.VarName(), keep);
    if (!name) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("变量名称")), NameCaption,
                               VarEntryField::Name};
    }
    if (table.findName(name->bytes, skipSlot) >= 0) {
        return VarEntryRefusal{NameExistsText, NameCaption, VarEntryField::Name};
    }
    // The station address: 0 to 255 (0, the initial text, included), for the
    // same reason as the address.
    const std::optional<qint32> plcAddr = intconv::StrToInt(e.plcAddrText);
    if (auto refusal =
            numberRefusal(e.plcAddrText, plcAddr, PlcAddrMin, PlcAddrMax, VarEntryField::PlcAddr)) {
        return refusal;
    }
    if (!inTable) {
        // The list commands never hand over such a slot; write nothing.
        return VarEntryRefusal{QStringLiteral("没有可写入的变量位置。"), NameCaption};
    }
    const std::optional<TextWrite> unit = textWrite(e.unit, stored.Unit(), keep);
    if (!unit) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("变量单位")), UnitCaption,
                               VarEntryField::Unit};
    }
    const std::optional<TextWrite> period = textWrite(e.period, stored.Period(), keep);
    if (!period) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("采集周期")), PeriodCaption,
                               VarEntryField::Period};
    }

    // Only the fields' own bits are written: the setters keep the reserved
    // bits, and each index goes in with the width of its field. A list with no
    // chosen item leaves its field as stored, so confirming an unchanged record
    // never changes what it holds.
    VarRecord& r = table[slot];
    const auto index = [](int chosen, quint8 kept, unsigned mask) {
        return chosen < 0 ? kept : static_cast<quint8>(unsigned(chosen) & mask);
    };
    const auto flag = [](int chosen, quint8 kept) {
        return chosen < 0 ? kept : quint8(chosen != 0 ? 1 : 0);
    };
    r.setPlcAddr(static_cast<quint8>(*plcAddr & 0xFF));
    r.setRegType(index(e.regType, r.RegType(), 0x7));
    r.setDataType(index(e.dataType, r.DataType(), 0x7));
    r.setAddr(static_cast<quint16>(*addr & 0xFFFF));
    // A bit variable has no decimals: the dialog hides the list for it, and
    // whatever index the hidden list still held must not make a switch a
    // scaled value downstream.
    r.setDecimal(r.DataType() == 0 ? quint8(0) : index(e.decimal, r.Decimal(), 0xF));
    r.setAli32Bit(index(e.ali32Bit, r.Ali32Bit(), 0x1));
    if (!name->keep) {
        r.setVarName(name->bytes);
    }
    r.setAccess(flag(e.access, r.Access()));
    r.setSafe(flag(e.safe, r.Safe()));
    r.setStore(flag(e.store, r.Store()));
    if (!unit->keep) {
        r.setUnit(unit->bytes);
    }
    if (!period->keep) {
        r.setPeriod(period->bytes);
    }
    return std::nullopt;
}
