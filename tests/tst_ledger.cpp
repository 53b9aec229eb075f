// The identity ledger through dtuconfig-cli, on a SQLite file and on a
// PostgreSQL server of the suite's own, with simulated units: import and its
// refusals, one identity per unit, failures, release, no identity left, a
// killed download, several stations at once, and the secrets kept out of
// every output.

#include "CliRun.h"
#include "DtuSim.h"
#include "PgServer.h"
#include "TcpProxy.h"
#include "ZtyProject.h"
#include "ledger/Ledger.h"
#include "project/ProjectFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

Run cliLong(const QStringList& args, const QProcessEnvironment& env = {}) {
    return cli(args, 120000, env);
}

// Options that give a simulated unit an IMEI of its own: the ledger knows a
// unit again by it.
QStringList ownImei(int n) {
    return {QStringLiteral("--imei"), QStringLiteral("866%1").arg(n, 12, 10, QLatin1Char('0'))};
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        return {};
    }
    return path;
}

const QByteArray FourIdentities = "DeviceIDZTY,PswZTY\r\n"
                                  "UNIT-0001,secret-one\r\n"
                                  "UNIT-0002,secret-two\r\n"
                                  "UNIT-0003,secret-three\r\n"
                                  "UNIT-0004,secret-four\r\n";

