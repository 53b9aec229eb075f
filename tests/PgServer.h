#pragma once
// A PostgreSQL server of a test's own: initdb into a temporary folder, started
// with pg_ctl on a free port of 127.0.0.1 with password authentication, one
// database and one user, and stopped when the object goes (even when the test
// failed). initdb refuses to run as root, so under root (as in CI) the server
// runs as the `postgres` system user the package creates, the folder handed to
// it; otherwise as the user running the test.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

struct PgServer {
    QString user = QStringLiteral("line");
    QString password = QStringLiteral("Ledger-Test-Pw-4711");
    QString database = QStringLiteral("factory");
    int port = 0;
    // Off for tests: the server's data is thrown away afterwards. A benchmark
    // turns it on to measure what a real server does.
    bool durable = false;

    QString url() const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(port).arg(database);
    }

    // The environment a client of this server runs with: the password in PGPASSWORD.
    QProcessEnvironment clientEnv(const QString& withPassword = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), withPassword.isEmpty() ? password : withPassword);
        return env;
    }

    // A database of its own for one test case; the ledger URL of it, or empty
    // when createdb failed.
    QString createDatabase(const QString& name) const {
        QProcess createdb;
        createdb.setProcessEnvironment(clientEnv());
        createdb.start(
            qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin")) +
                QStringLiteral("/createdb"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port), QStringLiteral("-U"), user, name});
        if (!createdb.waitForFinished(60000) || createdb.exitStatus() != QProcess::NormalExit ||
            createdb.exitCode() != 0) {
            return QString();
        }
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(port).arg(name);
    }

    // Empty when the server is up, else why not.
    QString start() {
        const QString bin =
            qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin"));
        if (!QFile::exists(bin + QStringLiteral("/initdb"))) {
            return QStringLiteral("no PostgreSQL server programs in ") + bin +
                   QStringLiteral(" (scripts/setup-debian.sh installs postgresql)");
        }
        if (!dir.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        data = dir.filePath(QStringLiteral("data"));
        const QString pwfile = dir.filePath(QStringLiteral("pw"));
        {
            QFile f(pwfile);
            if (!f.open(QIODevice::WriteOnly) || f.write(password.toUtf8() + '\n') < 0) {
                return QStringLiteral("cannot write the password file");
            }
        }
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                return QStringLiteral("running as root and there is no postgres user");
            }
            for (const QString& path : {dir.path(), pwfile}) {
                if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                    return QStringLiteral("cannot hand ") + path + QStringLiteral(" to postgres");
                }
            }
            prefix = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                      QStringLiteral("--")};
        }
        port = freePort();
        if (port <= 0) {
            return QStringLiteral("no free port");
        }
        QString out;
        if (!run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), user,
                  QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth=scram-sha-256"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
                 &out)) {
            return QStringLiteral("initdb failed: ") + out;
        }
        if (!resume(&out)) {
            return QStringLiteral("pg_ctl start failed: ") + out + serverLog();
        }
        QProcess createdb;
        createdb.setProcessEnvironment(clientEnv());
        createdb.setProcessChannelMode(QProcess::MergedChannels);
        createdb.start(bin + QStringLiteral("/createdb"),
                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        QString::number(port), QStringLiteral("-U"), user, database});
        if (!createdb.waitForFinished(60000) || createdb.exitCode() != 0) {
            return QStringLiteral("createdb failed: ") + QString::fromLocal8Bit(createdb.readAll());
        }
        return {};
    }

    // Starts the server again on its port after pause(); false with pg_ctl's words.
    bool resume(QString* out) {
        const QString bin =
            qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin"));
        const QString options =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 "
                           "-c fsync=%3 -c max_connections=60")
                .arg(port)
                .arg(dir.path(), durable ? QStringLiteral("on") : QStringLiteral("off"));
        started = run(bin + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("-o"), options,
                       QStringLiteral("-l"), dir.filePath(QStringLiteral("server.log")),
                       QStringLiteral("-w"), QStringLiteral("start")},
                      out);
        return started;
    }

    // Stops the server the way a database administrator does (its sessions end
    // at once); resume() brings it back with its data.
    void pause() { stop(); }

    // The folder of the server's Unix socket.
    QString socketFolder() const { return dir.path(); }

    // Runs an SQL file (a dump) into a database of the server; false with psql's words.
    bool loadSql(const QString& database, const QString& file, QString* out) const {
        QProcess psql;
        psql.setProcessEnvironment(clientEnv());
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin")) +
                       QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                    QStringLiteral("-U"), user, QStringLiteral("-d"), database,
                    QStringLiteral("-f"), file});
        const bool ok = psql.waitForFinished(60000) && psql.exitStatus() == QProcess::NormalExit &&
                        psql.exitCode() == 0;
        *out = QString::fromLocal8Bit(psql.readAll());
        return ok;
    }

    // One value from a query, as psql prints it.
    QString queryValue(const QString& database, const QString& sql) const {
        QProcess psql;
        psql.setProcessEnvironment(clientEnv());
        psql.start(qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin")) +
                       QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                    QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(port), QStringLiteral("-U"), user, QStringLiteral("-d"),
                    database, QStringLiteral("-c"), sql});
        psql.waitForFinished(60000);
        return QString::fromLocal8Bit(psql.readAllStandardOutput()).trimmed();
    }

    void stop() {
        if (!started) {
            return;
        }
        started = false;
        const QString bin =
            qEnvironmentVariable("PG_BINDIR", QStringLiteral("/usr/lib/postgresql/15/bin"));
        QString ignored;
        run(bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            &ignored);
    }

    ~PgServer() { stop(); }

    QString serverLog() const {
        QFile f(dir.filePath(QStringLiteral("server.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString data;
    QStringList prefix; // runs the server's programs as its user
    bool started = false;

private:
    bool run(const QString& program, const QStringList& args, QString* out) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (prefix.isEmpty()) {
            p.start(program, args);
        } else {
            p.start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
        }
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
                        p.exitCode() == 0;
        *out = QString::fromLocal8Bit(p.readAll());
        return ok;
    }

    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) {
            return -1;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = -1;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
        ::close(s);
        return port;
    }
};
