// Identity ledger benchmark.
//
//  1. PostgreSQL: 16 clients (threads, a connection each) claim and record an
//     outcome until no identity is free, on a server started here with fsync on.
//     Target >= 1,000 claims/s.
//  2. SQLite: 4 processes on one ledger file do the same. Target >= 200 claims/s.
//     Both count the identities handed out twice: must be 0.
//  3. A line: 4 stations (dtuconfig-cli processes) x 4 simulated units on one
//     SQLite ledger against one unit alone. Target <= 1.3 x.
//
// Usage: bench_ledger [--identities N] [--dir FOLDER]
//        (DTUSIM and DTUCONFIG_CLI name the programs for the line; FOLDER is
//        where the SQLite file goes: a real disk, not tmpfs, to count its syncs)

#include "PgServer.h"
#include "ledger/Ledger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

tablesheet::Sheet identities(int n) {
    tablesheet::Sheet sheet;
    sheet.append({1, {QStringLiteral("DeviceIDZTY"), QStringLiteral("PswZTY")}});
    for (int i = 0; i < n; ++i) {
        sheet.append({i + 2,
                      {QStringLiteral("B-%1").arg(i, 6, 10, QLatin1Char('0')),
                       QStringLiteral("pw-%1").arg(i)}});
    }
    return sheet;
}

bool importList(const ledger::Address& a, int n) {
    QString error;
    auto l = ledger::Ledger::open(a, ledger::Ledger::Open::Create, &error);
    if (!l) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const ledger::ImportResult r = l->importSheet(identities(n));
    if (!r.ok) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(r.error));
    }
    return r.ok;
}

// Claims and records "done" until nothing is free; the keys it got.
QStringList drain(const ledger::Address& a, QString* error) {
    QStringList keys;
    auto l = ledger::Ledger::open(a, ledger::Ledger::Open::Existing, error);
    if (!l) {
        return keys;
    }
    ledger::Outcome ok;
    ok.ok = true;
    ok.message = QStringLiteral("下载成功！");
    for (;;) {
        const auto c = l->claim(QStringLiteral("bench"), QStringLiteral("/dev/null"),
                                QStringLiteral("+MINFO: bench"), error);
        if (!c) {
            break;
        }
        keys << c->identity.key;
        if (!l->finish(*c, ok, error)) {
            break;
        }
    }
    return keys;
}

int duplicates(const QStringList& keys) {
    QSet<QString> seen;
    int twice = 0;
    for (const QString& k : keys) {
        if (seen.contains(k)) {
            ++twice;
        }
        seen.insert(k);
    }
    return twice;
}

void benchPostgres(int n) {
    PgServer pg;
    pg.durable = true;
    if (const QString why = pg.start(); !why.isEmpty()) {
        std::printf("postgresql: server did not start: %s\n", qPrintable(why));
        return;
    }
    qputenv("PGPASSWORD", pg.password.toUtf8());
    ledger::Address a;
    QString error;
    ledger::parseAddress(pg.url(), a, &error);
    if (!importList(a, n)) {
        return;
    }
    constexpr int Clients = 16;
    QMutex lock;
    QStringList all;
    QStringList errors;
    std::vector<std::unique_ptr<QThread>> threads;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Clients; ++i) {
        threads.emplace_back(QThread::create([&] {
            QString e;
            const QStringList keys = drain(a, &e);
            const QMutexLocker l(&lock);
            all += keys;
            if (!e.isEmpty()) {
                errors << e;
            }
        }));
        threads.back()->start();
    }
    for (auto& th : threads) {
        th->wait();
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("postgresql, %d clients: %lld claims in %.2f s = %.0f claims/s (claim + outcome, "
                "fsync on), duplicates %d, errors %lld%s\n",
                Clients, qlonglong(all.size()), s, double(all.size()) / s, duplicates(all),
                qlonglong(errors.size()),
                errors.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + errors.first()));
}

void benchSqlite(const QString& folder, int n) {
    const QString file = QDir(folder).filePath(QStringLiteral("bench.ledger"));
    ledger::Address a;
    a.path = file;
    if (!importList(a, n)) {
        return;
    }
    constexpr int Processes = 4;
    std::vector<std::unique_ptr<QProcess>> workers;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Processes; ++i) {
        workers.push_back(std::make_unique<QProcess>());
        workers.back()->start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--sqlite-worker"), file});
    }
    QStringList all;
    for (auto& w : workers) {
        w->waitForFinished(-1);
        all += QString::fromUtf8(w->readAllStandardOutput())
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QByteArray e = w->readAllStandardError();
        if (!e.isEmpty()) {
            std::printf("worker: %s", e.constData());
        }
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("sqlite, %d processes: %lld claims in %.2f s = %.0f claims/s (claim + outcome, "
                "WAL, synchronous=FULL, in %s), duplicates %d\n",
                Processes, qlonglong(all.size()), s, double(all.size()) / s, qPrintable(folder),
                duplicates(all));
}

