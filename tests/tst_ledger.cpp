// The identity ledger through dtuconfig-cli, on a SQLite file and on a
// PostgreSQL server of the suite's own, with simulated units: import and its
// refusals, one identity per unit, failures, release, no identity left, a
// killed download, several stations at once, and the secrets kept out of
// every output.

#include "CliRun.h"
#include "DtuSim.h"
#include "PgServer.h"
#include "project/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

Run cliLong(const QStringList& args, const QProcessEnvironment& env = {}) {
    return cli(args, 120000, env);
}

// A 组态云 project with one variable; the identity's ID and password come from the ledger.
QString writeProject(const QTemporaryDir& dir) {
    DeviceSettings s;
    s.Protocol = ProtocolZTY;
    setFieldBytes(s.ZtyBlock, zty::AddrZTY, "cloud.lan");
    setFieldBytes(s.ZtyBlock, zty::PortZTY, "8080");
    setFieldBytes(s.ZtyBlock, zty::DeviceIDZTY, "FILE-ID");
    setFieldBytes(s.ZtyBlock, zty::PswZTY, "file-pw");
    auto t = std::make_unique<VarTable>();
    (*t)[0].setRegType(3);
    (*t)[0].setDataType(5);
    (*t)[0].setPlcAddr(1);
    (*t)[0].setAddr(100);
    (*t)[0].setVarName("T1");
    t->VarCount = 1;
    const QString path = dir.filePath(QStringLiteral("unit.rorizo2"));
    return WriteProjectFile(path, s, *t) ? path : QString();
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
        const QString project = writeProject(dir);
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
        const QString project = writeProject(dir);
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
        QVERIFY(d.start({QStringLiteral("--config-mode")}).isEmpty());
        const Run next = cliLong({QStringLiteral("download"), project, QStringLiteral("--port"),
                                  d.path, QStringLiteral("--ledger"), ledger},
                                 env);
        QCOMPARE(next.code, 0);
        QVERIFY2(next.out.startsWith(d.path + QStringLiteral("（UNIT-0004）：下载成功！")),
                 qPrintable(next.out));
        QCOMPARE(status(ledger, env), counts(0, 0, 3, 1, 0));

        // No identity is free: the unit is asked for its information and nothing more.
        DtuSim e;
        QVERIFY(e.start({QStringLiteral("--config-mode")}).isEmpty());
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
        const QString project = writeProject(units);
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
        const QString project = writeProject(dir);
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
        const QString project = writeProject(dir);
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
                QVERIFY(sims.back()->start({QStringLiteral("--config-mode")}).isEmpty());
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

private:
    PgServer pg;
};

QTEST_GUILESS_MAIN(TestLedger)
#include "tst_ledger.moc"