QJsonObject status(const QString& ledger, const QProcessEnvironment& env = {}) {
    const Run r =
        cli({QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")},
            60000, env);
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// The simulated unit's bytes cross the port this slowly, so that a test can
// act while a download runs.
QStringList slowUnit(int imei) {
    return QStringList{QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                       QStringLiteral("300")} +
           ownImei(imei);
}

// Reads a running download's standard error until `text` appeared `times` times.
bool waitFor(QProcess& p, QByteArray& seen, const QByteArray& text, int times = 1) {
    QElapsedTimer t;
    t.start();
    while (seen.count(text) < times && t.elapsed() < 60000) {
        p.waitForReadyRead(200);
        seen += p.readAllStandardError();
        if (p.state() == QProcess::NotRunning) {
            seen += p.readAllStandardError();
            break;
        }
    }
    return seen.count(text) >= times;
}

QString journalPath() {
    return QDir::homePath() + QStringLiteral("/.local/state/dtuconfig/ledger-journal.jsonl");
}

QJsonObject counts(int free, int claimed, int done, int failed, int interrupted) {
    return QJsonObject{{QStringLiteral("free"), free},
                       {QStringLiteral("claimed"), claimed},
                       {QStringLiteral("done"), done},
                       {QStringLiteral("failed"), failed},
                       {QStringLiteral("interrupted"), interrupted}};
}

// The report as JSON Lines, by key.
QHash<QString, QJsonObject> report(const QString& ledger, const QProcessEnvironment& env = {}) {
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

// The fields of the cloud line the unit now holds, as sent ("mqtt,ADDR,PORT,ID,PASSWORD,…").
QString unitCloud(const DtuSim& sim) {
    QStringList fields;
    for (const QJsonValue& v : sim.record()
                                   .value(QStringLiteral("config"))
                                   .toObject()
                                   .value(QStringLiteral("cloud"))
                                   .toObject()
                                   .value(QStringLiteral("fields"))
                                   .toArray()) {
        fields << v.toString();
    }
    return fields.join(QLatin1Char(','));
}

} // namespace

class TestLedger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(!qEnvironmentVariable("DTUCONFIG_CLI").isEmpty());
        const QString why = pg.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase() { pg.stop(); }

    // Any failing row refuses the whole list: nothing is added, and every
    // failing row and column is named.
    void importRefusals_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key twice") << QByteArray("DeviceIDZTY,PswZTY\nA-1,p1\nA-2,p2\nA-1,p3\n")
                                   << QStringLiteral("第 4 行 A 列（DeviceIDZTY）：“A-1”与第 2 "
                                                     "行重复：每个身份只能有一行。");
        QTest::newRow("key in ledger")
            << QByteArray("DeviceIDZTY,PswZTY\nB-1,p1\nUNIT-0002,p2\n")
            << QStringLiteral("第 3 行 A 列（DeviceIDZTY）：“UNIT-0002”已在台账中。");
        QTest::newRow("empty key")
            << QByteArray("DeviceIDZTY,PswZTY\nC-1,p1\n  ,p2\n")
            << QStringLiteral("第 3 行 A 列（DeviceIDZTY）：身份的键（第一列）"
                              "为空。");
        QTest::newRow("unknown column")
            << QByteArray("DeviceIDZTY,Colour\nD-1,red\n")
            << QStringLiteral("第 1 行 B 列（Colour）：“Colour”不是协议参数的名称");
        QTest::newRow("comma") << QByteArray("DeviceIDZTY,PswZTY\nE-1,\"a,b\"\n")
                               << QStringLiteral("第 2 行 B 列（PswZTY）：组态云协议的“");
        QTest::newRow("too long") << QByteArray("DeviceIDZTY,PswZTY\nF-1,p\n" +
                                                QByteArray(120, 'x') + ",p\n")
                                  << QStringLiteral("第 3 行 A 列（DeviceIDZTY）：");
        QTest::newRow("control character") << QByteArray("DeviceIDZTY;PswZTY\nG-1;a\tb\n")
                                           << QStringLiteral("第 2 行 B 列（PswZTY）：");
        QTest::newRow("password as the key")
            << QByteArray("PswZTY,DeviceIDZTY\nsecret-9,H-1\n")
            << QStringLiteral("第 1 行 A 列（PswZTY）：密码列不能作为身份的键");
        QTest::newRow("one field twice")
            << QByteArray("DeviceIDZTY,PswZTY,ZtyBlock.PswZTY\nI-1,a,b\n")
            << QStringLiteral("“ZtyBlock.PswZTY”与 B 列“PswZTY”是同一项");
        QTest::newRow("blank after the key") << QByteArray("DeviceIDZTY,PswZTY\nTS-1 ,a\n")
                                             << QStringLiteral("身份的键“TS-1 ”前后有空格");
        QTest::newRow("two protocols")
            << QByteArray("DeviceIDZTY,ClientIDMQTT\nJ-1,c\n")
            << QStringLiteral("列属于不同的协议（DeviceIDZTY 属于 ZtyBlock，ClientIDMQTT 属于 "
                              "MqttBlock）");
        QTest::newRow("100 bytes")
            << QByteArray("DeviceIDZTY,PswZTY\nK-1,") + QByteArray(100, 'p') + "\n"
            << QStringLiteral("最多 99 字节");
    }
    void importRefusals() {
        QFETCH(QByteArray, list);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& ledger : {dir.filePath(QStringLiteral("line.ledger")), pg.url()}) {
            const QProcessEnvironment env = pg.clientEnv();
            const QString listPath = writeFile(dir, QStringLiteral("list.csv"), list);
            const Run first = cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                                   writeFile(dir, QStringLiteral("base.csv"), FourIdentities)},
                                  60000, env);
            // The PostgreSQL database keeps its list from row to row.
            QVERIFY2(first.code == 0 || first.err.contains(QStringLiteral("已在台账中")),
                     qPrintable(first.err));
            const QJsonObject before = status(ledger, env);
            const Run r = cli(
                {QStringLiteral("ledger"), QStringLiteral("import"), ledger, listPath}, 60000, env);
            QCOMPARE(r.code, 2);
            QVERIFY2(
                r.err.startsWith(
                    QStringLiteral("dtuconfig-cli: 清单“%1”未导入，台账未改动：\n").arg(listPath)),
                qPrintable(r.err));
            QVERIFY2(r.err.contains(expected), qPrintable(r.err));
            QCOMPARE(status(ledger, env), before);
        }
    }

    // Refused before anything is created or any unit touched.
    void refusedLedgers_data() {
        QTest::addColumn<QString>("ledger");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing file")
            << QStringLiteral("missing.ledger")
            << QStringLiteral("台账文件“missing.ledger”不存在：请检查路径，或先用 ledger import "
                              "导入身份清单。\n");
        QTest::newRow("password in the URL")
            << QStringLiteral("postgresql://line:hunter2@127.0.0.1/factory")
            << QStringLiteral(
                   "台账地址中不能含有密码：命令行会被别人看到。请去掉“:密码”，把密码放在"
                   "环境变量 PGPASSWORD 中，或写入 ~/.pgpass 文件（权限 0600）。\n");
    }
    void refusedLedgers() {
        QFETCH(QString, ledger);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode")}).isEmpty());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        for (const QStringList& args :
             {QStringList{QStringLiteral("ledger"), QStringLiteral("status"), ledger},
              QStringList{QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                          QStringLiteral("--ledger"), ledger}}) {
            p.start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 2);
            QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                     QStringLiteral("dtuconfig-cli: ") + expected);
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing.ledger"))));
        QVERIFY(sim.stop());
        QVERIFY(sim.record().value(QStringLiteral("commands")).toArray().isEmpty());
    }

    void wrongDatabasePassword() {
        const QProcessEnvironment env = pg.clientEnv(QStringLiteral("Wrong-Pw-31337"));
        const Run r =
            cli({QStringLiteral("ledger"), QStringLiteral("status"), pg.url()}, 60000, env);
        QCOMPARE(r.code, 2);
        QVERIFY2(
            r.err.startsWith(
                QStringLiteral(
                    "dtuconfig-cli: 无法连接台账数据库（主机 127.0.0.1，端口 %1，数据库 factory，"
                    "用户 line）：")
                    .arg(pg.port)),
            qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("password authentication failed")),
                 qPrintable(r.err));
        QVERIFY(!(r.out + r.err).contains(QStringLiteral("Wrong-Pw-31337")));
    }

    // Two units take the first two identities in import order, each its own ID
    // and password; a failing unit leaves its identity failed, the next unit
    // takes the next one; release brings back a failed one, never a done one.
    void identitiesOneUnitEach_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void identitiesOneUnitEach() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("line.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("units"));
            QVERIFY(!ledger.isEmpty());
        }
        const Run imported = cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                                  writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                                 60000, env);
        QCOMPARE(imported.code, 0);
        QCOMPARE(imported.out,
                 QStringLiteral("已导入 4 个身份到台账“%1”，现有空闲身份 4 个。\n").arg(ledger));
        if (!postgres) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(ledger).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }

        DtuSim a, b, c, d;
        QVERIFY(a.start({QStringLiteral("--config-mode")}).isEmpty());
        QVERIFY(b.start({QStringLiteral("--config-mode")}).isEmpty());
        // The information query is the unit's first command, the cloud line its third.
        QVERIFY(c.start({QStringLiteral("--config-mode"), QStringLiteral("--error-at"),
                         QStringLiteral("3")})
                    .isEmpty());
        const QString logPath = dir.filePath(QStringLiteral("line.log"));
        const QString recordPath = dir.filePath(QStringLiteral("line.jsonl"));
        const Run r =
            cliLong({QStringLiteral("download"), project, QStringLiteral("--port"), a.path,
                     QStringLiteral("--port"), b.path, QStringLiteral("--port"), c.path,
                     QStringLiteral("--ledger"), ledger, QStringLiteral("--station"),
                     QStringLiteral("ST-1"), QStringLiteral("--log"), logPath,
                     QStringLiteral("--report"), recordPath, QStringLiteral("--verbose")},
                    env);
        QCOMPARE(r.code, 1);
        // Three threads claim in any order; each unit's lines name its identity.
        const QHash<QString, QJsonObject> rows = report(ledger, env);
        QSet<QString> ports;
        QString failedKey;
        for (const QString& key : {QStringLiteral("UNIT-0001"), QStringLiteral("UNIT-0002"),
                                   QStringLiteral("UNIT-0003")}) {
            const QJsonObject row = rows.value(key);
            const QString port = row.value(QStringLiteral("port")).toString();
            ports.insert(port);
            QCOMPARE(row.value(QStringLiteral("station")).toString(), QStringLiteral("ST-1"));
            QVERIFY2(row.value(QStringLiteral("info"))
                         .toString()
                         .contains(QStringLiteral("IMEI 866123045678901")),
                     qPrintable(row.value(QStringLiteral("info")).toString()));
            QVERIFY(row.value(QStringLiteral("claimed")).toString().contains(QLatin1Char('T')));
            QVERIFY(!row.value(QStringLiteral("finished")).toString().isEmpty());
            QVERIFY(row.value(QStringLiteral("PswZTY")).isNull());
            const QString label = QStringLiteral("%1（%2）：").arg(port, key);
            if (port == c.path) {
                failedKey = key;
                QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
                QVERIFY2(row.value(QStringLiteral("message"))
                             .toString()
                             .contains(QStringLiteral("设备最后回复：ERROR")),
                         qPrintable(row.value(QStringLiteral("message")).toString()));
                QVERIFY2(r.err.contains(label + QStringLiteral("下载失败！")), qPrintable(r.err));
            } else {
                QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
                QVERIFY2(r.out.contains(label + QStringLiteral("下载成功！")), qPrintable(r.out));
            }
            // Only the information query comes before the claim.
            for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                QVERIFY2(!line.startsWith(port) ||
                             line.startsWith(port + QStringLiteral("（") + key) ||
                             line.startsWith(port + QStringLiteral("（未认领身份）")),
                         qPrintable(line));
            }
        }
        QCOMPARE(ports, (QSet<QString>{a.path, b.path, c.path}));
        QCOMPARE(rows.value(QStringLiteral("UNIT-0004")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("free"));
        QVERIFY(a.stop() && b.stop() && c.stop());
        for (const DtuSim* sim : {&a, &b}) {
            QString key;
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                if (it.value().value(QStringLiteral("port")).toString() == sim->path) {
                    key = it.key();
                }
            }
            const QString password =
                QStringLiteral("secret-") +
                QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}
                    .at(key.right(1).toInt() - 1);
            QVERIFY2(unitCloud(*sim).contains(key + QLatin1Char(',') + password),
                     qPrintable(unitCloud(*sim)));
        }

        // The next unit takes the next free identity, never the failed one.
        QVERIFY(d.start(QStringList{QStringLiteral("--config-mode")} + ownImei(4)).isEmpty());
        const Run next = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                  d.path, QStringLiteral("--ledger"), ledger},
                                 env);
        QCOMPARE(next.code, 0);
        QVERIFY2(next.out.startsWith(d.path + QStringLiteral("（UNIT-0004）：下载成功！")),
                 qPrintable(next.out));
        QCOMPARE(status(ledger, env), counts(0, 0, 3, 1, 0));

        // No identity is free: the unit is asked for its information and nothing more.
        DtuSim e;
        QVERIFY(e.start(QStringList{QStringLiteral("--config-mode")} + ownImei(5)).isEmpty());
        const Run none = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                  e.path, QStringLiteral("--ledger"), ledger},
                                 env);
        QCOMPARE(none.code, 1);
        QVERIFY2(
            none.err.contains(e.path + QStringLiteral("（未认领身份）：台账中已没有空闲的身份，"
                                                      "本设备未下载。")),
            qPrintable(none.err));
        QVERIFY(e.stop());
        const QJsonArray commands = e.record().value(QStringLiteral("commands")).toArray();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.at(0).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("AT+MINFO\r\n"));

        // Release: all or nothing, a done identity refused with the reason.
        const Run refused = cli({QStringLiteral("ledger"), QStringLiteral("release"), ledger,
                                 failedKey, QStringLiteral("UNIT-0004")},
                                60000, env);
        QCOMPARE(refused.code, 2);
        QCOMPARE(
            refused.err,
            QStringLiteral("dtuconfig-cli: "
                           "未释放任何身份：\n“UNIT-0004”：已成功下载到一台设备，该设备正在使用它，"
                           "不能释放。如设备已报废，请从清单中另取新的身份。\n"));
        const Run released = cli(
            {QStringLiteral("ledger"), QStringLiteral("release"), ledger, failedKey}, 60000, env);
        QCOMPARE(released.code, 0);
        QCOMPARE(released.out, QStringLiteral("已释放 1 个身份：%1。\n").arg(failedKey));
        const Run again = cli(
            {QStringLiteral("ledger"), QStringLiteral("release"), ledger, failedKey}, 60000, env);
        QCOMPARE(again.out, QStringLiteral("本来就是空闲的：%1。\n").arg(failedKey));
        QCOMPARE(status(ledger, env), counts(1, 0, 3, 0, 0));

        // No password anywhere without --with-secrets.
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QFile record(recordPath);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const Run csv =
            cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger}, 60000, env);
        const QString csvPath = dir.filePath(QStringLiteral("report.csv"));
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger,
                      QStringLiteral("-o"), csvPath},
                     60000, env)
                     .code,
                 0);
        QFile csvFile(csvPath);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QByteArray everything =
            (r.out + r.err + next.out + next.err + none.out + none.err + csv.out + csv.err)
                .toUtf8() +
            log.readAll() + record.readAll() + csvFile.readAll();
        for (const char* secret : {"secret-one", "secret-two", "secret-three", "secret-four"}) {
            QVERIFY2(!everything.contains(secret), secret);
        }
        QVERIFY2(csv.out.contains(QStringLiteral("UNIT-0004,done,")), qPrintable(csv.out));
        const Run secrets = cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger,
                                 QStringLiteral("--with-secrets")},
                                60000, env);
        QVERIFY2(secrets.out.contains(QStringLiteral("secret-four")), qPrintable(secrets.out));
    }

    // Keys and values are data: quotes and semicolons go in and come out as written.
    void keysWithQuotesAndSemicolons() {
        QTemporaryDir dir;
        const QString ledger = dir.filePath(QStringLiteral("odd.ledger"));
        const QString list = writeFile(
            dir, QStringLiteral("odd.csv"),
            "DeviceIDZTY,PswZTY\r\n\"X'1\"\";DROP TABLE dtu_ledger_identity;--\",\"p'w;\"\"\"\r\n");
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger, list}).code, 0);
        const QString key = QStringLiteral("X'1\";DROP TABLE dtu_ledger_identity;--");
        QTemporaryDir units;
        const QString project = writeZtyProject(units);
        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode")}).isEmpty());
        const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                               sim.path, QStringLiteral("--ledger"), ledger});
        QCOMPARE(r.code, 0);
        QVERIFY(sim.stop());
        QCOMPARE(unitCloud(sim).section(QLatin1Char(','), 3, 4), key + QStringLiteral(",p'w;\""));
        const Run rep = cli({QStringLiteral("ledger"), QStringLiteral("report"), ledger,
                             QStringLiteral("--json"), QStringLiteral("--with-secrets")});
        const QJsonObject row = QJsonDocument::fromJson(rep.out.toUtf8()).object();
        QCOMPARE(row.value(QStringLiteral("key")).toString(), key);
        QCOMPARE(row.value(QStringLiteral("PswZTY")).toString(), QStringLiteral("p'w;\""));
        QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
    }

    // kill -9 in the middle of a download: the claim is never free again by
    // itself, and the next look at the ledger reports it interrupted.
    void killedDownloadIsInterrupted_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void killedDownloadIsInterrupted() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("kill.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("killed"));
            QVERIFY(!ledger.isEmpty());
        }
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--delay"),
                           QStringLiteral("300")})
                    .isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), ledger});
        QVERIFY(p.waitForStarted());
        QByteArray progress;
        QTRY_VERIFY_WITH_TIMEOUT((progress += p.readAllStandardError()).contains("[2/"), 30000);
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(sim.stop());
        if (postgres) {
            // A lock gone proves nothing before the claim's deadline (a
            // server restart drops the living's locks too): once it has
            // passed by the server's clock, the claim is interrupted.
            QCOMPARE(status(ledger, env), counts(3, 1, 0, 0, 0));
            QVERIFY(pg.queryValue(QStringLiteral("killed"),
                                  QStringLiteral("UPDATE dtu_ledger_identity SET deadline = "
                                                 "now() - interval '1 second' WHERE state = "
                                                 "'claimed' RETURNING ident_key"))
                        .startsWith(QStringLiteral("UNIT-0001")));
        }
        QCOMPARE(status(ledger, env), counts(3, 0, 0, 0, 1));
        const QJsonObject row = report(ledger, env).value(QStringLiteral("UNIT-0001"));
        QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("interrupted"));
        QVERIFY2(row.value(QStringLiteral("message"))
                     .toString()
                     .contains(QStringLiteral("下载结果不明")),
                 qPrintable(row.value(QStringLiteral("message")).toString()));
    }

    // Several stations at once on one ledger: every identity goes to one unit only.
    void stationsAtOnce_data() {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<int>("stations");
        QTest::newRow("three processes, one SQLite file") << false << 3;
        QTest::newRow("four processes, one PostgreSQL database") << true << 4;
    }
    void stationsAtOnce() {
        QFETCH(bool, postgres);
        QFETCH(int, stations);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("shared.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("shared"));
            QVERIFY(!ledger.isEmpty());
        }
        QByteArray list = "DeviceIDZTY,PswZTY\n";
        for (int i = 1; i <= 12; ++i) {
            list += QStringLiteral("ID-%1,pw-%1\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
        }
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), list)},
                     60000, env)
                     .code,
                 0);
        // Two units per station.
        std::vector<std::unique_ptr<DtuSim>> sims;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int s = 0; s < stations; ++s) {
            QStringList args{QStringLiteral("download"),  project,
                             QStringLiteral("--ledger"),  ledger,
                             QStringLiteral("--station"), QStringLiteral("ST-%1").arg(s)};
            for (int u = 0; u < 2; ++u) {
                sims.push_back(std::make_unique<DtuSim>());
                QVERIFY(sims.back()
                            ->start(QStringList{QStringLiteral("--config-mode")} +
                                    ownImei(int(sims.size())))
                            .isEmpty());
                args << QStringLiteral("--port") << sims.back()->path;
            }
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
            runs.back()->start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
        }
        for (auto& p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
        }
        QSet<QString> ids;
        for (auto& sim : sims) {
            QVERIFY(sim->stop());
            ids.insert(unitCloud(*sim));
        }
        QCOMPARE(ids.size(), stations * 2);
        QCOMPARE(status(ledger, env), counts(12 - stations * 2, 0, stations * 2, 0, 0));
    }

    // A unit the ledger knows by its IMEI gets back the identity it holds:
    // no second identity is used, and the report says it was the same unit.
    void sameUnitGetsItsIdentityBack_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void sameUnitGetsItsIdentityBack() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("again.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("again"));
            QVERIFY(!ledger.isEmpty());
        }
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        for (int round = 0; round < 2; ++round) {
            DtuSim sim;
            QVERIFY(
                sim.start(QStringList{QStringLiteral("--config-mode")} + ownImei(42)).isEmpty());
            const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                   sim.path, QStringLiteral("--ledger"), ledger},
                                  env);
            QCOMPARE(r.code, 0);
            QVERIFY2(r.out.startsWith(sim.path + QStringLiteral("（UNIT-0001）：下载成功！")),
                     qPrintable(r.out + r.err));
            QVERIFY(sim.stop());
            QVERIFY(unitCloud(sim).contains(QStringLiteral("UNIT-0001,secret-one")));
        }
        QJsonObject expected = counts(3, 0, 1, 0, 0);
        expected.insert(QStringLiteral("again"), 1);
        QCOMPARE(status(ledger, env), expected);
        const QJsonObject row = report(ledger, env).value(QStringLiteral("UNIT-0001"));
        QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
        QCOMPARE(row.value(QStringLiteral("message")).toString(),
                 QStringLiteral("同一设备（IMEI 866000000000042）再次下载：下载成功！"));
        // Another unit takes the next identity.
        DtuSim other;
        QVERIFY(other.start(QStringList{QStringLiteral("--config-mode")} + ownImei(43)).isEmpty());
        const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                               other.path, QStringLiteral("--ledger"), ledger},
                              env);
        QVERIFY2(r.out.startsWith(other.path + QStringLiteral("（UNIT-0002）：下载成功！")),
                 qPrintable(r.out + r.err));
    }

    // A unit killed in the middle of its download and put back: it gets the
    // identity it held (it may have been written to it), not a second one.
    void killedUnitGetsItsIdentityBack_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void killedUnitGetsItsIdentityBack() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("back.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("killed_back"));
            QVERIFY(!ledger.isEmpty());
        }
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        {
            DtuSim sim;
            QVERIFY(sim.start(slowUnit(51)).isEmpty());
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                    {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                     QStringLiteral("--ledger"), ledger});
            QByteArray seen;
            QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(30000));
        }
        DtuSim sim;
        QVERIFY(sim.start(QStringList{QStringLiteral("--config-mode")} + ownImei(51)).isEmpty());
        const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                               sim.path, QStringLiteral("--ledger"), ledger},
                              env);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(sim.path + QStringLiteral("（UNIT-0001）：下载成功！")),
                 qPrintable(r.out + r.err));
        QCOMPARE(status(ledger, env), counts(3, 0, 1, 0, 0));
    }

    // --force never frees a claim whose claimer still holds its lock: the
    // download goes on and is recorded.
    void liveClaimIsNotForcedOut_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void liveClaimIsNotForcedOut() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QString ledger = dir.filePath(QStringLiteral("force.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("forced_live"));
            QVERIFY(!ledger.isEmpty());
        }
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(61)).isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        const Run forced = cli({QStringLiteral("ledger"), QStringLiteral("release"), ledger,
                                QStringLiteral("UNIT-0001"), QStringLiteral("--force")},
                               60000, env);
        QCOMPARE(forced.code, 2);
        QVERIFY2(forced.err.contains(QStringLiteral("“UNIT-0001”：认领它的程序仍在运行")),
                 qPrintable(forced.err));
        // The next unit takes the next identity.
        DtuSim next;
        QVERIFY(next.start(QStringList{QStringLiteral("--config-mode")} + ownImei(62)).isEmpty());
        const Run other = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                   next.path, QStringLiteral("--ledger"), ledger},
                                  env);
        QVERIFY2(other.out.startsWith(next.path + QStringLiteral("（UNIT-0002）：下载成功！")),
                 qPrintable(other.out + other.err));
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput())
                    .contains(QStringLiteral("共 1 台，全部成功。")));
        QCOMPARE(status(ledger, env), counts(2, 0, 2, 0, 0));
    }

    // The side file of a SQLite ledger's claims: found beside the real file
    // whatever link a station opened it through, and, when it is removed
    // while a unit downloads, the claim is not taken for dead. Freed by force
    // then, the download's outcome is never reported as recorded success.
    void claimsSideFileThroughLinksAndRemoval() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QString real = dir.filePath(QStringLiteral("real.ledger"));
        const QString link = dir.filePath(QStringLiteral("link.ledger"));
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), real,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)})
                     .code,
                 0);
        QVERIFY(QFile::link(real, link));
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(71)).isEmpty());
        QProcess p;
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), link});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        QCOMPARE(status(real), counts(3, 1, 0, 0, 0));
        QVERIFY(QFile::remove(real + QStringLiteral("-claims")));
        QCOMPARE(status(real), counts(3, 1, 0, 0, 0));
        QCOMPARE(status(link), counts(3, 1, 0, 0, 0));
        const Run plain = cli({QStringLiteral("ledger"), QStringLiteral("release"), real,
                               QStringLiteral("UNIT-0001")});
        QCOMPARE(plain.code, 2);
        // Nothing proves its claimer alive or gone now: the one who checked
        // may force it.
        const Run forced = cli({QStringLiteral("ledger"), QStringLiteral("release"), real,
                                QStringLiteral("UNIT-0001"), QStringLiteral("--force")});
        QCOMPARE(forced.code, 0);
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(seen + p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(!out.contains(QStringLiteral("下载成功")) &&
                     !out.contains(QStringLiteral("全部成功")),
                 qPrintable(out));
        QVERIFY2(err.contains(QStringLiteral("（UNIT-0001）：已下载，但结果未能记入台账。")) &&
                     err.contains(QStringLiteral("身份“UNIT-0001”在下载期间被强制释放")),
                 qPrintable(err));
        // The unit has it: the ledger says so, and the next unit gets the next one.
        const QJsonObject row = report(real).value(QStringLiteral("UNIT-0001"));
        QCOMPARE(row.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
        QCOMPARE(status(real), counts(3, 0, 1, 0, 0));
    }

    // A server restart drops every session's advisory locks, the living
    // claimers' too: the claim stays claimed (its deadline by the server's
    // clock has not passed), a plain release is refused, and the download's
    // outcome is recorded.
    void serverRestartKeepsLiveClaim() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        const QString ledger = pg.createDatabase(QStringLiteral("restarted"));
        QVERIFY(!ledger.isEmpty());
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(81)).isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        pg.pause();
        QString why;
        QVERIFY2(pg.resume(&why), qPrintable(why));
        QCOMPARE(status(ledger, env), counts(3, 1, 0, 0, 0));
        const Run plain = cli({QStringLiteral("ledger"), QStringLiteral("release"), ledger,
                               QStringLiteral("UNIT-0001")},
                              60000, env);
        QCOMPARE(plain.code, 2);
        DtuSim next;
        QVERIFY(next.start(QStringList{QStringLiteral("--config-mode")} + ownImei(82)).isEmpty());
        const Run other = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                   next.path, QStringLiteral("--ledger"), ledger},
                                  env);
        QVERIFY2(other.out.startsWith(next.path + QStringLiteral("（UNIT-0002）：下载成功！")),
                 qPrintable(other.out + other.err));
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(seen + p.readAllStandardError())));
        QCOMPARE(status(ledger, env), counts(2, 0, 2, 0, 0));
    }

    // Killed while its outcome waits for the database (the server stopped):
    // the outcome is on this computer already, and the next command writes it.
    void killWhileRecordingKeepsTheOutcome() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        const QString ledger = pg.createDatabase(QStringLiteral("killed_recording"));
        QVERIFY(!ledger.isEmpty());
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(91)).isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        pg.pause();
        // The last command's progress line: the download is over, its outcome
        // is being recorded.
        const QRegularExpression last(QStringLiteral("\\[(\\d+)/\\1\\]"));
        QElapsedTimer t;
        t.start();
        while (!last.match(QString::fromUtf8(seen)).hasMatch() && t.elapsed() < 60000) {
            p.waitForReadyRead(200);
            seen += p.readAllStandardError();
        }
        QVERIFY2(last.match(QString::fromUtf8(seen)).hasMatch(), seen.constData());
        QTest::qWait(2000);
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(30000));
        QString why;
        QVERIFY2(pg.resume(&why), qPrintable(why));
        const Run later = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")},
            60000, env);
        QVERIFY2(later.err.startsWith(
                     QStringLiteral("本机暂存的 1 个下载结果已记入台账“%1”。").arg(ledger)),
                 qPrintable(later.err));
        QCOMPARE(QJsonDocument::fromJson(later.out.toUtf8()).object(), counts(3, 0, 1, 0, 0));
    }

    // A row held by another session longer than the server's statement bound:
    // the words say so, and the retries, prepared anew, record the outcome
    // once the row is free.
    void statementTimeoutIsRetried() {
        QTemporaryDir dir;
        const QProcessEnvironment env = pg.clientEnv();
        const QString url = pg.createDatabase(QStringLiteral("timeout"));
        QVERIFY(!url.isEmpty());
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), url,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        qputenv("PGPASSWORD", pg.password.toUtf8());
        ledger::Address a;
        QString why;
        QVERIFY(ledger::parseAddress(url, a, &why));
        auto l = ledger::Ledger::open(a, ledger::Ledger::Open::Existing, &why);
        QVERIFY2(l, qPrintable(why));
        const auto claim = l->claim(QStringLiteral("ST"), QStringLiteral("P1"), {}, &why);
        QVERIFY2(claim, qPrintable(why));
        QProcess holder;
        holder.setProcessEnvironment(env);
        holder.start(
            qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin")) +
                QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(pg.port),
             QStringLiteral("-U"), pg.user, QStringLiteral("-d"), QStringLiteral("timeout"),
             QStringLiteral("-c"),
             QStringLiteral("BEGIN; SELECT seq FROM dtu_ledger_identity WHERE ident_key = "
                            "'UNIT-0001' FOR UPDATE; SELECT pg_sleep(14); COMMIT;")});
        QVERIFY(holder.waitForStarted());
        QTest::qWait(1500);
        ledger::Outcome ok;
        ok.ok = true;
        ok.message = QStringLiteral("下载成功！");
        QVERIFY(!l->finish(*claim, ok, &why));
        QVERIFY2(why.contains(QStringLiteral("另一个连接锁住了台账中要用的行或表，等了 10 秒仍未"
                                             "放开")) &&
                     !why.contains(QStringLiteral("57014")) &&
                     !why.contains(QStringLiteral("cancel")),
                 qPrintable(why));
        QCOMPARE(l->record(*claim, ok, &why), ledger::Recorded::Yes);
        QVERIFY(holder.waitForFinished(30000));
        l.reset();
        QCOMPARE(status(url, env), counts(3, 0, 1, 0, 0));
    }

    // A claim made in another pid namespace (a container with the host's
    // name) is alive while its process runs, and dead once it is killed.
    void claimFromAnotherPidNamespace() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QString ledger = dir.filePath(QStringLiteral("ns.ledger"));
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)})
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(7)).isEmpty());
        QProcess p;
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
                 qEnvironmentVariable("DTUCONFIG_CLI"), QStringLiteral("download"), project,
                 QStringLiteral("--port"), sim.path, QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        QCOMPARE(status(ledger), counts(3, 1, 0, 0, 0));
        QCOMPARE(report(ledger).value(QStringLiteral("UNIT-0001")).value(QStringLiteral("state")),
                 QJsonValue(QStringLiteral("claimed")));
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(30000));
        QTRY_COMPARE_WITH_TIMEOUT(status(ledger), counts(3, 0, 0, 0, 1), 10000);
    }

    // The database stopped in the middle of a download: the program
    // reconnects and records both outcomes when it comes back in time; when it
    // does not, the outcomes wait on this computer, the lines say so, and the
    // next command that opens the ledger writes them. No driver chatter.
    void databaseGoneMidRun_data() {
        QTest::addColumn<bool>("back");
        QTest::newRow("back after 3 s") << true;
        QTest::newRow("gone for good") << false;
    }
    void databaseGoneMidRun() {
        QFETCH(bool, back);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        const QString ledger =
            pg.createDatabase(back ? QStringLiteral("gone_back") : QStringLiteral("gone_long"));
        QVERIFY(!ledger.isEmpty());
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim a, b;
        QVERIFY(a.start(slowUnit(11)).isEmpty());
        QVERIFY(b.start(slowUnit(12)).isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), a.path,
                 QStringLiteral("--port"), b.path, QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/", 2), seen.constData());
        pg.pause();
        QString why;
        if (back) {
            QTest::qWait(3000);
            QVERIFY2(pg.resume(&why), qPrintable(why));
        }
        QVERIFY(p.waitForFinished(120000));
        seen += p.readAllStandardError();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(seen);
        for (const char* chatter : {"QSqlQuery", "QSqlDatabase", "Unable to free", "QPSQL"}) {
            QVERIFY2(!err.contains(QLatin1String(chatter)), qPrintable(err));
        }
        if (back) {
            QCOMPARE(p.exitCode(), 0);
            QVERIFY2(out.contains(QStringLiteral("共 2 台，全部成功。")), qPrintable(out + err));
            QCOMPARE(status(ledger, env), counts(2, 0, 2, 0, 0));
            return;
        }
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(!out.contains(QStringLiteral("全部成功")), qPrintable(out));
        QCOMPARE(err.count(QStringLiteral("已下载，结果暂存本机，未记入台账")), 5);
        QVERIFY2(err.contains(
                     QStringLiteral("共 2 台：成功 0 台，已下载，结果暂存本机，未记入台账 2 台")),
                 qPrintable(err));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(journalPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile journal(journalPath());
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const QByteArray kept = journal.readAll();
        QVERIFY(kept.contains("gone_long") && !kept.contains("secret-"));

        QVERIFY2(pg.resume(&why), qPrintable(why));
        const Run later = cli(
            {QStringLiteral("ledger"), QStringLiteral("status"), ledger, QStringLiteral("--json")},
            60000, env);
        QVERIFY2(later.err.startsWith(
                     QStringLiteral("本机暂存的 2 个下载结果已记入台账“%1”。").arg(ledger)),
                 qPrintable(later.err));
        QCOMPARE(QJsonDocument::fromJson(later.out.toUtf8()).object(), counts(2, 0, 2, 0, 0));
        QVERIFY(journal.seek(0));
        QFile again(journalPath());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(!again.readAll().contains("gone_long"));
    }

    // A network that swallows everything (the proxy acknowledges and
    // forwards nothing): the download ends within the bound, its outcome kept
    // on this computer, written once the network is back.
    void stalledNetworkEndsInTime() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        QVERIFY(!pg.createDatabase(QStringLiteral("stalled")).isEmpty());
        TcpProxy proxy;
        const int port = proxy.start(pg.port);
        QVERIFY(port > 0);
        const QString ledger =
            QStringLiteral("postgresql://line@127.0.0.1:%1/stalled?connect_timeout=3").arg(port);
        QCOMPARE(cli({QStringLiteral("ledger"), QStringLiteral("import"), ledger,
                      writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                     60000, env)
                     .code,
                 0);
        DtuSim sim;
        QVERIFY(sim.start(slowUnit(21)).isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("DTUCONFIG_CLI"),
                {QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                 QStringLiteral("--ledger"), ledger});
        QByteArray seen;
        QVERIFY2(waitFor(p, seen, "[2/"), seen.constData());
        proxy.stall();
        QElapsedTimer stalled;
        stalled.start();
        QVERIFY(p.waitForFinished(90000));
        // The rest of the download takes about 2 s; recording is bounded at 30 s.
        QVERIFY2(stalled.elapsed() < 35000, qPrintable(QString::number(stalled.elapsed())));
        seen += p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(
            QString::fromUtf8(seen).contains(QStringLiteral("已下载，结果暂存本机，未记入台账")),
            seen.constData());
        proxy.resume();
        QCOMPARE(status(ledger, env), counts(3, 0, 1, 0, 0));
    }

    // Damaged, truncated, foreign and read-only ledgers are named with their
    // reason, refused by every command before any port opens, and left as
    // they were.
    void damagedLedgers_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("garbage") << "garbage"
                                 << "不是 SQLite 数据库（文件开头不对）";
        QTest::newRow("truncated") << "truncated"
                                   << "已损坏（";
        QTest::newRow("foreign") << "foreign"
                                 << "是别的 SQLite 数据库，不是身份台账";
        QTest::newRow("read-only file") << "read-only file"
                                        << "是只读的（";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "不可写（";
    }
    void damagedLedgers() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("line"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/line.ledger");
        const QString fixture =
            qEnvironmentVariable("DTU_TEST_DATA") + QStringLiteral("/ledger-v1.sqlite");
        if (kind == QLatin1String("garbage")) {
            QVERIFY(!writeFile(base, QStringLiteral("line/line.ledger"),
                               QByteArray("not a ledger\n").repeated(300))
                         .isEmpty());
        } else if (kind == QLatin1String("foreign")) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE orders (id INTEGER)"));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        } else {
            QVERIFY(QFile::copy(fixture, path));
            if (kind == QLatin1String("truncated")) {
                QVERIFY(QFile::resize(path, 8192));
            }
        }
        const bool asRoot = ::geteuid() == 0;
        QStringList runAs;
        QFile::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QFile::Permissions folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther;
        if (kind == QLatin1String("read-only file")) {
            // As root nothing is read-only to the program: it runs as nobody.
            if (asRoot) {
                folderMode |= QFileDevice::WriteGroup | QFileDevice::WriteOther;
                runAs = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                         QStringLiteral("--")};
            } else {
                fileMode = QFileDevice::ReadOwner;
            }
        } else if (kind == QLatin1String("read-only folder")) {
            fileMode |= QFileDevice::WriteGroup | QFileDevice::WriteOther;
            if (asRoot) {
                runAs = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                         QStringLiteral("--")};
            } else {
                folderMode = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
            }
        }
        QVERIFY(QFile::setPermissions(
            base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ExeGroup | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(path, fileMode));
        const QString list = writeFile(base, QStringLiteral("list.csv"), FourIdentities);
        QVERIFY(QFile::setPermissions(list, fileMode | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(folder, folderMode));
        const QString project = writeZtyProject(base);
        QVERIFY(QFile::setPermissions(project, fileMode | QFileDevice::ReadOther));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        DtuSim sim;
        QVERIFY(sim.start({QStringLiteral("--config-mode")}).isEmpty());
        for (const QStringList& args :
             {QStringList{QStringLiteral("ledger"), QStringLiteral("status"), path},
              QStringList{QStringLiteral("ledger"), QStringLiteral("import"), path, list},
              QStringList{QStringLiteral("download"), project, QStringLiteral("--port"), sim.path,
                          QStringLiteral("--ledger"), path}}) {
            QProcess p;
            if (runAs.isEmpty()) {
                p.start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
            } else {
                p.start(runAs.first(),
                        runAs.mid(1) + QStringList{qEnvironmentVariable("DTUCONFIG_CLI")} + args);
            }
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QCOMPARE(p.exitCode(), 2);
            QVERIFY2(err.contains(QStringLiteral("“%1”").arg(path)) && err.contains(expected),
                     qPrintable(err));
            QVERIFY2(!err.contains(QStringLiteral("中没有身份台账")) &&
                         !err.contains(QStringLiteral("cannot rollback")),
                     qPrintable(err));
        }
        QVERIFY(sim.stop());
        QVERIFY(sim.record().value(QStringLiteral("commands")).toArray().isEmpty());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("line.ledger")});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }

    // --set and --set-per-port take what the window can type: 99 bytes of a
    // 100-byte field; a list that cannot be read is named as the identity list.
    void handWrittenValues() {
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        for (const QString& option : {QStringLiteral("--set"), QStringLiteral("--set-per-port")}) {
            const QString prefix =
                option == QLatin1String("--set") ? QString() : QStringLiteral("COM9:");
            const Run r =
                cli({QStringLiteral("download"), project, QStringLiteral("--port"),
                     QStringLiteral("COM9"), option,
                     prefix + QStringLiteral("DeviceIDZTY=") + QString(100, QLatin1Char('d'))});
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(QStringLiteral("太长：最多 99 字节（一个汉字占 2 字节），现有 "
                                                   "100 字节。")),
                     qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("…（共 100 个字符）")), qPrintable(r.err));
        }
        const Run missing =
            cli({QStringLiteral("ledger"), QStringLiteral("import"),
                 dir.filePath(QStringLiteral("x.ledger")), dir.filePath(QStringLiteral("no.csv"))});
        QCOMPARE(missing.code, 2);
        QVERIFY2(missing.err.contains(QStringLiteral("身份清单")) &&
                     !missing.err.contains(QStringLiteral("变量表")),
                 qPrintable(missing.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x.ledger"))));
    }

    // libpq's forms: a socket folder as host, parameters in the query; a
    // refused address is quoted whole.
    void addressForms() {
        const QProcessEnvironment env = pg.clientEnv();
        QVERIFY(!pg.createDatabase(QStringLiteral("socket")).isEmpty());
        QTemporaryDir dir;
        const QString socket = QString::fromLatin1(QUrl::toPercentEncoding(pg.socketFolder()));
        const QString url = QStringLiteral("postgresql://line@") + socket + QLatin1Char(':') +
                            QString::number(pg.port) +
                            QStringLiteral("/socket?sslmode=disable&application_name=tst-ledger"
                                           "&connect_timeout=5");
        const Run r = cli({QStringLiteral("ledger"), QStringLiteral("import"), url,
                           writeFile(dir, QStringLiteral("ids.csv"), FourIdentities)},
                          60000, env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out,
                 QStringLiteral("已导入 4 个身份到台账“%1”，现有空闲身份 4 个。\n").arg(url));
        const QString bad =
            QStringLiteral("postgresql://line@127.0.0.1:%1/factory?sslmode=sometimes").arg(pg.port);
        const Run refused =
            cli({QStringLiteral("ledger"), QStringLiteral("status"), bad}, 60000, env);
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("“%1”").arg(bad)), qPrintable(refused.err));
    }

    // A ledger of the first version, made by the program before it, is
    // migrated in place by the first command that opens it; its units are
    // known again by the IMEIs they answered with.
    void migratesVersion1_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void migratesVersion1() {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        const QString project = writeZtyProject(dir);
        const QProcessEnvironment env = pg.clientEnv();
        const QString data = qEnvironmentVariable("DTU_TEST_DATA");
        QString ledger = dir.filePath(QStringLiteral("v1.ledger"));
        if (postgres) {
            ledger = pg.createDatabase(QStringLiteral("v1"));
            QString why;
            QVERIFY2(pg.loadSql(QStringLiteral("v1"),
                                data + QStringLiteral("/ledger-v1-postgres.sql"), &why),
                     qPrintable(why));
        } else {
            QVERIFY(QFile::copy(data + QStringLiteral("/ledger-v1.sqlite"), ledger));
            QVERIFY(
                QFile::setPermissions(ledger, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QCOMPARE(status(ledger, env), counts(2, 0, 1, 1, 0));
        QString version;
        QString id;
        if (postgres) {
            version = pg.queryValue(QStringLiteral("v1"),
                                    QStringLiteral("SELECT value FROM dtu_ledger_meta WHERE name = "
                                                   "'schema_version'"));
            id = pg.queryValue(QStringLiteral("v1"), QStringLiteral("SELECT value FROM "
                                                                    "dtu_ledger_meta WHERE name = "
                                                                    "'ledger_id'"));
        } else {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            db.setDatabaseName(ledger);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT value FROM dtu_ledger_meta WHERE name = "
                                          "'schema_version'")) &&
                    q.next());
            version = q.value(0).toString();
            QVERIFY(q.exec(QStringLiteral("SELECT value FROM dtu_ledger_meta WHERE name = "
                                          "'ledger_id'")) &&
                    q.next());
            id = q.value(0).toString();
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("v1"));
        }
        QCOMPARE(version, QStringLiteral("3"));
        // The ledger's own id, given by the migration: this computer's journal keys by it.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                   "[0-9a-f]{4}-[0-9a-f]{12}$"))
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        const QHash<QString, QJsonObject> rows = report(ledger, env);
        QCOMPARE(rows.value(QStringLiteral("V1-0002")).value(QStringLiteral("claimed")).toString(),
                 QStringLiteral("2026-12-17T22:57:%1Z").arg(postgres ? 37 : 16));
        QCOMPARE(rows.value(QStringLiteral("V1-0003")).value(QStringLiteral("claimed")).toString(),
                 QString());
        // The unit that holds V1-0002 gets it again; the one V1-0001 failed on gets that one.
        const QList<QPair<QString, QString>> units = {{"866000000000011", "V1-0002"},
                                                      {"866000000000022", "V1-0001"},
                                                      {"866000000000033", "V1-0003"}};
        for (const auto& [imei, key] : units) {
            DtuSim sim;
            QVERIFY(sim.start({QStringLiteral("--config-mode"), QStringLiteral("--imei"), imei})
                        .isEmpty());
            const Run r = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                   sim.path, QStringLiteral("--ledger"), ledger},
                                  env);
            QVERIFY2(r.out.startsWith(sim.path + QStringLiteral("（%1）：下载成功！").arg(key)),
                     qPrintable(r.out + r.err));
        }
        QJsonObject expected = counts(1, 0, 3, 0, 0);
        expected.insert(QStringLiteral("again"), 1);
        QCOMPARE(status(ledger, env), expected);
    }

private:
    PgServer pg;
};

QTEST_GUILESS_MAIN(TestLedger)
#include "tst_ledger.moc"
