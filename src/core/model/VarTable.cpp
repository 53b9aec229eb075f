#include "model/VarTable.h"

void VarTable::removeAt(int k) {
    if (k < 0 || k >= VarCount) {
        return;
    }
    --VarCount;
    for (int i = k; i < VarCount; ++i) {
        records[static_cast<size_t>(i)] = records[static_cast<size_t>(i) + 1];
    }
}

int VarTable::findName(const QByteArray& gbkName, int skip) const {
    for (int i = 0; i < VarCount && i < Slots; ++i) {
        if (i != skip && records[static_cast<size_t>(i)].VarName() == gbkName) {
            return i;
        }
    }
    return -1;
}
