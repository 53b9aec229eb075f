// Identity ledger benchmark.
//
//  1. PostgreSQL: 16 clients (threads, a connection each) claim and record an
//     outcome until no identity is free, on a server started here with fsync on.
//     Target >= 1,000 claims/s.
//  2. SQLite: 4 processes on one ledger file do the same. Target >= 200 claims/s.
//     Both count the identities handed out twice: must be 0.
//  3. A line: 4 stations (dtuconfig-cli processes) x 4 simulated units on one
//     SQLite ledger against one unit alone. Target <= 1.3 x.
//  4. The program's statements for each unit (the IMEI look-up, the claim, the
//     outcome by its token), values bound, run by pgbench with 16 clients on
//     the same server until every identity is drained: the program's rate
//     over pgbench's, target >= 0.9 x.
//  5. Importing 100,000 identities on each backend. Target <= 5 s.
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

// Seconds to import n identities into a new ledger, or -1.
double timedImport(const ledger::Address& a, int n) {
    const tablesheet::Sheet sheet = identities(n);
    QElapsedTimer t;
    t.start();
    QString error;
    auto l = ledger::Ledger::open(a, ledger::Ledger::Open::Create, &error);
    if (!l || !l->importSheet(sheet).ok) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// The program's statements for one unit, as pgbench runs them, with the
// values bound as the program binds them (-M prepared): the look-up of the
// unit's IMEI, the claim (the same advisory lock space, its deadline), and the
// outcome by the claim's token. The program's texts are in PostgresStore.cpp;
// these must stay the same statements.
const char* PgbenchScript =
    "\\set unit random(1, 999999999)\n"
    "SELECT seq, state, token, lock_key, holder_host, holder_pid FROM dtu_ledger_identity "
    "WHERE imei = '866' || lpad(:unit::text, 12, '0') AND state IN ('done', 'failed', "
    "'interrupted', 'claimed') ORDER BY CASE state WHEN 'done' THEN 0 ELSE 1 END, seq;\n"
    "WITH c AS (SELECT seq FROM dtu_ledger_identity WHERE state = 'free' ORDER BY seq LIMIT 1 "
    "FOR UPDATE SKIP LOCKED), k AS (SELECT nextval('dtu_ledger_claim_lock') AS lock_key), "
    "u AS (UPDATE dtu_ledger_identity i SET state = 'claimed', station = COALESCE('bench', ''), "
    "port = COALESCE('/dev/null', ''), info = COALESCE('+MINFO: bench,IMEI 866' || "
    "lpad(:unit::text, 12, '0'), ''), imei = COALESCE('866' || lpad(:unit::text, 12, '0'), ''), "
    "claimed_at = now(), finished_at = NULL, message = '', failed_command = '', "
    "last_reply = '', token = md5(random()::text), holder_host = 'pgbench', "
    "holder_pid = pg_backend_pid(), lock_key = k.lock_key, lock_file = '', "
    "deadline = now() + make_interval(secs => 450) FROM c, k WHERE i.seq = c.seq "
    "RETURNING i.seq, i.ident_key, i.fields, i.station, i.port, i.info, i.claimed_at, "
    "i.lock_key, i.token), h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, "
    "station, port, message) SELECT ident_key, 'claimed', claimed_at, station, port, info "
    "FROM u) SELECT u.seq AS seq, u.ident_key, u.fields, u.lock_key AS lock_key, "
    "u.token AS token FROM u, LATERAL pg_advisory_lock(1146312003, u.lock_key::int) \\gset\n"
    "WITH u AS (UPDATE dtu_ledger_identity SET finished_at = now(), message = "
    "COALESCE('下载成功！', ''), failed_command = COALESCE('', ''), last_reply = COALESCE('', ''), "
    "state = 'done', outcome_token = token, deadline = NULL WHERE seq = :seq AND "
    "token = :token AND state IN ('claimed', 'interrupted') RETURNING ident_key, state, "
    "finished_at, station, port, message), h AS (INSERT INTO dtu_ledger_history (ident_key, "
    "event, at, station, port, message) SELECT ident_key, state, finished_at, station, port, "
    "message FROM u) SELECT (SELECT COUNT(*) FROM u), pg_advisory_unlock(1146312003, "
    ":lock_key::int);\n";

// pgbench's rate of claim + outcome pairs with `clients` clients, or -1.
double pgbenchRate(const PgServer& pg, const QString& database, int clients, int each) {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("claim.sql")));
    if (!script.open(QIODevice::WriteOnly) || script.write(PgbenchScript) < 0) {
        return -1;
    }
    script.close();
    QProcess p;
    p.setProcessEnvironment(pg.clientEnv());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin")) +
                QStringLiteral("/pgbench"),
            {QStringLiteral("-n"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
             QStringLiteral("-p"), QString::number(pg.port), QStringLiteral("-U"), pg.user,
             QStringLiteral("-c"), QString::number(clients), QStringLiteral("-j"),
             QString::number(clients), QStringLiteral("-t"), QString::number(each),
             QStringLiteral("-M"), QStringLiteral("prepared"), QStringLiteral("-f"),
             script.fileName(), database});
    p.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(p.readAll());
    // "tps = 1234.5 (without initial connection time)"
    const qsizetype at = out.indexOf(QStringLiteral("tps = "));
    if (at < 0) {
        std::printf("pgbench: %s\n", qPrintable(out));
        return -1;
    }
    return out.mid(at + 6).section(QLatin1Char(' '), 0, 0).toDouble();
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
    static QAtomicInteger<qint64> units;
    for (;;) {
        // Each unit answers with an IMEI of its own: the claim looks it up
        // first, as for every unit on a line.
        const QString info = QStringLiteral("+MINFO: bench,IMEI 866%1")
                                 .arg(units.fetchAndAddRelaxed(1), 12, 10, QLatin1Char('0'));
        const auto c = l->claim(QStringLiteral("bench"), QStringLiteral("/dev/null"), info, error);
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
    const double rate = double(all.size()) / s;
    std::printf("postgresql, %d clients: %lld claims in %.2f s = %.0f claims/s (claim + outcome, "
                "fsync on), duplicates %d, errors %lld%s\n",
                Clients, qlonglong(all.size()), s, rate, duplicates(all), qlonglong(errors.size()),
                errors.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + errors.first()));

    // The same statements through pgbench, on a ledger of the same size.
    const QString other = pg.createDatabase(QStringLiteral("pgbench"));
    ledger::Address b;
    ledger::parseAddress(other, b, &error);
    if (!other.isEmpty() && importList(b, n)) {
        // Every identity drained, as the program's clients drain theirs.
        const double tps = pgbenchRate(pg, QStringLiteral("pgbench"), Clients, n / Clients);
        std::printf("pgbench, %d clients, the program's statements: %.0f units/s; the program "
                    "%.2f x (target >= 0.9 x)\n",
                    Clients, tps, tps > 0 ? rate / tps : 0.0);
    }

    const QString big = pg.createDatabase(QStringLiteral("import"));
    ledger::Address c;
    ledger::parseAddress(big, c, &error);
    std::printf("postgresql: importing 100000 identities took %.2f s\n", timedImport(c, 100000));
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
    ledger::Address big;
    big.path = QDir(folder).filePath(QStringLiteral("import.ledger"));
    std::printf("sqlite: importing 100000 identities took %.2f s\n", timedImport(big, 100000));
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
            // Each unit its own IMEI: the ledger knows a unit again by it.
            sims.back()->start(
                simPath, {QStringLiteral("--config-mode"), QStringLiteral("--baud"),
                          QStringLiteral("9600"), QStringLiteral("--imei"),
                          QStringLiteral("8669%1").arg(sims.size(), 11, 10, QLatin1Char('0'))});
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