// Wall time of `stations` dtuconfig-cli downloads at once, `units` simulated units each.
double line(const QString& folder, int stations, int units) {
    const QString cliPath = qEnvironmentVariable("DTUCONFIG_CLI");
    const QString simPath = qEnvironmentVariable("DTUSIM");
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("line-XXXXXX")));
    const QString ledgerFile = dir.filePath(QStringLiteral("line.ledger"));
    ledger::Address a;
    a.path = ledgerFile;
    if (!importList(a, stations * units)) {
        return -1;
    }
    // A 组态云 project of 16 variables, packed from JSON by the program itself.
    QString json = QStringLiteral("{\"Protocol\": 2, \"ZtyBlock\": {\"AddrZTY\": \"cloud.lan\", "
                                  "\"PortZTY\": \"8080\"}, \"Variables\": [");
    for (int i = 0; i < 16; ++i) {
        json += QStringLiteral("%1{\"PlcAddr\": 1, \"RegType\": 3, \"DataType\": 1, \"Addr\": %2, "
                               "\"VarName\": \"V%2\"}")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i);
    }
    json += QStringLiteral("]}");
    QFile f(dir.filePath(QStringLiteral("p.json")));
    f.open(QIODevice::WriteOnly);
    f.write(json.toUtf8());
    f.close();
    const QString project = dir.filePath(QStringLiteral("p.rorizo2"));
    if (QProcess::execute(cliPath, {QStringLiteral("pack"), f.fileName(), project}) != 0) {
        std::printf("line: pack failed\n");
        return -1;
    }
    std::vector<std::unique_ptr<QProcess>> sims;
    std::vector<QStringList> args(stations);
    for (int s = 0; s < stations; ++s) {
        args[s] = {QStringLiteral("download"),  project,
                   QStringLiteral("--ledger"),  ledgerFile,
                   QStringLiteral("--station"), QStringLiteral("S%1").arg(s)};
        for (int u = 0; u < units; ++u) {
            sims.push_back(std::make_unique<QProcess>());
            sims.back()->start(simPath, {QStringLiteral("--config-mode"), QStringLiteral("--baud"),
                                         QStringLiteral("9600")});
            sims.back()->waitForReadyRead(5000);
            args[s] << QStringLiteral("--port")
                    << QString::fromLocal8Bit(sims.back()->readLine()).trimmed();
        }
    }
    std::vector<std::unique_ptr<QProcess>> runs;
    QElapsedTimer t;
    t.start();
    for (int s = 0; s < stations; ++s) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(cliPath, args[s]);
    }
    bool ok = true;
    for (auto& r : runs) {
        r->waitForFinished(-1);
        ok = ok && r->exitCode() == 0;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    for (auto& sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    if (!ok) {
        std::printf("line: a download failed\n");
    }
    return s;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--sqlite-worker")) {
        ledger::Address a;
        a.path = args[2];
        QString error;
        const QStringList keys = drain(a, &error);
        std::fputs(qPrintable(keys.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
        }
        return 0;
    }
    int n = 2000;
    QString folder;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--identities")) {
            n = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--dir")) {
            folder = args[i + 1];
        }
    }
    QTemporaryDir tmp(folder.isEmpty()
                          ? QDir::currentPath() + QStringLiteral("/bench-ledger-XXXXXX")
                          : QDir(folder).filePath(QStringLiteral("bench-ledger-XXXXXX")));
    benchPostgres(n);
    benchSqlite(tmp.path(), n);
    if (qEnvironmentVariable("DTUSIM").isEmpty() ||
        qEnvironmentVariable("DTUCONFIG_CLI").isEmpty()) {
        std::printf("line: set DTUSIM and DTUCONFIG_CLI to measure it\n");
        return 0;
    }
    const double one = line(tmp.path(), 1, 1);
    const double many = line(tmp.path(), 4, 4);
    std::printf("line: one unit alone %.2f s, 4 stations x 4 units %.2f s = %.2f x\n", one, many,
                many / one);
    return 0;
}
