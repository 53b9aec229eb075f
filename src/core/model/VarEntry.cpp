#include "model/VarEntry.h"

#include "model/IntConvert.h"
#include "text/GbkText.h"

namespace varentry {
const QString AddrRangeText = QStringLiteral("变量地址超过范围，请修改！");
const QString AddrCaption = QStringLiteral("变量地址错误！");
const QString NameEmptyText = QStringLiteral("变量名称不允许为空，请修改！");
const QString NameExistsText = QStringLiteral("变量名称已经存在，请修改！");
const QString NameCaption = QStringLiteral("变量名称错误！");
const QString ConversionCaption = QStringLiteral("DTU Config");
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

} // namespace

std::optional<VarEntryRefusal> ApplyVarEntry(VarTable& table, int slot, int skipSlot,
                                             const VarEntry& e) {
    // The address: an integer, at most 65535 (a negative one passes and its
    // low 16 bits are stored).
    const std::optional<qint32> addr = intconv::StrToInt(e.addrText);
    if (!addr) {
        return VarEntryRefusal{intconv::notAnIntegerMessage(e.addrText), ConversionCaption};
    }
    if (*addr > 65535) {
        return VarEntryRefusal{AddrRangeText, AddrCaption};
    }
    // The name: not empty, and no other used slot has the same bytes.
    if (e.name.isEmpty()) {
        return VarEntryRefusal{NameEmptyText, NameCaption};
    }
    const bool inTable = slot >= 0 && slot < VarTable::Slots;
    const VarRecord stored = inTable ? table[slot] : VarRecord{};
    const bool keep = e.keepUnchangedTexts && inTable;
    const std::optional<TextWrite> name = textWrite(e.name, stored.VarName(), keep);
    if (!name) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("变量名称")), NameCaption};
    }
    if (table.findName(name->bytes, skipSlot) >= 0) {
        return VarEntryRefusal{NameExistsText, NameCaption};
    }
    // The station address: any integer; its low 8 bits are stored.
    const std::optional<qint32> plcAddr = intconv::StrToInt(e.plcAddrText);
    if (!plcAddr) {
        return VarEntryRefusal{intconv::notAnIntegerMessage(e.plcAddrText), ConversionCaption};
    }
    if (!inTable) {
        // The list commands never hand over such a slot; write nothing.
        return VarEntryRefusal{QStringLiteral("没有可写入的变量位置。"), NameCaption};
    }
    const std::optional<TextWrite> unit = textWrite(e.unit, stored.Unit(), keep);
    if (!unit) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("变量单位")), UnitCaption};
    }
    const std::optional<TextWrite> period = textWrite(e.period, stored.Period(), keep);
    if (!period) {
        return VarEntryRefusal{NotGbkText.arg(QStringLiteral("采集周期")), PeriodCaption};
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
    r.setDecimal(index(e.decimal, r.Decimal(), 0xF));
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
