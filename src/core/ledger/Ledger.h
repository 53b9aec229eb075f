#pragma once
// The production line's identity ledger: the list of cloud identities (device
// ID, key, MQTT client ID, …) a line hands out, one to each unit, exactly once.
//
// Kept over Qt SQL: a SQLite file for one station (QSQLITE), or a PostgreSQL
// database shared by several stations (QPSQL). Keys and values are data only:
// every statement is fixed text with bound parameters, and the list's column
// headings are stored as JSON, never used as SQL names.
//
// A connection belongs to the thread that opened it: a station downloading to
// several units opens one Ledger per unit thread.
//
// A claim that outlives its process must never turn free by itself, nor stay
// "claimed" for ever. SQLite: the claim records the process (host, boot, pid and
// the process's start time); a claim whose process is gone from this host is
// `interrupted`; a claim from another host carries a lease that the download
// renews and that counts as interrupted once it runs out. PostgreSQL: the
// claiming connection holds a session-level advisory lock on the identity; when
// the process dies the server drops its session and the lock, and any later
// look at the ledger that can take the lock knows the claim is dead.

#include "project/TableSheet.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSqlQuery;

namespace ledger {

// The version of the tables that this program writes; an older ledger is
// migrated when opened, a newer one refused.
inline constexpr int SchemaVersion = 1;

// A claim from another host is counted interrupted when its lease is older than
// this; a running download renews it every RenewSeconds.
inline constexpr int LeaseSeconds = 600;
inline constexpr int RenewSeconds = 60;

enum class State { Free, Claimed, Done, Failed, Interrupted };

// "free", "claimed", "done", "failed", "interrupted".
QString stateKey(State state);

// Where the ledger is: a file path, or postgresql://USER@HOST[:PORT]/DBNAME.
struct Address {
    bool postgres = false;
    QString path; // SQLite file
    QString user;
    QString host;
    int port = 5432;
    QString database;

    // As the user reads it in a message (never with a password).
    QString display() const;
};

// Reads the LEDGER argument. A URL with a password in it is refused, saying
// where the password goes instead.
bool parseAddress(const QString& text, Address& address, QString* error);

using Values = QList<QPair<QString, QString>>; // column -> value, in the list's order

struct Identity {
    qint64 seq = 0; // import order
    QString key;    // the first column's value
    Values values;
};

// One identity as the report shows it.
struct Record {
    Identity identity;
    State state = State::Free;
    QString station;
    QString port;
    QString info;     // the unit's answer to the information query
    QString claimed;  // ISO 8601 with zone, or empty
    QString finished; // ISO 8601 with zone, or empty
    QString message;
};

struct Counts {
    int free = 0;
    int claimed = 0;
    int done = 0;
    int failed = 0;
    int interrupted = 0;
};

// What import asks of the program about the list's columns and values; each
// returns why it refuses, or an empty text.
struct ImportChecks {
    std::function<QString(const QString& column)> column;
    std::function<QString(const QString& column, const QString& value)> value;
};

struct ImportResult {
    bool ok = false;
    int added = 0;
    QList<tablesheet::Problem> problems; // the list's faults: every failing row and column
    QString error;                       // a fault of the ledger itself
};

// A claimed identity; the token proves that a later outcome is this claim's.
struct Claim {
    Identity identity;
    QString token;
};

struct Outcome {
    bool ok = false;
    QString message;
    QString failedCommand;
    QString lastReply;
};

class Ledger {
public:
    enum class Open { Existing, Create };

    // Opens the ledger. With Existing, a missing ledger (file or tables) is
    // refused and nothing is created; with Create, a SQLite file is made with
    // mode 0600 and the tables with the schema's version.
    static std::unique_ptr<Ledger> open(const Address& address, Open how, QString* error);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    const Address& address() const { return address_; }
    // Whether open() made the SQLite file just now (a refused first import
    // takes it away again).
    bool created() const { return created_; }
    // The list's column headings (the first one the key); empty before the first import.
    QStringList columns() const { return columns_; }

    // The whole sheet (the heading row first) or nothing: every failing row and
    // column is reported and nothing is added.
    ImportResult importSheet(const tablesheet::Sheet& sheet, const ImportChecks& checks);

    // Claims the first free identity in import order, in one transaction.
    // nullopt with an empty error when none is free.
    std::optional<Claim> claim(const QString& station, const QString& port, const QString& info,
                               QString* error);
    // Renews a claim's lease (SQLite); nothing to do for PostgreSQL.
    bool renew(const Claim& claim, QString* error);
    // Records the outcome and lets go of the claim.
    bool finish(const Claim& claim, const Outcome& outcome, QString* error);

    // Counts and the report first mark the dead claims interrupted.
    bool counts(Counts& counts, QString* error);
    bool records(QList<Record>& records, QString* error);
    // The first identity, or nullopt when there is none.
    std::optional<Identity> firstIdentity(QString* error);

    // Makes failed and interrupted identities free again: all of them or none.
    // `refusals` gets one line per key that cannot be released, with why.
    // `alreadyFree` gets the keys that were free before.
    bool release(const QStringList& keys, QStringList* refusals, QStringList* alreadyFree,
                 QString* error);

private:
    Ledger() = default;
    bool exec(const QString& sql, QString* error);
    bool readMeta(QString* error);
    bool createSchema(QString* error);
    bool reapDeadClaims(QString* error);
    std::optional<Claim> claimPostgres(const QString& station, const QString& port,
                                       const QString& info, QString* error);
    bool finishPostgres(const Claim& claim, const Outcome& outcome, QString* error);
    QString fail(const QString& what) const;
    // A statement prepared once per connection, for the claims' hot path.
    QSqlQuery& statement(const QString& sql);
    static bool run(QSqlQuery& q, const QVariantList& values);

    Address address_;
    bool created_ = false;
    QString connection_;
    QStringList columns_;
    QSet<QString> ownTokens_; // claims this connection holds (PostgreSQL: their locks)
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;
};

// This process as a claim records it.
struct Holder {
    QString host;
    QString boot; // the boot's id, so that a pid from before a restart is told apart
    qint64 pid = 0;
    qint64 start = 0; // the process's start time in clock ticks since boot
};
Holder thisProcess();
// Whether the process a claim of this host names is still running.
bool processAlive(const Holder& holder);

} // namespace ledger
