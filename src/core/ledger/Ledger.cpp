#include "ledger/Ledger.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledger {
namespace {

// The advisory locks of claims live in this namespace of the database's locks,
// the identity's number being the second half ("DTUC").
constexpr int LockSpace = 0x44545543;

QString now() {
    const QDateTime t = QDateTime::currentDateTime();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

qint64 epochSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

QString sqlReason(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) {
        text = e.driverText().trimmed();
    }
    // libpq never repeats the password, but a message must not be the place
    // where one would first leak.
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (password.size() >= 3) {
        text.replace(password, QStringLiteral("…"));
    }
    return text.isEmpty() ? QStringLiteral("未知原因") : text;
}

QString valuesJson(const Values& values) {
    QJsonArray a;
    for (const auto& [column, value] : values) {
        a.append(QJsonArray{column, value});
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

Values valuesFromJson(const QString& text) {
    Values values;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        values.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return values;
}

State stateOf(const QString& key) {
    static const QHash<QString, State> states = {
        {QStringLiteral("free"), State::Free},
        {QStringLiteral("claimed"), State::Claimed},
        {QStringLiteral("done"), State::Done},
        {QStringLiteral("failed"), State::Failed},
        {QStringLiteral("interrupted"), State::Interrupted}};
    return states.value(key, State::Interrupted);
}

QString readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(f.read(4096)).trimmed();
}

// Field 22 of /proc/PID/stat: when the process started, in ticks since boot.
// The command name before it may hold spaces and brackets: count from the last ')'.
qint64 processStart(qint64 pid) {
    const QString stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    if (close < 0) {
        return 0;
    }
    const QStringList fields = stat.mid(close + 2).split(QLatin1Char(' '));
    // After the name: state is field 3, so start time (22) is index 19.
    return fields.size() > 19 ? fields.at(19).toLongLong() : 0;
}

// The SQLite file as a URI that opens an existing file only (mode=rw): the
// driver must never create one where the user mistyped a name.
QString sqliteUri(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) +
           QStringLiteral("?mode=rw");
}

} // namespace

QString stateKey(State state) {
    switch (state) {
    case State::Free:
        return QStringLiteral("free");
    case State::Claimed:
        return QStringLiteral("claimed");
    case State::Done:
        return QStringLiteral("done");
    case State::Failed:
        return QStringLiteral("failed");
    case State::Interrupted:
        return QStringLiteral("interrupted");
    }
    return QStringLiteral("interrupted");
}

QString Address::display() const {
    if (!postgres) {
        return path;
    }
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

bool parseAddress(const QString& text, Address& a, QString* error) {
    a = Address();
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://"))) {
        if (text.trimmed().isEmpty()) {
            *error = QStringLiteral("台账不能为空：请给出台账文件的路径，或 "
                                    "postgresql://用户@主机[:端口]/数据库。");
            return false;
        }
        a.path = text;
        return true;
    }
    a.postgres = true;
    const QUrl url(text, QUrl::StrictMode);
    // Checked before anything else, so that a password never reaches a message.
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) {
        *error = QStringLiteral("台账地址中不能含有密码：命令行会被别人看到。请去掉“:密码”，"
                                "把密码放在环境变量 PGPASSWORD 中，或写入 ~/.pgpass 文件"
                                "（权限 0600）。");
        return false;
    }
    const QString shown = text.section(QLatin1Char('?'), 0, 0);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() ||
        url.path().size() < 2 || url.path().indexOf(QLatin1Char('/'), 1) >= 0 || url.hasQuery() ||
        url.hasFragment()) {
        *error = QStringLiteral("台账地址“%1”应写成 postgresql://用户@主机[:端口]/数据库，"
                                "如 postgresql://line@10.0.0.5:5432/factory。")
                     .arg(shown);
        return false;
    }
    a.user = url.userName();
    a.host = url.host();
    a.port = url.port(5432);
    a.database = url.path().mid(1);
    return true;
}

Holder thisProcess() {
    Holder h;
    h.host = QSysInfo::machineHostName();
    h.boot = readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    h.pid = qint64(::getpid());
    h.start = processStart(h.pid);
    return h;
}

