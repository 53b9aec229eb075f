// Time to import a table of 1000 variables from .xlsx and from .csv: reading
// the file, parsing the sheet and checking every row as the dialog's OK does.
// Prints the best and the median of several runs; the aim is 50 ms or less.

#include "model/VarTable.h"
#include "project/TableFile.h"
#include "project/TableSheet.h"
#include "text/GbkText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Fills every slot with values that vary by index, so the rows differ in register, type, flags and
// text. The rows must be ones the import accepts, because measure gives up on a table with a
// rejected or lost row.
std::unique_ptr<VarTable> fullTable() {
    auto table = std::make_unique<VarTable>();
    for (int i = 0; i < VarTable::Slots; ++i) {
        VarRecord& r = (*table)[i];
        const int reg = i % 4;
        // Registers 0 and 1 get type 0; registers 2 and 3 run through types 1 to 5. For i = 7:
        // register 3, type 3, 2 decimals, 32-bit flag 1, period 8.
        const int type = reg < 2 ? 0 : 1 + i % 5;
        // Stays within 1 to 255, which fits the quint8: i = 254 gives 255 and i = 255 starts again
        // at 1.
        r.setPlcAddr(quint8(1 + i % 255));
        r.setRegType(quint8(reg));
        r.setDataType(quint8(type));
        r.setAddr(quint16(i));
        r.setDecimal(quint8(type == 0 ? 0 : i % 5));
        r.setAli32Bit(quint8(type < 3 ? 0 : i % 2));
        r.setVarName("VAR" + QByteArray::number(i));
        r.setUnit(gbk::encode(QStringLiteral("米/秒")));
        r.setPeriod(QByteArray::number(i % 60 + 1));
        r.setAccess(quint8(i % 2));
        r.setSafe(quint8(i % 2));
        r.setStore(quint8((i + 1) % 2));
    }
    table->VarCount = VarTable::Slots;
    return table;
}

// CPU time of this process: on a busy machine it says more than the wall clock.
double cpuMs() {
    timespec ts{};
    // The clock counts all threads of the process from its start, so only the difference of two
    // readings means anything.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Times the whole import again and again in one process. The first run that fails ends it with
// false and prints no figures.
bool measure(const char* label, const QString& path) {
    constexpr int Runs = 15;
    std::vector<double> wall, cpu, reading;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double start = cpuMs();
        const tablecsv::ReadResult read = tablefile::read(path);
        const double afterRead = cpuMs();
        const tablesheet::ImportResult imported =
            tablesheet::importSheet(read.sheet, nullptr, VarTable::Slots);
        // Both clocks are read before the result is checked, so the checks are not timed.
        cpu.push_back(cpuMs() - start);
        // CPU time too, not wall time: the part of the run's figure spent in the read.
        reading.push_back(afterRead - start);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!read.ok || !imported.ok() || imported.records.size() != VarTable::Slots) {
            std::fprintf(stderr, "%s: import failed: %s%s\n", label, qPrintable(read.error),
                         qPrintable(imported.report(3)));
            return false;
        }
    }
    // Once sorted, the front is the best run and index 7 of the 15 is the exact median.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(reading.begin(), reading.end());
    std::printf("import 1000 rows from %-5s wall best %.1f ms, median %.1f ms; CPU best %.1f ms, "
                "median %.1f ms (reading the file %.1f ms) - target <= 50 ms\n",
                label, wall.front(), wall[wall.size() / 2], cpu.front(), cpu[cpu.size() / 2],
                reading[reading.size() / 2]);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const auto table = fullTable();
    const QString xlsx = dir.filePath(QStringLiteral("bench.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("bench.csv"));
    for (const QString& path : {xlsx, csv}) {
        const tablefile::WriteResult w = tablefile::write(path, *table);
        if (!w.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(w.error));
            return 1;
        }
    }
    // A failed .xlsx import skips the .csv one. The exit code tells only whether the imports
    // worked; a missed target still gives 0.
    const bool ok = measure(".xlsx", xlsx) && measure(".csv", csv);
    return ok ? 0 : 1;
}
