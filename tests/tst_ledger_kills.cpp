// The ledger's promise under kill -9, on a SQLite file and on a PostgreSQL
// server of the suite's own: rounds of downloads to simulated units at once,
// some of them killed at a random moment, killed units sometimes put back and
// downloaded again, while another process reads the ledger every 0.3 s and,
// on PostgreSQL, the server restarts now and then. At the end no identity is
// on two units, every download that succeeded is recorded done to its unit,
// no claim is left behind, and the reader never met an error.
//
// The rounds' choices (sizes, put-backs, victims, moments, restarts) come
// from a seed that the test prints; DTU_KILLS_SEED=N runs the same choices
// again (where each kill lands still depends on the machine's timing);
// DTU_KILLS_LOG=1 prints every round's downloads, as a failure does.

#include "CliRun.h"
#include "DtuSim.h"
#include "PgServer.h"
#include "ZtyProject.h"
#include "project/ProjectFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Enough kills per backend that the two together pass a hundred.
constexpr int KillsPerBackend = 60;
// A PostgreSQL server restart after about this many kills.
constexpr int KillsPerRestart = 12;
constexpr int Identities = 300;
// A slow unit's download (each reply 300 ms late) takes about this long: the
// kills land anywhere in it, from the unit's first answer to the outcome.
constexpr int KillWindowMs = 3600;
// The battery stops by itself after so many rounds or so long.
constexpr int MaxRounds = 90;
constexpr qint64 MaxBatteryMs = 240000;
constexpr quint32 DefaultSeed = 3501;

QString writeList(const QTemporaryDir& dir) {
    QByteArray list = "DeviceIDZTY,PswZTY\n";
    for (int i = 1; i <= Identities; ++i) {
        list += QStringLiteral("KILL-%1,pw-%1\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
    }
    const QString path = dir.filePath(QStringLiteral("ids.csv"));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(list) == list.size() ? path : QString();
}

// The device ID in the cloud line the unit now holds ("mqtt,ADDR,PORT,ID,PASSWORD,…"),
// or empty when no cloud line reached it.
QString unitIdentity(const DtuSim& sim) {
    const QJsonArray fields = sim.record()
                                  .value(QStringLiteral("config"))
                                  .toObject()
                                  .value(QStringLiteral("cloud"))
                                  .toObject()
                                  .value(QStringLiteral("fields"))
                                  .toArray();
    return fields.size() > 3 ? fields.at(3).toString() : QString();
}

// The report as JSON Lines, by key.
QHash<QString, QJsonObject> report(const QString& ledger, const QProcessEnvironment& env) {
    const Run r =
        cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger, QStringLiteral("--json")},
            60000, env);
    QHash<QString, QJsonObject> rows;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        rows.insert(o.value(QStringLiteral("key")).toString(), o);
    }
    return rows;
}

QString state(const QHash<QString, QJsonObject>& rows, const QString& key) {
    return rows.value(key).value(QStringLiteral("state")).toString();
}

// The counts `ledger status` printed, by state; empty unless all five are there.
QHash<QString, int> printedCounts(const QString& out) {
    static const QRegularExpression line(
        QStringLiteral("^(free|claimed|done|failed|interrupted)（[^）]+）：(\\d+)$"),
        QRegularExpression::MultilineOption);
    QHash<QString, int> counts;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        counts.insert(m.captured(1), m.captured(2).toInt());
    }
    return counts.size() == 5 ? counts : QHash<QString, int>();
}

struct StatusRun {
    qint64 from = 0; // on the battery's clock
    qint64 to = 0;
    int code = -1;
    QString out;
    QString err;
};