bool processAlive(const Holder& holder) {
    if (holder.pid <= 0) {
        return false;
    }
    const Holder me = thisProcess();
    if (holder.host != me.host || holder.boot != me.boot) {
        return false;
    }
    if (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    // A pid that came round again belongs to another process: its start differs.
    const qint64 start = processStart(holder.pid);
    return holder.start == 0 || start == 0 || start == holder.start;
}

std::unique_ptr<Ledger> Ledger::open(const Address& address, Open how, QString* error) {
    static QAtomicInteger<quint64> serial;
    std::unique_ptr<Ledger> l(new Ledger);
    l->address_ = address;
    l->connection_ = QStringLiteral("dtuconfig-ledger-%1").arg(serial.fetchAndAddRelaxed(1));
    const QString driver = address.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = address.postgres
                     ? QStringLiteral("未安装 Qt 的 PostgreSQL 数据库驱动，无法使用台账“%1”："
                                      "请安装软件包 libqt6sql6-psql。")
                           .arg(address.display())
                     : QStringLiteral("未安装 Qt 的 SQLite 数据库驱动，无法使用台账“%1”："
                                      "请安装软件包 libqt6sql6-sqlite。")
                           .arg(address.display());
        return nullptr;
    }
    bool fresh = false;
    if (!address.postgres) {
        const QFileInfo info(address.path);
        if (!info.exists()) {
            if (how == Open::Existing) {
                *error = QStringLiteral("台账文件“%1”不存在：请检查路径，或先用 ledger import "
                                        "导入身份清单。")
                             .arg(address.path);
                return nullptr;
            }
            // Created with its mode before the driver opens it: it holds keys.
            const QByteArray native = QFile::encodeName(address.path);
            const int fd =
                ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                *error = QStringLiteral("无法创建台账文件“%1”：%2")
                             .arg(address.path, QString::fromLocal8Bit(strerror(errno)));
                return nullptr;
            }
            ::close(fd);
            fresh = true;
            l->created_ = true;
        } else if (!info.isFile()) {
            *error = QStringLiteral("台账“%1”不是一个文件。").arg(address.path);
            return nullptr;
        }
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(driver, l->connection_);
    if (address.postgres) {
        db.setHostName(address.host);
        db.setPort(address.port);
        db.setUserName(address.user);
        db.setDatabaseName(address.database);
        // The password comes from PGPASSWORD or ~/.pgpass, read by libpq itself.
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db.setDatabaseName(sqliteUri(address.path));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=30000"));
    }
    if (!db.open()) {
        if (address.postgres) {
            *error = QStringLiteral("无法连接台账数据库（主机 %1，端口 %2，数据库 %3，用户 %4）："
                                    "%5")
                         .arg(address.host)
                         .arg(address.port)
                         .arg(address.database, address.user, sqlReason(db.lastError()));
        } else {
            *error = QStringLiteral("无法打开台账文件“%1”：%2")
                         .arg(address.path, sqlReason(db.lastError()));
        }
        if (fresh) {
            QFile::remove(address.path);
        }
        return nullptr;
    }
    if (!l->readMeta(error)) {
        return nullptr;
    }
    if (l->columns_.isEmpty()) {
        // No tables yet.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value FROM dtu_ledger_meta WHERE name = ?"));
        q.addBindValue(QStringLiteral("schema_version"));
        const bool hasSchema = q.exec() && q.next();
        if (!hasSchema) {
            if (how == Open::Existing) {
                *error = QStringLiteral("“%1”中没有身份台账：请先用 ledger import 导入身份清单。")
                             .arg(address.display());
                return nullptr;
            }
            if (!address.postgres && !fresh && !db.tables().isEmpty()) {
                *error =
                    QStringLiteral("“%1”是别的 SQLite 数据库，不是身份台账：请另给一个文件名。")
                        .arg(address.path);
                return nullptr;
            }
            if (!l->createSchema(error)) {
                return nullptr;
            }
        }
    }
    if (!address.postgres) {
        // Only once the file is known to be a ledger: another database is
        // never changed. WAL lets readers go on while a station claims; a
        // claim itself is synced to the disk (FULL), the rest need not wait.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
            *error = l->fail(sqlReason(q.lastError()));
            return nullptr;
        }
    }
    return l;
}

Ledger::~Ledger() {
    statements_.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection_);
}

QString Ledger::fail(const QString& what) const {
    return QStringLiteral("台账“%1”出错：%2").arg(address_.display(), what);
}

bool Ledger::exec(const QString& sql, QString* error) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(sql)) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    return true;
}

bool Ledger::readMeta(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.tables().contains(QStringLiteral("dtu_ledger_meta"))) {
        return true;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name, value FROM dtu_ledger_meta"))) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    int version = 0;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name == QLatin1String("schema_version")) {
            version = q.value(1).toInt();
        } else if (name == QLatin1String("columns")) {
            columns_.clear();
            for (const QJsonValue& v :
                 QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array()) {
                columns_ << v.toString();
            }
        }
    }
    if (version > SchemaVersion) {
        *error = QStringLiteral("台账“%1”是较新版本的程序建立的（格式 %2，本程序只认到 %3）："
                                "请升级 DTU Config。")
                     .arg(address_.display())
                     .arg(version)
                     .arg(SchemaVersion);
        return false;
    }
    // Version 1 is the first; later versions migrate from here.
    return true;
}

