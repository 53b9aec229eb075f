#include "model/VarTable.h"

#include <cstring>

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
    // Compared in place: an import checks every new name against every used
    // slot, so this runs up to half a million times and must not allocate.
    const qsizetype length = gbkName.size();
    if (length > VarRecord::SizeVarName || gbkName.contains('\0')) {
        return -1; // no field holds such a name
    }
    for (int i = 0; i < VarCount && i < Slots; ++i) {
        const char* field =
            reinterpret_cast<const char*>(records[static_cast<size_t>(i)].bytes.data()) +
            VarRecord::OffVarName;
        // Equal when the field holds the same bytes followed by its terminator
        // (or fills the whole field, as a project file may have it).
        if (i != skip && (length == VarRecord::SizeVarName || field[length] == 0) &&
            std::memcmp(field, gbkName.constData(), static_cast<size_t>(length)) == 0) {
            return i;
        }
    }
    return -1;
}