// Another process reading the ledger the whole time: `ledger status` every
// 0.3 s, on a thread of its own, until stopped (and never longer than ten
// minutes or 4000 runs).
class StatusWatch {
public:
    StatusWatch(const QString& ledger, const QProcessEnvironment& env, const QElapsedTimer& clock)
        : ledger_(ledger), env_(env), clock_(clock) {
        thread_.reset(QThread::create([this] { loop(); }));
        thread_->start();
    }
    ~StatusWatch() { stop(); }
    // The runs, once stopped.
    const QList<StatusRun>& stop() {
        stop_ = true;
        thread_->wait();
        return runs_;
    }

private:
    void loop() {
        QElapsedTimer mine;
        mine.start();
        while (!stop_ && runs_.size() < 4000 && mine.elapsed() < 600000) {
            StatusRun r;
            r.from = clock_.elapsed();
            QProcess p;
            p.setProcessEnvironment(env_);
            p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                    {QStringLiteral("ledger"), QStringLiteral("status"), ledger_});
            if (p.waitForFinished(60000)) {
                r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            } else {
                p.kill();
                p.waitForFinished();
                r.err = QStringLiteral("timed out; ");
            }
            r.to = clock_.elapsed();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err += QString::fromUtf8(p.readAllStandardError());
            runs_ << r;
            for (int i = 0; i < 6 && !stop_; ++i) {
                QThread::msleep(50);
            }
        }
    }

    QString ledger_;
    QProcessEnvironment env_;
    QElapsedTimer clock_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    QList<StatusRun> runs_;
};

struct Unit {
    QString imei;
    QString port;
    bool putBack = false;
    // For a unit put back: the identity its killed download had claimed,
    // when that download said so before it died.
    QString heldBefore;
    int download = -1;
    QString held;    // the identity in the unit's cloud line at the end
    QString claimed; // the identity its download named on standard error
};

struct Download {
    std::unique_ptr<QProcess> process;
    QList<int> units;
    int round = 0;
    qint64 killAt = -1; // after the round's start; -1: left to finish
    bool killSent = false;
    bool killed = false;
    qint64 killedAt = -1; // on the battery's clock
    int code = -1;
    qint64 from = 0;
    qint64 to = 0;
    QString out;
    QString err;
};

} // namespace