bool Ledger::createSchema(QString* error) {
    const bool pg = address_.postgres;
    const QString serial =
        pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    const QStringList statements = {
        pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dtu_ledger_meta (name TEXT PRIMARY KEY, "
                       "value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dtu_ledger_identity ("
                       "seq %1, ident_key TEXT NOT NULL UNIQUE, fields TEXT NOT NULL, "
                       "state TEXT NOT NULL DEFAULT 'free', "
                       "station TEXT NOT NULL DEFAULT '', port TEXT NOT NULL DEFAULT '', "
                       "info TEXT NOT NULL DEFAULT '', claimed_at TEXT NOT NULL DEFAULT '', "
                       "finished_at TEXT NOT NULL DEFAULT '', message TEXT NOT NULL DEFAULT '', "
                       "failed_command TEXT NOT NULL DEFAULT '', "
                       "last_reply TEXT NOT NULL DEFAULT '', token TEXT NOT NULL DEFAULT '', "
                       "holder_host TEXT NOT NULL DEFAULT '', "
                       "holder_boot TEXT NOT NULL DEFAULT '', "
                       "holder_pid BIGINT NOT NULL DEFAULT 0, "
                       "holder_start BIGINT NOT NULL DEFAULT 0, "
                       "lease_until BIGINT NOT NULL DEFAULT 0)")
            .arg(serial),
        QStringLiteral("CREATE INDEX IF NOT EXISTS dtu_ledger_identity_state "
                       "ON dtu_ledger_identity (state, seq)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dtu_ledger_history (id %1, "
                       "ident_key TEXT NOT NULL, event TEXT NOT NULL, at TEXT NOT NULL, "
                       "station TEXT NOT NULL, port TEXT NOT NULL, message TEXT NOT NULL)")
            .arg(serial),
    };
    for (const QString& s : statements) {
        if (!exec(s, error)) {
            exec(QStringLiteral("ROLLBACK"), error);
            return false;
        }
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Two stations importing at once: the second finds the first's version.
    q.prepare(pg ? QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES (?, ?) "
                                  "ON CONFLICT (name) DO NOTHING")
                 : QStringLiteral("INSERT OR IGNORE INTO dtu_ledger_meta (name, value) "
                                  "VALUES (?, ?)"));
    q.addBindValue(QStringLiteral("schema_version"));
    q.addBindValue(QString::number(SchemaVersion));
    if (!q.exec()) {
        *error = fail(sqlReason(q.lastError()));
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    q.finish();
    return exec(QStringLiteral("COMMIT"), error);
}

ImportResult Ledger::importSheet(const tablesheet::Sheet& sheet, const ImportChecks& checks) {
    ImportResult result;
    using tablesheet::Problem;
    if (sheet.isEmpty()) {
        result.problems << Problem{0, -1, {}, QStringLiteral("清单是空的：第一行应是列名。")};
        return result;
    }
    const tablesheet::SheetRow& head = sheet.first();
    QStringList columns;
    bool columnsOk = true;
    QSet<int> badColumns; // their values are not checked
    for (int c = 0; c < head.cells.size(); ++c) {
        const QString name = head.cells.at(c).trimmed();
        if (name.isEmpty()) {
            // Empty headings past the last one are nothing; one inside the row is a fault.
            bool later = false;
            for (int d = c + 1; d < head.cells.size(); ++d) {
                later = later || !head.cells.at(d).trimmed().isEmpty();
            }
            if (later) {
                result.problems << Problem{head.number, c, QStringLiteral("无列名"),
                                           QStringLiteral("列名为空。")};
                columnsOk = false;
            }
            columns << QString();
            continue;
        }
        QString why = checks.column ? checks.column(name) : QString();
        if (why.isEmpty() && columns.contains(name)) {
            why = QStringLiteral("列名重复。");
        }
        if (!why.isEmpty()) {
            result.problems << Problem{head.number, c, name, why};
            columnsOk = false;
            badColumns.insert(c);
        }
        columns << name;
    }
    while (!columns.isEmpty() && columns.last().isEmpty()) {
        columns.removeLast();
    }
    if (columns.isEmpty()) {
        result.problems << Problem{head.number,
                                   -1,
                                   {},
                                   QStringLiteral("第一行应是列名，"
                                                  "如 DeviceIDZTY、PswZTY。")};
        return result;
    }
    if (columnsOk && !columns_.isEmpty() && columns != columns_) {
        result.problems << Problem{
            head.number,
            -1,
            {},
            QStringLiteral("列与台账中已有的不同：台账的列是 %1，"
                           "清单的列是 %2。")
                .arg(columns_.join(QStringLiteral("、")), columns.join(QStringLiteral("、")))};
        columnsOk = false;
    }
    if (sheet.size() < 2) {
        result.problems << Problem{
            0, -1, {}, QStringLiteral("清单中没有身份：列名下面一行一个身份。")};
        return result;
    }

    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSet<QString> existing;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT ident_key FROM dtu_ledger_identity"))) {
            result.error = fail(sqlReason(q.lastError()));
            return result;
        }
        while (q.next()) {
            existing.insert(q.value(0).toString());
        }
    }

    QHash<QString, int> seen; // key -> its row
    QList<Identity> identities;
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const tablesheet::SheetRow& row = sheet.at(r);
        const QString key = row.cells.value(0);
        const QString keyName = columns.first();
        if (key.trimmed().isEmpty()) {
            result.problems << Problem{row.number, 0, keyName,
                                       QStringLiteral("身份的键（第一列）为空。")};
        } else if (seen.contains(key)) {
            result.problems << Problem{row.number, 0, keyName,
                                       QStringLiteral("“%1”与第 %2 行重复：每个身份只能有一行。")
                                           .arg(key)
                                           .arg(seen.value(key))};
        } else if (existing.contains(key)) {
            result.problems << Problem{row.number, 0, keyName,
                                       QStringLiteral("“%1”已在台账中。").arg(key)};
        }
        if (!key.trimmed().isEmpty() && !seen.contains(key)) {
            seen.insert(key, row.number);
        }
        Identity identity;
        identity.key = key;
        for (int c = 0; c < row.cells.size(); ++c) {
            const QString value = row.cells.at(c);
            if (c >= columns.size() || columns.at(c).isEmpty()) {
                if (!value.isEmpty()) {
                    result.problems << Problem{row.number, c, QStringLiteral("无列名"),
                                               QStringLiteral("此列没有列名，不知道填到哪一项。")};
                }
                continue;
            }
        }
        for (int c = 0; c < columns.size(); ++c) {
            if (columns.at(c).isEmpty()) {
                continue;
            }
            const QString value = row.cells.value(c);
            if (!badColumns.contains(c) && checks.value) {
                if (const QString why = checks.value(columns.at(c), value); !why.isEmpty()) {
                    result.problems << Problem{row.number, c, columns.at(c), why};
                }
            }
            identity.values.append({columns.at(c), value});
        }
        identities << identity;
    }
    if (!result.problems.isEmpty()) {
        return result;
    }

    // One transaction: the whole list or nothing, even if another station
    // imports the same key at the same moment (the key is unique).
    const bool pg = address_.postgres;
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), &result.error)) {
        return result;
    }
    const auto rollback = [&](const QString& why) {
        result.error = why;
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return result;
    };
    {
        QSqlQuery q(db);
        q.prepare(pg ? QStringLiteral("INSERT INTO dtu_ledger_meta (name, value) VALUES (?, ?) "
                                      "ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value")
                     : QStringLiteral("INSERT OR REPLACE INTO dtu_ledger_meta (name, value) "
                                      "VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("columns"));
        q.addBindValue(QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(columns)).toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            return rollback(fail(sqlReason(q.lastError())));
        }
    }
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO dtu_ledger_identity (ident_key, fields, state) "
                                 "VALUES (?, ?, 'free')"));
        QSqlQuery h(db);
        h.prepare(QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                                 "port, message) VALUES (?, 'import', ?, '', '', '')"));
        const QString at = now();
        for (const Identity& i : identities) {
            q.addBindValue(i.key);
            q.addBindValue(valuesJson(i.values));
            if (!q.exec()) {
                return rollback(fail(QStringLiteral("身份“%1”未能写入（%2），整个清单都没有导入。")
                                         .arg(i.key, sqlReason(q.lastError()))));
            }
            h.addBindValue(i.key);
            h.addBindValue(at);
            if (!h.exec()) {
                return rollback(fail(sqlReason(h.lastError())));
            }
        }
    }
    if (!exec(QStringLiteral("COMMIT"), &result.error)) {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return result;
    }
    columns_ = columns;
    result.ok = true;
    result.added = int(identities.size());
    return result;
}

