// The ledger's promise through the ordinary acts of a plant day, in process
// (with dtuconfig-cli beside it where another process takes part): someone
// reads the ledger while this process holds claims, an outcome kept on this
// computer goes back into a ledger restored from a backup or one given the
// same name elsewhere, a journal line cut off by a crash, a version that is
// no number, and a claimer that still lives is never forced out.

#include "CliRun.h"
#include "TestMode.h"
#include "ledger/Journal.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerAddress.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace ledger;

namespace {

tablesheet::Sheet sheetOf(const QList<QStringList>& rows) {
    tablesheet::Sheet sheet;
    int number = 1;
    for (const QStringList& cells : rows) {
        sheet.append({number++, cells});
    }
    return sheet;
}

const QList<QStringList> ThreeIdentities = {
    {"DeviceIDZTY", "PswZTY"}, {"K-1", "pw-1"}, {"K-2", "pw-2"}, {"K-3", "pw-3"}};

std::unique_ptr<Ledger> imported(const QString& path, QString* why) {
    Address a;
    if (!parseAddress(path, a, why)) {
        return nullptr;
    }
    auto l = Ledger::open(a, Ledger::Open::Create, why);
    if (!l || !l->importSheet(sheetOf(ThreeIdentities)).ok) {
        return nullptr;
    }
    return l;
}

std::unique_ptr<Ledger> opened(const QString& path, QString* why) {
    Address a;
    return parseAddress(path, a, why) ? Ledger::open(a, Ledger::Open::Existing, why) : nullptr;
}

Counts countsOf(Ledger& l) {
    Counts c;
    QString why;
    l.counts(c, &why);
    return c;
}

QString countsText(const Counts& c) {
    return QStringLiteral("free %1 claimed %2 done %3 failed %4 interrupted %5 again %6")
        .arg(c.free)
        .arg(c.claimed)
        .arg(c.done)
        .arg(c.failed)
        .arg(c.interrupted)
        .arg(c.again);
}

Record recordOf(Ledger& l, const QString& key) {
    QList<Record> records;
    QString why;
    l.records(records, &why);
    for (const Record& r : std::as_const(records)) {
        if (r.identity.key == key) {
            return r;
        }
    }
    return {};
}

QByteArray journalBytes() {
    QFile f(journal::path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Outcome success() {
    Outcome o;
    o.ok = true;
    o.message = QStringLiteral("下载成功！");
    return o;
}

// An outcome this computer kept for a claim the ledger does not know (its
// token), as a crashed or cut-off download leaves it.
journal::Entry keptEntry(const Ledger& l, const QString& key, qint64 seq, const QString& token,
                         const QString& imei) {
    journal::Entry e;
    e.ledgerId = l.id();
    e.ledger = l.address().display();
    e.claim.identity.key = key;
    e.claim.identity.seq = seq;
    e.claim.token = token;
    e.claim.imei = imei;
    e.claim.station = QStringLiteral("ST-9");
    e.claim.port = QStringLiteral("/dev/ttyUSB9");
    e.outcome = success();
    e.at = QStringLiteral("2026-12-18T09:00:00+00:00");
    return e;
}

// Writes the entry as a crashed process leaves it: in the journal, nobody's in flight.
bool leave(const journal::Entry& e) {
    QString why;
    const bool ok = journal::append(e, &why);
    journal::settle(e.claim.token);
    return ok;
}

} // namespace

class TestLedgerRecovery : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(state_.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        QFile::remove(journal::path());
    }

    // Opening the ledger again in a process that holds connections to it, and
    // another process reading it meanwhile, lose nothing: what those
    // connections write afterwards is in the ledger.
    void anotherOpenKeepsThisProcessesConnections() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        QVERIFY(imported(path, &why));
        auto station = opened(path, &why);
        QVERIFY2(station, qPrintable(why));
        const auto held = station->claim(QStringLiteral("ST"), QStringLiteral("P1"),
                                         QStringLiteral("IMEI 866000000000001"), &why);
        QVERIFY2(held, qPrintable(why));
        for (int i = 0; i < 3; ++i) {
            // The station's next slot opens the ledger, and so does someone's
            // status from a terminal.
            auto next = opened(path, &why);
            QVERIFY2(next, qPrintable(why));
            const Run status = cli({QStringLiteral("ledger"), QStringLiteral("status"), path,
                                    QStringLiteral("--json")});
            QCOMPARE(status.code, 0);
            QCOMPARE(status.out, QStringLiteral("{\"claimed\":1,\"done\":0,\"failed\":0,"
                                                "\"free\":2,\"interrupted\":0}\n"));
        }
        QCOMPARE(station->record(*held, success(), &why), Recorded::Yes);
        station.reset();
        const Run after = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), path, QStringLiteral("--json")});
        QCOMPARE(after.out, QStringLiteral("{\"claimed\":0,\"done\":1,\"failed\":0,\"free\":2,"
                                           "\"interrupted\":0}\n"));
        const Run check = cli({QStringLiteral("ledger"), QStringLiteral("check"), path});
        QCOMPARE(check.code, 0);
        QCOMPARE(check.out, QStringLiteral("台账“%1”完好。\n").arg(path));
    }

    // A claimer whose lock is held is never forced out, whatever --force says;
    // the refusal names it.
    void liveClaimerIsNeverForcedOut() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        QVERIFY(imported(path, &why));
        auto station = opened(path, &why);
        const auto held = station->claim(QStringLiteral("ST-1"), QStringLiteral("/dev/ttyUSB0"),
                                         QStringLiteral("IMEI 866000000000001"), &why);
        QVERIFY(held);
        for (bool inProcess : {true, false}) {
            QString refusal;
            if (inProcess) {
                auto other = opened(path, &why);
                Released r;
                QVERIFY(!other->release({QStringLiteral("K-1")}, true, r, &why));
                refusal = r.refusals.join(QLatin1Char('\n'));
            } else {
                const Run run = cli({QStringLiteral("ledger"), QStringLiteral("release"), path,
                                     QStringLiteral("K-1"), QStringLiteral("--force")});
                QCOMPARE(run.code, 2);
                refusal = run.err;
            }
            QVERIFY2(
                refusal.contains(
                    QStringLiteral("“K-1”：认领它的程序仍在运行（工位 ST-1、端口 /dev/ttyUSB0，"
                                   "主机 %1 上的进程 %2，认领于 ")
                        .arg(QSysInfo::machineHostName())
                        .arg(QCoreApplication::applicationPid())) &&
                    refusal.contains(QStringLiteral("即使 --force 也不能释放")),
                qPrintable(refusal));
        }
        QCOMPARE(station->record(*held, success(), &why), Recorded::Yes);
        QCOMPARE(countsText(countsOf(*station)),
                 QStringLiteral("free 2 claimed 0 done 1 failed 0 interrupted 0 again 0"));
    }

    // An outcome kept on this computer goes back by its identity's key when
    // the ledger no longer knows its claim: into a ledger restored from a
    // backup (the identity free there), and loudly when the identity has gone
    // to another unit since (both units in the report). Nothing is dropped.
    void keptOutcomeAfterABackupCameBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        auto l = imported(path, &why);
        QVERIFY(l);
        // K-2 went to another unit after the backup was taken.
        const auto other = l->claim(QStringLiteral("ST-1"), QStringLiteral("P1"),
                                    QStringLiteral("IMEI 866000000000001"), &why);
        QVERIFY(other && other->identity.key == QStringLiteral("K-1"));
        const auto second = l->claim(QStringLiteral("ST-1"), QStringLiteral("P2"),
                                     QStringLiteral("IMEI 866000000000002"), &why);
        QVERIFY(second && second->identity.key == QStringLiteral("K-2"));
        QCOMPARE(l->record(*other, success(), &why), Recorded::Yes);
        QCOMPARE(l->record(*second, success(), &why), Recorded::Yes);
        // The restored ledger: K-1 and K-2 given out, K-3 free, none of
        // which knows the two kept outcomes below.
        QVERIFY(leave(keptEntry(*l, QStringLiteral("K-3"), 3, QStringLiteral("t-restored"),
                                QStringLiteral("866000000000007"))));
        QVERIFY(leave(keptEntry(*l, QStringLiteral("K-2"), 2, QStringLiteral("t-elsewhere"),
                                QStringLiteral("866000000000008"))));
        QVERIFY(leave(keptEntry(*l, QStringLiteral("K-404"), 9, QStringLiteral("t-missing"),
                                QStringLiteral("866000000000009"))));
        l.reset();

        auto again = opened(path, &why);
        QVERIFY2(again, qPrintable(why));
        const QString notes = again->notes().join(QLatin1Char('\n'));
        QVERIFY2(
            notes.startsWith(QStringLiteral("本机暂存的 2 个下载结果已记入台账“%1”。").arg(path)),
            qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral(
                     "本机暂存的“K-3”的结果已按身份记入台账（工位 ST-9、端口 /dev/ttyUSB9、IMEI "
                     "866000000000007）")),
                 qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral(
                     "警告：身份“K-2”已下载到一台设备（工位 ST-9、端口 /dev/ttyUSB9、IMEI "
                     "866000000000008），但台账已把它给了另一台（工位 ST-1、端口 P2、IMEI "
                     "866000000000002，done）：同一个身份在两台设备上！")),
                 qPrintable(notes));
        QVERIFY2(
            notes.contains(QStringLiteral("“K-404”的结果（工位 ST-9、端口 /dev/ttyUSB9、IMEI "
                                          "866000000000009）无法记入台账：台账中没有这个身份")),
            qPrintable(notes));
        QCOMPARE(countsText(countsOf(*again)),
                 QStringLiteral("free 0 claimed 0 done 3 failed 0 interrupted 0 again 0"));
        const Record k3 = recordOf(*again, QStringLiteral("K-3"));
        QCOMPARE(k3.imei, QStringLiteral("866000000000007"));
        QCOMPARE(k3.station, QStringLiteral("ST-9"));
        const Record k2 = recordOf(*again, QStringLiteral("K-2"));
        QCOMPARE(k2.imei, QStringLiteral("866000000000002"));
        QVERIFY2(
            k2.message.contains(QStringLiteral("【警告：此身份也已下载到另一台设备（工位 ST-9、"
                                               "端口 /dev/ttyUSB9、IMEI 866000000000008")),
            qPrintable(k2.message));
        // Only the entry no ledger could take stays.
        const QByteArray left = journalBytes();
        QCOMPARE(left.count('\n'), 1);
        QVERIFY(left.contains("t-missing"));
    }

    // The same outcome replayed twice (a crash between the ledger's write and
    // the journal's) counts once.
    void replayingTwiceCountsOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        auto l = imported(path, &why);
        const QString info = QStringLiteral("IMEI 866000000000001");
        const auto first = l->claim(QStringLiteral("ST"), QStringLiteral("P1"), info, &why);
        QCOMPARE(l->record(*first, success(), &why), Recorded::Yes);
        const auto back = l->claim(QStringLiteral("ST"), QStringLiteral("P1"), info, &why);
        QVERIFY(back && back->again);
        journal::Entry e =
            keptEntry(*l, back->identity.key, back->identity.seq, back->token, back->imei);
        e.claim.again = true;
        l.reset();
        for (int round = 0; round < 2; ++round) {
            QVERIFY(leave(e));
            auto replayed = opened(path, &why);
            QVERIFY2(replayed, qPrintable(why));
            QCOMPARE(countsText(countsOf(*replayed)),
                     QStringLiteral("free 2 claimed 0 done 1 failed 0 interrupted 0 again 1"));
            QCOMPARE(journalBytes(), QByteArray());
        }
    }

    // Two ledgers of one name in two folders, each opened from its own: an
    // outcome kept for one is never written into, or dropped by, the other.
    void keptOutcomeGoesToItsOwnLedger() {
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        QString why;
        QStringList ids;
        for (const QString& folder : {QStringLiteral("A"), QStringLiteral("B")}) {
            QVERIFY(QDir(dir.path()).mkpath(folder));
            QVERIFY(QDir::setCurrent(dir.filePath(folder)));
            auto l = imported(QStringLiteral("line.ledger"), &why);
            QVERIFY2(l, qPrintable(why));
            ids << l->id();
        }
        QVERIFY(!ids.at(0).isEmpty() && ids.at(0) != ids.at(1));
        QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("A"))));
        auto a = opened(QStringLiteral("line.ledger"), &why);
        const auto claim = a->claim(QStringLiteral("ST"), QStringLiteral("P1"), {}, &why);
        QVERIFY(claim);
        journal::Entry e =
            keptEntry(*a, claim->identity.key, claim->identity.seq, claim->token, {});
        QVERIFY(leave(e));
        a.reset();

        QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("B"))));
        auto b = opened(QStringLiteral("line.ledger"), &why);
        QCOMPARE(b->notes(), QStringList());
        QCOMPARE(countsText(countsOf(*b)),
                 QStringLiteral("free 3 claimed 0 done 0 failed 0 interrupted 0 again 0"));
        QVERIFY(journalBytes().contains(claim->token.toUtf8()));
        b.reset();

        QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("A"))));
        auto back = opened(QStringLiteral("line.ledger"), &why);
        QCOMPARE(back->notes(),
                 QStringList{QStringLiteral("本机暂存的 1 个下载结果已记入台账“line.ledger”。")});
        QCOMPARE(countsText(countsOf(*back)),
                 QStringLiteral("free 2 claimed 0 done 1 failed 0 interrupted 0 again 0"));
        QCOMPARE(journalBytes(), QByteArray());
        QVERIFY(QDir::setCurrent(saved));
    }

    // A line cut off by a crash: the next entry starts a line of its own, the
    // cut one is skipped with a warning naming it and stays, the rest is read.
    void cutJournalLineSwallowsNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        auto l = imported(path, &why);
        const auto claim = l->claim(QStringLiteral("ST"), QStringLiteral("P1"), {}, &why);
        l.reset();
        QVERIFY(QDir().mkpath(QFileInfo(journal::path()).absolutePath()));
        {
            QFile f(journal::path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"ledgerId\":\"x\",\"ledger\":\"cut");
        }
        QVERIFY(leave(keptEntry(*opened(path, &why), claim->identity.key, claim->identity.seq,
                                claim->token, {})));
        QCOMPARE(journalBytes().count('\n'), 2);
        QVERIFY(journalBytes().startsWith("{\"ledgerId\":\"x\",\"ledger\":\"cut\n{"));
        auto back = opened(path, &why);
        QCOMPARE(
            back->notes(),
            (QStringList{QStringLiteral("本机暂存的 1 个下载结果已记入台账“%1”。").arg(path),
                         QStringLiteral("本机暂存文件“%1”第 1 行无法读取，已跳过（保留在文件中）。")
                             .arg(journal::path())}));
        QCOMPARE(countsText(countsOf(*back)),
                 QStringLiteral("free 2 claimed 0 done 1 failed 0 interrupted 0 again 0"));
        QCOMPARE(journalBytes(), QByteArray("{\"ledgerId\":\"x\",\"ledger\":\"cut\n"));
    }

    // A damaged page of a ledger in use: opening it for a look does not read
    // it whole, `ledger check` does and says so, and an import refuses it.
    void damagedPageFoundByCheckAndImport() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        {
            auto l = imported(path, &why);
            QVERIFY(l);
            QList<QStringList> more = {{"DeviceIDZTY", "PswZTY"}};
            for (int i = 0; i < 400; ++i) {
                more << QStringList{QStringLiteral("M-%1").arg(i), QStringLiteral("pw")};
            }
            QVERIFY(l->importSheet(sheetOf(more)).ok);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 6 * 4096);
        for (qint64 page = 1; page * 4096 < f.size(); page += 2) {
            // The cells at the end of every other page.
            QVERIFY(f.seek(page * 4096 + 3000));
            f.write(QByteArray(1000, '\x5a'));
        }
        f.close();
        const Run check = cli({QStringLiteral("ledger"), QStringLiteral("check"), path});
        QVERIFY2(check.code == 2, qPrintable(check.err));
        QVERIFY2(
            check.err.startsWith(QStringLiteral("dtuconfig-cli: 台账文件“%1”已损坏（").arg(path)),
            qPrintable(check.err));
        const QString list = dir.filePath(QStringLiteral("more.csv"));
        QFile csv(list);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("DeviceIDZTY,PswZTY\nN-1,pw\n");
        csv.close();
        const Run import = cli({QStringLiteral("ledger"), QStringLiteral("import"), path, list});
        QCOMPARE(import.code, 2);
        QVERIFY2(import.err.contains(QStringLiteral("已损坏（")), qPrintable(import.err));
    }

    // A version that is no whole number is refused, the ledger unchanged.
    void versionTextThatIsNoNumber_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("3.0") << QStringLiteral("3.0");
        QTest::newRow("2.1") << QStringLiteral("2.1");
        QTest::newRow("v3") << QStringLiteral("v3");
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("blank") << QStringLiteral(" 2");
    }
    void versionTextThatIsNoNumber() {
        QFETCH(QString, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.ledger"));
        QString why;
        QVERIFY(imported(path, &why));
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hand"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE dtu_ledger_meta SET value = ? WHERE name = "
                                     "'schema_version'"));
            q.addBindValue(version);
            QVERIFY(q.exec());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hand"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(!opened(path, &why));
        QCOMPARE(why, QStringLiteral("台账“%1”的格式版本“%2”无法识别（应是一个整数）：台账未改动。"
                                     "请检查它是否被别的程序改过，或用备份恢复。")
                          .arg(path, version));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

private:
    QTemporaryDir state_;
};

QTEST_GUILESS_MAIN(TestLedgerRecovery)
#include "tst_ledger_recovery.moc"