class TestLedgerKills : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(!qEnvironmentVariable("DTUCONFIG_CLI").isEmpty());
        const QString why = pg.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase() { pg.stop(); }

    void battery_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void battery() {
        QFETCH(bool, postgres);
        bool seeded = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("DTU_KILLS_SEED", &seeded));
        const quint32 used = seeded ? seed : DefaultSeed;
        const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
        qInfo().noquote() << QStringLiteral(
                                 "%1: seed %2 (DTU_KILLS_SEED=%2 makes the same choices)")
                                 .arg(backend)
                                 .arg(used);
        QRandomGenerator rng(used * 2 + (postgres ? 1 : 0));

        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        QVERIFY(!project.isEmpty());
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("kills.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("kills"));
            QVERIFY(!ledger.isEmpty());
        }
        const Run imported =
            cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger, writeList(dir)}, 60000,
                env);
        QVERIFY2(imported.code == 0, qPrintable(imported.err));

        QElapsedTimer clock;
        clock.start();
        StatusWatch watch(ledger, env, clock);
        QList<QPair<qint64, qint64>> restarts; // server down from, up again at
        std::vector<Unit> units;
        std::vector<Download> downloads;
        QList<int> waiting; // killed units that may be put back
        QStringList log;
        int kills = 0;
        int killsAtRestart = 0;
        int round = 0;
        int barren = 0; // rounds in a row in which no download succeeded
        for (; kills < KillsPerBackend && round < MaxRounds && clock.elapsed() < MaxBatteryMs &&
               barren < 5;
             ++round) {
            // Every round draws the same numbers, used or not, so that a
            // seed makes the same choices whatever the kills hit before.
            const int size = 2 + int(rng.bounded(3));
            const bool shared = rng.bounded(4) == 0;
            int backCoin[4];
            int backPick[4];
            int slowDraw[4];
            qint64 moment[4];
            for (int i = 0; i < 4; ++i) {
                backCoin[i] = int(rng.bounded(2));
                slowDraw[i] = int(rng.bounded(2));
                backPick[i] = int(rng.bounded(1000));
                moment[i] = 100 + rng.bounded(KillWindowMs);
            }
            int order[4] = {0, 1, 2, 3};
            for (int i = 3; i > 0; --i) {
                std::swap(order[i], order[rng.bounded(i + 1)]);
            }
            const int victimDraw = int(rng.bounded(3));
            const qint64 restartMoment = 300 + rng.bounded(KillWindowMs - 600);

            // Mostly one unit a process; now and then two units share one
            // (one kill takes both). At least two processes a round, at
            // least one of them left to finish.
            QList<QList<int>> groups; // places in the round
            for (int i = 0; i < size; ++i) {
                if (i == 0 && shared && size >= 3) {
                    groups << QList<int>{0, 1};
                    ++i;
                } else {
                    groups << QList<int>{i};
                }
            }
            const int processes = int(groups.size());
            const int victims = victimDraw == 0 ? 1 : processes - 1;
            qint64 killAt[4] = {-1, -1, -1, -1};
            for (int v = 0, placed = 0; placed < victims; ++v) {
                if (order[v] < processes) {
                    killAt[order[v]] = moment[placed];
                    ++placed;
                }
            }
            qint64 restartAt = -1;
            if (postgres && kills - killsAtRestart >= KillsPerRestart) {
                restartAt = restartMoment;
            }

            // The victims' units answer slowly, so that the kills land
            // anywhere from the first answer to the outcome; those left to
            // finish answer slowly or less so, and slowly across a restart.
            std::vector<std::unique_ptr<DtuSim>> sims;
            QList<int> mine;                      // the units, in the order of sims
            QList<QList<int>> members(processes); // the units of each process
            for (int g = 0; g < processes; ++g) {
                for (int i : std::as_const(groups[g])) {
                    Unit u;
                    if (!waiting.isEmpty() && backCoin[i] == 0) {
                        const Unit& killed =
                            units.at(std::size_t(waiting.takeAt(backPick[i] % waiting.size())));
                        u.imei = killed.imei;
                        u.putBack = true;
                        u.heldBefore =
                            killed.claimed.isEmpty() ? killed.heldBefore : killed.claimed;
                    } else {
                        u.imei = QStringLiteral("866%1").arg((postgres ? 500000 : 100000) +
                                                                 int(units.size()),
                                                             12, 10, QLatin1Char('0'));
                    }
                    const bool slow = killAt[g] >= 0 || restartAt >= 0 || slowDraw[i] == 0;
                    sims.push_back(std::make_unique<DtuSim>());
                    const QString why = sims.back()->start(
                        {QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                         slow ? QStringLiteral("300") : QStringLiteral("150"),
                         QStringLiteral("--imei"), u.imei});
                    QVERIFY2(why.isEmpty(), qPrintable(why));
                    u.port = sims.back()->path;
                    members[g] << int(units.size());
                    mine << int(units.size());
                    units.push_back(u);
                }
            }
            const std::size_t first = downloads.size();
            QElapsedTimer started;
            started.start();
            for (int g = 0; g < processes; ++g) {
                Download d;
                d.round = round;
                d.units = members.at(g);
                d.killAt = killAt[g];
                QStringList args{QStringLiteral("download"),  project,
                                 QStringLiteral("--ledger"),  ledger,
                                 QStringLiteral("--station"), QStringLiteral("K%1").arg(round)};
                for (int u : std::as_const(d.units)) {
                    units[std::size_t(u)].download = int(downloads.size());
                    args << QStringLiteral("--port") << units.at(std::size_t(u)).port;
                }
                d.process = std::make_unique<QProcess>();
                d.process->setProcessEnvironment(env);
                d.from = clock.elapsed();
                d.process->start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
                downloads.push_back(std::move(d));
            }

            // Kill the victims at their moments, restart the server at its,
            // and let the rest finish.
            for (;;) {
                bool running = false;
                for (std::size_t i = first; i < downloads.size(); ++i) {
                    Download& d = downloads[i];
                    d.out += QString::fromUtf8(d.process->readAllStandardOutput());
                    d.err += QString::fromUtf8(d.process->readAllStandardError());
                    if (d.process->state() == QProcess::NotRunning) {
                        continue;
                    }
                    running = true;
                    if (d.killAt >= 0 && !d.killSent && started.elapsed() >= d.killAt) {
                        ::kill(pid_t(d.process->processId()), SIGKILL);
                        d.killSent = true;
                        d.killedAt = clock.elapsed();
                    }
                }
                if (restartAt >= 0 && started.elapsed() >= restartAt) {
                    const qint64 down = clock.elapsed();
                    pg.pause();
                    QString why;
                    const bool up = pg.resume(&why);
                    restarts << qMakePair(down, clock.elapsed());
                    log << QStringLiteral("round %1: server restarted at %2 ms (%3 ms)")
                               .arg(round)
                               .arg(down)
                               .arg(clock.elapsed() - down);
                    QVERIFY2(up, qPrintable(why));
                    killsAtRestart = kills;
                    restartAt = -1;
                }
                if (!running && restartAt < 0) {
                    break;
                }
                QVERIFY2(started.elapsed() < 180000, "a round's downloads did not end");
                QTest::qWait(20);
            }
            for (std::size_t i = first; i < downloads.size(); ++i) {
                Download& d = downloads[i];
                QVERIFY(d.process->state() == QProcess::NotRunning ||
                        d.process->waitForFinished(30000));
                d.out += QString::fromUtf8(d.process->readAllStandardOutput());
                d.err += QString::fromUtf8(d.process->readAllStandardError());
                d.to = clock.elapsed();
                d.killed = d.killSent && d.process->exitStatus() == QProcess::CrashExit;
                d.code =
                    d.process->exitStatus() == QProcess::NormalExit ? d.process->exitCode() : -1;
                d.process.reset();
                if (d.killed) {
                    ++kills;
                }
                QStringList what;
                for (int u : std::as_const(d.units)) {
                    Unit& unit = units[std::size_t(u)];
                    static const QRegularExpression named(QStringLiteral("（(KILL-\\d{4})）"));
                    for (const QString& line : d.err.split(QLatin1Char('\n'))) {
                        const auto m = named.match(line);
                        if (m.hasMatch() && line.startsWith(unit.port + QStringLiteral("（"))) {
                            unit.claimed = m.captured(1);
                            break;
                        }
                    }
                    if (d.killed) {
                        waiting << u;
                    }
                    what << QStringLiteral("%1%2 %3").arg(
                        unit.imei, unit.putBack ? QStringLiteral(" (put back)") : QString(),
                        unit.claimed.isEmpty() ? QStringLiteral("-") : unit.claimed);
                }
                log << QStringLiteral("round %1: %2: %3%4")
                           .arg(round)
                           .arg(d.killed
                                    ? QStringLiteral("killed after %1 ms").arg(d.killedAt - d.from)
                                    : QStringLiteral("exit %1 after %2 ms")
                                          .arg(d.code)
                                          .arg(d.to - d.from))
                           .arg(what.join(QStringLiteral(", ")),
                                d.killed || d.code == 0
                                    ? QString()
                                    : QLatin1Char('\n') + d.err.section(QLatin1Char('\n'), 0, 2));
            }
            barren = std::any_of(downloads.cbegin() + std::ptrdiff_t(first), downloads.cend(),
                                 [](const Download& d) { return d.code == 0; })
                         ? 0
                         : barren + 1;
            for (std::size_t i = 0; i < sims.size(); ++i) {
                Unit& unit = units[std::size_t(mine.at(int(i)))];
                QVERIFY2(sims[i]->stop(), qPrintable(unit.imei));
                unit.held = unitIdentity(*sims[i]);
            }
        }
        const QList<StatusRun> statusRuns = watch.stop();
        const qint64 batteryMs = clock.elapsed();
        QStringList faults;

        // A download left alone succeeds, unless the server restarted under it.
        int failedAlone = 0;
        for (const Download& d : downloads) {
            const bool overRestart =
                std::any_of(restarts.cbegin(), restarts.cend(),
                            [&](const auto& r) { return d.from <= r.second && d.to >= r.first; });
            if (!d.killed && d.code != 0 && !overRestart && ++failedAlone <= 5) {
                faults << QStringLiteral("round %1: a download left alone ended with %2:\n%3%4")
                              .arg(d.round)
                              .arg(d.code)
                              .arg(d.out, d.err);
            }
        }
        if (failedAlone > 5) {
            faults << QStringLiteral("… %1 downloads left alone failed in all").arg(failedAlone);
        }

        // The reader never met an error, and every count it read adds up; on
        // PostgreSQL, while the server restarted, it may not reach it.
        int statusErrors = 0;
        int statusUnreached = 0;
        for (const StatusRun& r : statusRuns) {
            const QHash<QString, int> c = printedCounts(r.out);
            int sum = 0;
            for (int n : c) {
                sum += n;
            }
            if (r.code == 0 && sum == Identities) {
                continue;
            }
            const bool overRestart =
                std::any_of(restarts.cbegin(), restarts.cend(), [&](const auto& w) {
                    return r.from <= w.second + 2000 && r.to >= w.first;
                });
            static const QStringList serverGone = {QStringLiteral("无法连接台账数据库"),
                                                   QStringLiteral("与数据库的连接已断开"),
                                                   QStringLiteral("terminating connection"),
                                                   QStringLiteral("server closed the connection")};
            if (postgres && overRestart && r.code == 2 &&
                std::any_of(serverGone.cbegin(), serverGone.cend(),
                            [&](const QString& t) { return r.err.contains(t); })) {
                ++statusUnreached;
                continue;
            }
            if (++statusErrors <= 5) {
                faults << QStringLiteral("status at %1 ms exited %2:\n%3%4")
                              .arg(r.from)
                              .arg(r.code)
                              .arg(r.out, r.err);
            }
        }
        if (statusErrors > 5) {
            faults << QStringLiteral("… %1 status runs failed in all").arg(statusErrors);
        }

        // No identity on two units; the project's own ID never reaches one.
        QHash<QString, QSet<QString>> unitsOf; // identity -> IMEIs
        QHash<QString, QSet<QString>> heldBy;  // IMEI -> identities
        static const QRegularExpression identityKey(QStringLiteral("^KILL-\\d{4}$"));
        for (const Unit& u : units) {
            if (u.held.isEmpty()) {
                continue;
            }
            if (!identityKey.match(u.held).hasMatch()) {
                faults << QStringLiteral("unit %1 holds the ID “%2”").arg(u.imei, u.held);
                continue;
            }
            unitsOf[u.held].insert(u.imei);
            heldBy[u.imei].insert(u.held);
        }
        int duplicates = 0;
        for (auto it = unitsOf.cbegin(); it != unitsOf.cend(); ++it) {
            if (it.value().size() > 1) {
                ++duplicates;
                QStringList imeis = it.value().values();
                imeis.sort();
                faults << QStringLiteral("%1 is on %2 units: %3")
                              .arg(it.key())
                              .arg(imeis.size())
                              .arg(imeis.join(QStringLiteral(", ")));
            }
        }

        // Outcomes kept on this computer are written by the next command.
        const Run last =
            cli({QStringLiteral("ledger"), QStringLiteral("status"), ledger}, 60000, env);
        QHash<QString, int> counts = printedCounts(last.out);
        int succeeded = 0;
        if (last.code != 0 || counts.isEmpty()) {
            faults << QStringLiteral("the last status exited %1:\n%2%3")
                          .arg(last.code)
                          .arg(last.out, last.err);
        } else {
            succeeded =
                checkLedger(postgres, ledger, env, units, downloads, heldBy, counts, faults, log);
        }

        int putBack = 0;
        for (const Unit& u : units) {
            putBack += u.putBack ? 1 : 0;
        }
        int killsAfterClaim = 0;
        for (const Download& d : downloads) {
            killsAfterClaim +=
                d.killed && std::any_of(d.units.cbegin(), d.units.cend(), [&](int i) {
                    return !units.at(std::size_t(i)).claimed.isEmpty();
                });
        }
        const QString summary =
            QStringLiteral("%1: seed %2, %3 kill -9 (%15 after a claim) in %4 rounds, %5 server "
                           "restarts, %6 units "
                           "(%7 put back), %8 downloads recorded done, %9 status runs (%10 "
                           "errors, %11 without the server), %12 identities done, duplicates "
                           "%13, %14 s")
                .arg(backend)
                .arg(used)
                .arg(kills)
                .arg(round)
                .arg(restarts.size())
                .arg(units.size())
                .arg(putBack)
                .arg(succeeded)
                .arg(statusRuns.size())
                .arg(statusErrors)
                .arg(statusUnreached)
                .arg(counts.value(QStringLiteral("done")))
                .arg(duplicates)
                .arg(batteryMs / 1000)
                .arg(killsAfterClaim);
        qInfo().noquote() << summary;
        if (qEnvironmentVariableIsSet("DTU_KILLS_LOG") || !faults.isEmpty()) {
            qInfo().noquote() << log.join(QLatin1Char('\n'));
        }
        if (!faults.isEmpty()) {
            // In full: a failure message is cut short.
            qWarning().noquote() << faults.join(QLatin1Char('\n'));
            QFAIL(qPrintable(
                QStringLiteral("%1 faults (above), seed %2").arg(faults.size()).arg(used)));
        }
        QVERIFY2(kills >= KillsPerBackend, qPrintable(summary));
        QVERIFY2(!postgres || restarts.size() >= 3, qPrintable(summary));
    }