std::optional<Claim> Ledger::claim(const QString& station, const QString& port, const QString& info,
                                   QString* error) {
    error->clear();
    const bool pg = address_.postgres;
    if (pg) {
        return claimPostgres(station, port, info, error);
    }
    // The claim is the one write that must be on the disk before the unit gets
    // anything: SQLite syncs it (FULL) whatever the connection does otherwise.
    if (!pg && !exec(QStringLiteral("PRAGMA synchronous=FULL"), error)) {
        return std::nullopt;
    }
    const auto relaxed = [&] {
        if (!pg) {
            QString ignored;
            exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &ignored);
        }
    };
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) {
        relaxed();
        return std::nullopt;
    }
    const auto rollback = [&](const QString& why) -> std::optional<Claim> {
        *error = why;
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        relaxed();
        return std::nullopt;
    };
    Claim c;
    {
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        q.setForwardOnly(true);
        if (!q.exec(pg ? QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                                        "WHERE state = 'free' ORDER BY seq LIMIT 1 "
                                        "FOR UPDATE SKIP LOCKED")
                       : QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                                        "WHERE state = 'free' ORDER BY seq LIMIT 1"))) {
            return rollback(fail(sqlReason(q.lastError())));
        }
        if (!q.next()) {
            q.finish();
            return rollback(QString());
        }
        c.identity.seq = q.value(0).toLongLong();
        c.identity.key = q.value(1).toString();
        c.identity.values = valuesFromJson(q.value(2).toString());
    }
    c.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (pg) {
        // Held by this session until the outcome is written; the server drops
        // it with the session when this process dies.
        QSqlQuery& lock = statement(QStringLiteral("SELECT pg_advisory_lock(?, ?)"));
        if (!run(lock, {LockSpace, int(c.identity.seq)})) {
            return rollback(fail(sqlReason(lock.lastError())));
        }
        lock.finish();
    }
    const Holder me = thisProcess();
    const QString at = now();
    const auto unlock = [&] {
        if (pg) {
            QSqlQuery& u = statement(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"));
            run(u, {LockSpace, int(c.identity.seq)});
            u.finish();
        }
    };
    QSqlQuery& q = statement(QStringLiteral(
        "UPDATE dtu_ledger_identity SET state = 'claimed', station = COALESCE(?, ''), "
        "port = COALESCE(?, ''), info = COALESCE(?, ''), claimed_at = ?, finished_at = '', "
        "message = '', failed_command = '', last_reply = '', token = ?, holder_host = ?, "
        "holder_boot = ?, holder_pid = ?, holder_start = ?, lease_until = ? "
        "WHERE seq = ? AND state = 'free'"));
    if (!run(q, {station, port, info, at, c.token, me.host, me.boot, me.pid, me.start,
                 epochSeconds() + LeaseSeconds, c.identity.seq}) ||
        q.numRowsAffected() != 1) {
        const QString why =
            q.lastError().isValid() ? sqlReason(q.lastError()) : QStringLiteral("身份已被别处认领");
        auto r = rollback(fail(why));
        unlock();
        return r;
    }
    QSqlQuery& h = statement(QStringLiteral(
        "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
        "VALUES (?, 'claimed', ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"));
    if (!run(h, {c.identity.key, at, station, port, info})) {
        auto r = rollback(fail(sqlReason(h.lastError())));
        unlock();
        return r;
    }
    if (!exec(QStringLiteral("COMMIT"), error)) {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        relaxed();
        unlock();
        return std::nullopt;
    }
    relaxed();
    ownTokens_.insert(c.token);
    return c;
}

