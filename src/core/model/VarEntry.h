#pragma once
// What a variable dialog holds when OK is pressed, and the rules that turn it
// into a record: the checks in their order, with the texts the user is shown,
// and the writing of only the fields' own bits.

#include "model/VarTable.h"

#include <QString>
#include <optional>

struct VarEntry {
    QString addrText;    // the register address as typed
    QString plcAddrText; // the station address as typed
    QString name;
    QString unit;
    QString period;
    // Chosen list indices; -1 where a list shows no item (a value from a
    // project file that no item stands for): that field then stays as stored.
    int regType = 0;
    int dataType = 0;
    int decimal = 0;
    int ali32Bit = 0;
    int access = 0;
    int safe = 0;
    int store = 0;
    // The edit dialog shows a slot's texts decoded from its bytes. With this set,
    // a name, unit or period that still reads exactly as the slot's bytes decode
    // keeps those bytes, so bytes that are not valid GBK (a damaged or foreign
    // file) survive an OK that did not touch them.
    bool keepUnchangedTexts = false;
};

// The entry a refusal is about, so that the dialog can put the cursor there.
enum class VarEntryField { None, Addr, PlcAddr, Name, Unit, Period };

struct VarEntryRefusal {
    QString text;
    QString caption;
    VarEntryField field = VarEntryField::None;
    QString details = QString(); // said under the text (the range a number must keep to)
};

namespace varentry {
// The numbers both ways in (the dialogs and the table import) take: the width
// of the record's fields, so that nothing is stored as its low bits only.
inline constexpr qint64 PlcAddrMin = 0;
inline constexpr qint64 PlcAddrMax = 255;
inline constexpr qint64 AddrMin = 0;
inline constexpr qint64 AddrMax = 65535;

extern const QString AddrRangeText;    // "变量地址超过范围，请修改！"
extern const QString AddrCaption;      // "变量地址错误！"
extern const QString AddrRangeDetails; // "变量地址的范围是 0 到 65535。"
extern const QString PlcAddrRangeText; // "站地址超出范围（0 到 255），请修改！"
extern const QString PlcAddrCaption;   // "站地址错误！"
extern const QString NotIntegerText;   // "%1“%2”不是整数，请修改！"
extern const QString NumberEmptyText;  // "%1不允许为空，请修改！"
extern const QString NameEmptyText;    // "变量名称不允许为空，请修改！"
extern const QString NameExistsText;   // "变量名称已经存在，请修改！"
extern const QString NameCaption;      // "变量名称错误！"
extern const QString NotGbkText;       // "%1含有无法保存的字符，请修改！"
extern const QString UnitCaption;      // "变量单位错误！"
extern const QString PeriodCaption;    // "采集周期错误！"
} // namespace varentry

// Checks the entry in the order the user meets the refusals (address, name
// empty, name taken by another used slot than skipSlot, station address) and,
// when all pass, writes slot `slot`. Returns the refusal, or nothing when the
// slot was written. A bit variable is written with no decimals.
std::optional<VarEntryRefusal> ApplyVarEntry(VarTable& table, int slot, int skipSlot,
                                             const VarEntry& entry);
