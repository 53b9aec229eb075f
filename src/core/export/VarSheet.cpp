#include "export/VarSheet.h"

QStringList VarSheetHeadings() {
    return {
        QStringLiteral("变量名称"),   QStringLiteral("变量单位"),     QStringLiteral("数据类型"),
        QStringLiteral("读写类型"),   QStringLiteral("启用安全配置"), QStringLiteral("存储方式"),
        QStringLiteral("采集周期"),   QStringLiteral("波动上限"),     QStringLiteral("波动下限"),
        QStringLiteral("条件表达式"),
    };
}

QString VarSheetTypeName(const VarRecord& record) {
    // A bit is a switch whatever its stored decimals say: a file may carry the
    // index its hidden decimals list held.
    if (record.DataType() == 0) {
        return QStringLiteral("bool");
    }
    // The platform knows a scaled value only as a float, so decimals win over
    // the stored integer type.
    if (record.Decimal() != 0) {
        return QStringLiteral("float32");
    }
    switch (record.DataType()) {
    case 1:
        return QStringLiteral("int16");
    case 2:
        return QStringLiteral("uint16");
    case 3:
        return QStringLiteral("int32");
    case 4:
        return QStringLiteral("uint32");
    default:
        return {};
    }
}

QStringList VarSheetRow(const VarRecord& record) {
    const bool stored = record.Store() != 0;
    return {
        record.varNameText(),
        record.unitText(),
        VarSheetTypeName(record),
        record.Access() != 0 ? QStringLiteral("可读可写") : QStringLiteral("只读"),
        record.Safe() != 0 ? QStringLiteral("启用") : QStringLiteral("不启用"),
        stored ? QStringLiteral("存储") : QStringLiteral("不存储"),
        // A period means nothing to the platform for a value it does not store.
        stored ? record.periodText() + QStringLiteral("分钟") : QString(),
        QString(),
        QString(),
        QString(),
    };
}

QList<QStringList> VarSheetRows(const VarTable& table) {
    // A project file may claim more variables than the table has slots; only
    // the slots that exist are exported.
    const int count = qMin(int(table.VarCount), VarTable::Slots);
    QList<QStringList> rows;
    rows.reserve(count + 1);
    rows.append(VarSheetHeadings());
    for (int i = 0; i < count; ++i) {
        rows.append(VarSheetRow(table[i]));
    }
    return rows;
}