bool Ledger::renew(const Claim& claim, QString* error) {
    if (address_.postgres) {
        return true;
    }
    QSqlQuery& q = statement(QStringLiteral("UPDATE dtu_ledger_identity SET lease_until = ? "
                                            "WHERE seq = ? AND token = ? AND state = 'claimed'"));
    if (!run(q, {epochSeconds() + LeaseSeconds, claim.identity.seq, claim.token})) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    return true;
}

// PostgreSQL in one statement, its own transaction: the first free identity
// (rows other stations hold are skipped), claimed, its history written, and
// the claim's advisory lock taken before the commit.
std::optional<Claim> Ledger::claimPostgres(const QString& station, const QString& port,
                                           const QString& info, QString* error) {
    const Holder me = thisProcess();
    Claim c;
    c.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery& q = statement(QStringLiteral(
        "WITH c AS (SELECT seq FROM dtu_ledger_identity WHERE state = 'free' ORDER BY seq "
        "LIMIT 1 FOR UPDATE SKIP LOCKED), "
        "u AS (UPDATE dtu_ledger_identity i SET state = 'claimed', station = COALESCE(?, ''), "
        "port = COALESCE(?, ''), info = COALESCE(?, ''), claimed_at = ?, finished_at = '', "
        "message = '', failed_command = '', last_reply = '', token = ?, holder_host = ?, "
        "holder_boot = ?, holder_pid = ?, holder_start = ?, lease_until = ? FROM c "
        "WHERE i.seq = c.seq RETURNING i.seq, i.ident_key, i.fields, i.station, i.port, i.info, "
        "i.claimed_at), "
        "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
        "SELECT ident_key, 'claimed', claimed_at, station, port, info FROM u) "
        "SELECT u.seq, u.ident_key, u.fields FROM u, LATERAL pg_advisory_lock(?, u.seq::int)"));
    if (!run(q, {station, port, info, now(), c.token, me.host, me.boot, me.pid, me.start,
                 epochSeconds() + LeaseSeconds, LockSpace})) {
        *error = fail(sqlReason(q.lastError()));
        return std::nullopt;
    }
    if (!q.next()) {
        q.finish();
        return std::nullopt; // none free
    }
    c.identity.seq = q.value(0).toLongLong();
    c.identity.key = q.value(1).toString();
    c.identity.values = valuesFromJson(q.value(2).toString());
    q.finish();
    ownTokens_.insert(c.token);
    return c;
}

