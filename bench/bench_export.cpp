// Time to export a full table of 1000 variables: building the sheet's texts and
// writing the .xlsx file. Prints the best and the median of several runs.

#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "model/VarTable.h"
#include "text/GbkText.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// Fills every slot of a VarTable, then times the whole path from table to finished file several
// times over. The table is built once, outside the timed part, while VarSheetRows runs as an
// argument of WriteXlsxSheet and so counts in each sample. The first failed write ends the program
// with code 1 and no figures.
int main() {
    auto table = std::make_unique<VarTable>();
    for (int i = 0; i < VarTable::Slots; ++i) {
        VarRecord& r = (*table)[i];
        r.setVarName("VAR" + QByteArray::number(i));
        r.setUnit(gbk::encode(QStringLiteral("米/秒")));
        // Cycles through 1 to 60: slot 59 gets "60" and slot 60 starts again at "1".
        r.setPeriod(QByteArray::number(i % 60 + 1));
        r.setRegType(3);
        r.setDataType(quint8(1 + i % 5));
        r.setDecimal(quint8(i % 3));
        r.setAccess(quint8(i % 2));
        r.setSafe(quint8(i % 2));
        r.setStore(quint8((i + 1) % 2));
    }
    table->VarCount = VarTable::Slots;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("bench.xlsx"));

    constexpr int Runs = 7;
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const XlsxWriteResult result = WriteXlsxSheet(path, VarSheetRows(*table));
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
    }
    // Sorting puts the fastest run first and makes ms[3] the median of the 7; an even Runs would
    // give the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("export of %d variables: best %.1f ms, median %.1f ms (%d runs)\n", VarTable::Slots,
                ms.front(), ms[Runs / 2], Runs);
    return 0;
}
