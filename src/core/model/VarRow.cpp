/*
 * Turns one variable record into the display texts of a table row. Every branch appends exactly
 * one cell, so a row always has eleven in a fixed order, and a value that does not apply becomes
 * "NULL" or an empty text instead of shifting the later columns.
 */
#include "model/VarRow.h"

namespace {

QString dataTypeText(int dataType) {
    switch (dataType) {
    case 0:
        return QStringLiteral("位变量");
    case 1:
        return QStringLiteral("有符号16位");
    case 2:
        return QStringLiteral("无符号16位");
    case 3:
        return QStringLiteral("有符号32位");
    case 4:
        return QStringLiteral("无符号32位");
    case 5:
        return QStringLiteral("10进制浮点数");
    default:
        // The three-bit field can also hold 6 and 7, which show as a blank cell.
        return QString();
    }
}

// Type 3 with address 100 gives "4X(D)100"; types 4-7 have no prefix and give an empty text, which
// also keeps the array index in bounds.
QString addressText(int regType, quint16 addr) {
    static const char* const prefixes[] = {"0X(M)", "1X(M)", "3X(D)", "4X(D)"};
    if (regType < 0 || regType > 3) {
        return QString();
    }
    return QLatin1String(prefixes[regType]) + QString::number(addr);
}

} // namespace

QStringList FillVarRow(const VarRecord& r) {
    QStringList row;
    row << QString::number(r.PlcAddr());
    row << dataTypeText(r.DataType());
    row << addressText(r.RegType(), r.Addr());
    row << QString::number(r.Decimal());
    // Types 0-2 fit in one 16-bit register, so they have no word order to show.
    if (r.DataType() < 3) {
        row << QStringLiteral("NULL");
    } else {
        row << (r.Ali32Bit() == 1 ? QStringLiteral("低位前高位后")
                                  : QStringLiteral("高位前低位后"));
    }
    row << r.varNameText();
    row << r.unitText();
    row << (r.Access() ? QStringLiteral("读写") : QStringLiteral("只读"));
    row << (r.Safe() ? QStringLiteral("启用") : QStringLiteral("不启用"));
    row << (r.Store() ? QStringLiteral("存储") : QStringLiteral("不存储"));
    row << (r.Store() ? r.periodText() + QStringLiteral("分钟") : QString());
    return row;
}