// PostgreSQL in one statement: the outcome, its history, and the lock let go.
// Letting go before the commit is safe: whoever takes the lock meanwhile and
// tries to mark the claim interrupted waits for this row and then finds it done.
bool Ledger::finishPostgres(const Claim& claim, const Outcome& outcome, QString* error) {
    const QString state = outcome.ok ? QStringLiteral("done") : QStringLiteral("failed");
    QSqlQuery& q = statement(QStringLiteral(
        "WITH u AS (UPDATE dtu_ledger_identity SET state = ?, finished_at = ?, "
        "message = COALESCE(?, ''), failed_command = COALESCE(?, ''), "
        "last_reply = COALESCE(?, ''), lease_until = 0 "
        "WHERE seq = ? AND token = ? AND state IN ('claimed', 'interrupted') "
        "RETURNING ident_key, state, finished_at, station, port, message), "
        "h AS (INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, message) "
        "SELECT ident_key, state, finished_at, station, port, message FROM u) "
        "SELECT (SELECT COUNT(*) FROM u), pg_advisory_unlock(?, ?)"));
    ownTokens_.remove(claim.token);
    if (!run(q, {state, now(), outcome.message, outcome.failedCommand, outcome.lastReply,
                 claim.identity.seq, claim.token, LockSpace, int(claim.identity.seq)}) ||
        !q.next()) {
        *error = fail(sqlReason(q.lastError()));
        QSqlQuery& u = statement(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"));
        run(u, {LockSpace, int(claim.identity.seq)});
        u.finish();
        return false;
    }
    const bool recorded = q.value(0).toInt() == 1;
    q.finish();
    if (!recorded) {
        *error = fail(QStringLiteral("身份“%1”已不属于本次认领（已被释放？），结果“%2”未记入。")
                          .arg(claim.identity.key, state));
    }
    return recorded;
}

bool Ledger::finish(const Claim& claim, const Outcome& outcome, QString* error) {
    const bool pg = address_.postgres;
    if (pg) {
        return finishPostgres(claim, outcome, error);
    }
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) {
        return false;
    }
    QString ignored;
    // Not waited for on the disk: should the outcome be lost with the power,
    // the claim is left without its process and counts as interrupted, never
    // as free, so nothing is handed out twice.
    if (pg) {
        exec(QStringLiteral("SET LOCAL synchronous_commit TO OFF"), &ignored);
    }
    const QString at = now();
    const QString state = outcome.ok ? QStringLiteral("done") : QStringLiteral("failed");
    bool ok = true;
    {
        // Also over a claim that was taken for dead meanwhile (its lease ran
        // out while the line was down): the token proves it is still this one.
        QSqlQuery& q = statement(
            QStringLiteral("UPDATE dtu_ledger_identity SET state = ?, finished_at = ?, "
                           "message = COALESCE(?, ''), failed_command = COALESCE(?, ''), "
                           "last_reply = COALESCE(?, ''), lease_until = 0 "
                           "WHERE seq = ? AND token = ? AND state IN ('claimed', 'interrupted')"));
        if (!run(q, {state, at, outcome.message, outcome.failedCommand, outcome.lastReply,
                     claim.identity.seq, claim.token})) {
            *error = fail(sqlReason(q.lastError()));
            ok = false;
        } else if (q.numRowsAffected() != 1) {
            *error = fail(QStringLiteral("身份“%1”已不属于本次认领（已被释放？），结果“%2”未记入。")
                              .arg(claim.identity.key, state));
            ok = false;
        }
    }
    if (ok) {
        QSqlQuery& h = statement(
            QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                           "message) SELECT ident_key, ?, ?, station, port, COALESCE(?, '') "
                           "FROM dtu_ledger_identity WHERE seq = ?"));
        if (!run(h, {state, at, outcome.message, claim.identity.seq})) {
            *error = fail(sqlReason(h.lastError()));
            ok = false;
        }
    }
    if (ok) {
        ok = exec(QStringLiteral("COMMIT"), error);
    }
    if (!ok) {
        exec(QStringLiteral("ROLLBACK"), &ignored);
    }
    if (pg) {
        QSqlQuery& u = statement(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"));
        run(u, {LockSpace, int(claim.identity.seq)});
        u.finish();
    }
    ownTokens_.remove(claim.token);
    return ok;
}

