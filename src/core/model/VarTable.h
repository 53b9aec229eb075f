#pragma once
// The variable table and the two values through which the main window and the
// variable dialogs hand a slot to each other. Plain data held by the project
// document (project/Project.h).

#include "model/VarRecord.h"

#include <QtGlobal>
#include <array>

struct VarTable {
    static constexpr int Slots = 1000;
    // Through the list commands the user fills at most this many records.
    static constexpr int MaxEditable = 128;

    std::array<VarRecord, Slots> records{};
    quint16 VarCount = 0;
    qint16 CurrentVarIndex = 0;
    quint8 VarDialogConfirmed = 0;

    VarRecord& operator[](int i) { return records[static_cast<size_t>(i)]; }
    const VarRecord& operator[](int i) const { return records[static_cast<size_t>(i)]; }

    // Removes slot k: later records move down by one, the slot that was last
    // keeps its stale copy (the next add overwrites it).
    void removeAt(int k);

    // Index of the first used slot whose name equals the bytes (case counts),
    // skipping slot `skip`; -1 when none.
    int findName(const QByteArray& gbkName, int skip = -1) const;
};