private:
    // The ledger against the units and the downloads, once every process is
    // gone; the faults found go to `faults`. Returns how many units' downloads
    // were recorded done.
    int checkLedger(bool postgres, const QString& ledger, const QProcessEnvironment& env,
                    const std::vector<Unit>& units, const std::vector<Download>& downloads,
                    const QHash<QString, QSet<QString>>& heldBy, QHash<QString, int>& counts,
                    QStringList& faults, QStringList& log) {
        QHash<QString, QJsonObject> rows = report(ledger, env);
        if (rows.size() != Identities) {
            faults << QStringLiteral("the report has %1 identities").arg(rows.size());
            return 0;
        }
        // A claim whose claimer was killed stays claimed on PostgreSQL until
        // its deadline passes by the server's clock; past it, it is
        // interrupted, never free.
        if (postgres && counts.value(QStringLiteral("claimed")) > 0) {
            QStringList claimedKeys;
            for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                if (state(rows, it.key()) == QLatin1String("claimed")) {
                    claimedKeys << it.key();
                }
            }
            pg.queryValue(QStringLiteral("kills"),
                          QStringLiteral("UPDATE dtu_ledger_identity SET deadline = now() - "
                                         "interval '1 second' WHERE state = 'claimed'"));
            const Run after =
                cli({QStringLiteral("ledger"), QStringLiteral("status"), ledger}, 60000, env);
            const QHash<QString, int> now = printedCounts(after.out);
            if (after.code != 0 || now.value(QStringLiteral("claimed")) != 0 ||
                now.value(QStringLiteral("free")) != counts.value(QStringLiteral("free")) ||
                now.value(QStringLiteral("interrupted")) !=
                    counts.value(QStringLiteral("interrupted")) +
                        counts.value(QStringLiteral("claimed"))) {
                faults << QStringLiteral("past their deadline, %1 claims of killed downloads "
                                         "made the counts\n%2%3from\n%4")
                              .arg(claimedKeys.size())
                              .arg(after.out, after.err, countsText(counts));
            }
            rows = report(ledger, env);
            for (const QString& key : std::as_const(claimedKeys)) {
                if (state(rows, key) != QLatin1String("interrupted")) {
                    faults << QStringLiteral("%1 was claimed by a killed download; past its "
                                             "deadline it is %2, not interrupted")
                                  .arg(key, state(rows, key));
                }
            }
            log << QStringLiteral("%1 claims of killed downloads past their deadline: %2")
                       .arg(claimedKeys.size())
                       .arg(claimedKeys.join(QLatin1Char(' ')));
            counts = now;
        }
        if (counts.value(QStringLiteral("claimed")) != 0) {
            faults << QStringLiteral("%1 identities still claimed with every process gone")
                          .arg(counts.value(QStringLiteral("claimed")));
        }

        // What a unit holds, or a download claimed for it, is never free
        // again (nothing is released here).
        for (const Unit& u : units) {
            if (!u.held.isEmpty() && state(rows, u.held) == QLatin1String("free")) {
                faults << QStringLiteral("unit %1 holds %2, which the ledger has free")
                              .arg(u.imei, u.held);
            }
            if (!u.claimed.isEmpty() && state(rows, u.claimed) == QLatin1String("free")) {
                faults << QStringLiteral("%1 was claimed for unit %2 and is free again")
                              .arg(u.claimed, u.imei);
            }
        }

        // Every download that succeeded (or kept its outcome on this
        // computer) is done in the ledger to its unit; the unit holds what
        // the download named.
        int succeeded = 0;
        for (const Download& d : downloads) {
            for (int i : d.units) {
                const Unit& u = units.at(std::size_t(i));
                const QString label =
                    u.port + QStringLiteral("（") + u.claimed + QStringLiteral("）：");
                if (d.err.contains(label + QStringLiteral("已下载，但结果未能记入台账"))) {
                    faults << QStringLiteral("round %1: the outcome of %2 on unit %3 was lost:\n%4")
                                  .arg(d.round)
                                  .arg(u.claimed, u.imei, d.err);
                }
                const bool kept = d.err.contains(label + QStringLiteral("已下载，结果暂存本机"));
                if (d.killed || (d.code != 0 && !kept)) {
                    continue;
                }
                const QRegularExpression success(QRegularExpression::escape(u.port) +
                                                 QStringLiteral("（([^）]*)）：下载成功！"));
                const QString key = kept ? u.claimed : success.match(d.out).captured(1);
                if (key.isEmpty() || key != u.held) {
                    faults << QStringLiteral("round %1: unit %2 holds “%3”, its download named "
                                             "“%4”:\n%5%6")
                                  .arg(d.round)
                                  .arg(u.imei, u.held, key, d.out, d.err);
                    continue;
                }
                const QJsonObject row = rows.value(key);
                if (row.value(QStringLiteral("state")).toString() != QLatin1String("done") ||
                    !row.value(QStringLiteral("info"))
                         .toString()
                         .contains(QStringLiteral("IMEI ") + u.imei)) {
                    faults << QStringLiteral("round %1: unit %2 took %3 and exited %4, the "
                                             "ledger has %5 (%6)")
                                  .arg(d.round)
                                  .arg(u.imei, key)
                                  .arg(d.code)
                                  .arg(row.value(QStringLiteral("state")).toString(),
                                       row.value(QStringLiteral("info")).toString());
                    continue;
                }
                ++succeeded;
                // A unit put back gets the identity its killed download had
                // claimed (it may have been written to it), not a second one.
                if (u.putBack && !u.heldBefore.isEmpty() && key != u.heldBefore) {
                    faults << QStringLiteral("round %1: unit %2 was put back holding %3 and got %4")
                                  .arg(d.round)
                                  .arg(u.imei, u.heldBefore, key);
                }
            }
        }
        // What the ledger has done is on a unit of the IMEI it names.
        static const QRegularExpression imeiOf(QStringLiteral("IMEI (\\d{15})"));
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (state(rows, it.key()) != QLatin1String("done")) {
                continue;
            }
            const QString info = it.value().value(QStringLiteral("info")).toString();
            const QString imei = imeiOf.match(info).captured(1);
            if (!heldBy.value(imei).contains(it.key())) {
                faults << QStringLiteral("%1 is done to IMEI “%2”, no such unit holds it (%3)")
                              .arg(it.key(), imei, info);
            }
        }
        return succeeded;
    }

    static QString countsText(const QHash<QString, int>& counts) {
        QStringList words;
        for (const char* s : {"free", "claimed", "done", "failed", "interrupted"}) {
            words << QStringLiteral("%1 %2")
                         .arg(QLatin1String(s))
                         .arg(counts.value(QLatin1String(s)));
        }
        return words.join(QStringLiteral(", "));
    }

private:
    PgServer pg;
};

QTEST_GUILESS_MAIN(TestLedgerKills)
#include "tst_ledger_kills.moc"