QSqlQuery& Ledger::statement(const QString& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_
                 .emplace(sql,
                          std::make_unique<QSqlQuery>(QSqlDatabase::database(connection_, false)))
                 .first;
    }
    // Prepared again when it failed (say, in a transaction that had already
    // failed): its exec then reports the error.
    if (it->second->lastQuery() != sql && !it->second->prepare(sql)) {
        it->second->prepare(QString());
    }
    return *it->second;
}

bool Ledger::run(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values.at(i));
    }
    return q.exec();
}

bool Ledger::reapDeadClaims(QString* error) {
    const bool pg = address_.postgres;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    struct Suspect {
        qint64 seq;
        QString token;
        Holder holder;
        qint64 leaseUntil;
    };
    QList<Suspect> suspects;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT seq, token, holder_host, holder_boot, holder_pid, "
                                   "holder_start, lease_until FROM dtu_ledger_identity "
                                   "WHERE state = 'claimed'"))) {
            *error = fail(sqlReason(q.lastError()));
            return false;
        }
        while (q.next()) {
            Suspect s{q.value(0).toLongLong(), q.value(1).toString(),
                      Holder{q.value(2).toString(), q.value(3).toString(), q.value(4).toLongLong(),
                             q.value(5).toLongLong()},
                      q.value(6).toLongLong()};
            if (!ownTokens_.contains(s.token)) {
                suspects << s;
            }
        }
    }
    if (suspects.isEmpty()) {
        return true;
    }
    const Holder me = thisProcess();
    for (const Suspect& s : suspects) {
        QString why;
        bool locked = false;
        if (pg) {
            QSqlQuery lock(db);
            lock.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"));
            lock.addBindValue(LockSpace);
            lock.addBindValue(int(s.seq));
            if (!lock.exec() || !lock.next()) {
                *error = fail(sqlReason(lock.lastError()));
                return false;
            }
            locked = lock.value(0).toBool();
            if (!locked) {
                continue; // its station's session still holds it
            }
            why = QStringLiteral("认领它的程序已退出或与数据库断开（主机 %1，进程 %2），"
                                 "下载结果不明")
                      .arg(s.holder.host)
                      .arg(s.holder.pid);
        } else if (s.holder.host == me.host) {
            if (processAlive(s.holder)) {
                continue;
            }
            why = QStringLiteral("认领它的进程已不在（主机 %1，进程 %2），下载结果不明")
                      .arg(s.holder.host)
                      .arg(s.holder.pid);
        } else {
            if (s.leaseUntil >= epochSeconds()) {
                continue;
            }
            why = QStringLiteral("主机 %1 上认领它的进程 %2 已超过 %3 秒没有消息，下载结果不明")
                      .arg(s.holder.host)
                      .arg(s.holder.pid)
                      .arg(LeaseSeconds);
        }
        const QString at = now();
        bool ok = exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error);
        if (ok) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE dtu_ledger_identity SET state = 'interrupted', "
                                     "finished_at = ?, message = COALESCE(?, '') "
                                     "WHERE seq = ? AND token = ? AND state = 'claimed'"));
            q.addBindValue(at);
            q.addBindValue(why);
            q.addBindValue(s.seq);
            q.addBindValue(s.token);
            ok = q.exec();
            if (ok && q.numRowsAffected() == 1) {
                QSqlQuery h(db);
                h.prepare(QStringLiteral(
                    "INSERT INTO dtu_ledger_history (ident_key, event, at, station, port, "
                    "message) SELECT ident_key, 'interrupted', ?, station, port, COALESCE(?, '') "
                    "FROM dtu_ledger_identity WHERE seq = ?"));
                h.addBindValue(at);
                h.addBindValue(why);
                h.addBindValue(s.seq);
                ok = h.exec();
                if (!ok) {
                    *error = fail(sqlReason(h.lastError()));
                }
            } else if (!ok) {
                *error = fail(sqlReason(q.lastError()));
            }
            QString ignored;
            if (ok) {
                ok = exec(QStringLiteral("COMMIT"), error);
            }
            if (!ok) {
                exec(QStringLiteral("ROLLBACK"), &ignored);
            }
        }
        if (locked) {
            QSqlQuery u(db);
            u.prepare(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"));
            u.addBindValue(LockSpace);
            u.addBindValue(int(s.seq));
            u.exec();
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool Ledger::counts(Counts& counts, QString* error) {
    counts = Counts();
    if (!reapDeadClaims(error)) {
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT state, COUNT(*) FROM dtu_ledger_identity GROUP BY state"))) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    while (q.next()) {
        const int n = q.value(1).toInt();
        switch (stateOf(q.value(0).toString())) {
        case State::Free:
            counts.free += n;
            break;
        case State::Claimed:
            counts.claimed += n;
            break;
        case State::Done:
            counts.done += n;
            break;
        case State::Failed:
            counts.failed += n;
            break;
        case State::Interrupted:
            counts.interrupted += n;
            break;
        }
    }
    return true;
}

bool Ledger::records(QList<Record>& records, QString* error) {
    records.clear();
    if (!reapDeadClaims(error)) {
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields, state, station, port, info, "
                               "claimed_at, finished_at, message FROM dtu_ledger_identity "
                               "ORDER BY seq"))) {
        *error = fail(sqlReason(q.lastError()));
        return false;
    }
    while (q.next()) {
        Record r;
        r.identity.seq = q.value(0).toLongLong();
        r.identity.key = q.value(1).toString();
        r.identity.values = valuesFromJson(q.value(2).toString());
        r.state = stateOf(q.value(3).toString());
        r.station = q.value(4).toString();
        r.port = q.value(5).toString();
        r.info = q.value(6).toString();
        r.claimed = q.value(7).toString();
        r.finished = q.value(8).toString();
        r.message = q.value(9).toString();
        records << r;
    }
    return true;
}

std::optional<Identity> Ledger::firstIdentity(QString* error) {
    error->clear();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT seq, ident_key, fields FROM dtu_ledger_identity "
                               "ORDER BY seq LIMIT 1"))) {
        *error = fail(sqlReason(q.lastError()));
        return std::nullopt;
    }
    if (!q.next()) {
        return std::nullopt;
    }
    return Identity{q.value(0).toLongLong(), q.value(1).toString(),
                    valuesFromJson(q.value(2).toString())};
}

bool Ledger::release(const QStringList& keys, QStringList* refusals, QStringList* alreadyFree,
                     QString* error) {
    if (!reapDeadClaims(error)) {
        return false;
    }
    const bool pg = address_.postgres;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error)) {
        return false;
    }
    const auto rollback = [&] {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return false;
    };
    QList<qint64> seqs;
    for (const QString& key : keys) {
        QSqlQuery q(db);
        q.prepare(pg ? QStringLiteral("SELECT seq, state FROM dtu_ledger_identity "
                                      "WHERE ident_key = ? FOR UPDATE")
                     : QStringLiteral("SELECT seq, state FROM dtu_ledger_identity "
                                      "WHERE ident_key = ?"));
        q.addBindValue(key);
        if (!q.exec()) {
            *error = fail(sqlReason(q.lastError()));
            return rollback();
        }
        if (!q.next()) {
            *refusals << QStringLiteral("“%1”：台账中没有这个身份。").arg(key);
            continue;
        }
        switch (stateOf(q.value(1).toString())) {
        case State::Done:
            *refusals << QStringLiteral("“%1”：已成功下载到一台设备，该设备正在使用它，不能释放。"
                                        "如设备已报废，请从清单中另取新的身份。")
                             .arg(key);
            break;
        case State::Claimed:
            *refusals << QStringLiteral("“%1”：正在向一台设备下载，等下载结束后再释放。").arg(key);
            break;
        case State::Free:
            *alreadyFree << key; // nothing to do
            break;
        case State::Failed:
        case State::Interrupted:
            seqs << q.value(0).toLongLong();
            break;
        }
    }
    if (!refusals->isEmpty()) {
        return rollback();
    }
    const QString at = now();
    for (qint64 seq : seqs) {
        QSqlQuery h(db);
        h.prepare(
            QStringLiteral("INSERT INTO dtu_ledger_history (ident_key, event, at, station, "
                           "port, message) SELECT ident_key, 'released', ?, station, port, "
                           "state || ': ' || message FROM dtu_ledger_identity WHERE seq = ?"));
        h.addBindValue(at);
        h.addBindValue(seq);
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "UPDATE dtu_ledger_identity SET state = 'free', station = '', port = '', info = '', "
            "claimed_at = '', finished_at = '', message = '', failed_command = '', "
            "last_reply = '', token = '', holder_host = '', holder_boot = '', holder_pid = 0, "
            "holder_start = 0, lease_until = 0 WHERE seq = ?"));
        q.addBindValue(seq);
        if (!h.exec()) {
            *error = fail(sqlReason(h.lastError()));
            return rollback();
        }
        if (!q.exec()) {
            *error = fail(sqlReason(q.lastError()));
            return rollback();
        }
    }
    return exec(QStringLiteral("COMMIT"), error) || rollback();
}

} // namespace ledger
