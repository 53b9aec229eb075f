#pragma once
// What the ledger asks of its database. The base holds what both backends
// share: the connection's statements, the counts, the report, release, the
// claims whose claimer is gone and an outcome recovered from this computer's
// journal. The claim, its outcome, the proof that a claimer is gone or alive
// and the database's files are each backend's own (SqliteStore: a kernel lock
// beside the file; PostgresStore: advisory locks and a deadline by the
// server's clock).

#include "ledger/LedgerAddress.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LedgerTypes.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>

class QSqlQuery;

namespace ledger {

struct ClaimRequest {
    QString station;
    QString port;
    QString info;
    QString imei;
    QString at;          // the claim's time, ISO 8601 with zone
    int holdSeconds = 0; // the longest the download may take, with a margin
};

// A claim as the database has it, for the proof that its claimer is gone.
struct Holder {
    qint64 seq = 0;
    QString key;
    QString token;
    QString host;
    qint64 pid = 0;
    qint64 lockKey = 0;
    QString lockFile; // SQLite: the id of the side file the lock was taken in
    QString station;
    QString port;
    QString claimed;
};

// A journalled outcome that could not be written by its claim's token: the
// identity as the ledger has it now.
struct Recovered {
    enum class Kind {
        Written,   // the identity was free (or the same unit's): the outcome is in
        Already,   // the outcome was written before
        Elsewhere, // the identity went to another unit since: both are in the ledger now
        Missing,   // the ledger has no such identity
    } kind = Kind::Missing;
    QString other; // Elsewhere: the other unit, as the report shows it
};

class Store {
public:
    virtual ~Store();

    // Opens the database (`create`: a SQLite file may be begun for the first
    // import): false with the user's words.
    virtual bool open(bool create, QString* error) = 0;
    // Connects again after a lost connection: false with the reason.
    virtual bool connect(QString* why) = 0;
    void disconnect();
    QSqlDatabase db() const;
    virtual schema::Backend backend() const = 0;

    // A first import's ledger, built beside its place: true until it is there.
    virtual bool building() const { return false; }
    // Moves it into place, never over one made meanwhile (`existed`), and
    // opens it there.
    virtual bool putInPlace(bool* existed, QString* why);
    // Sets the connection up once the database is known to be a ledger of
    // this version: false with the user's words.
    virtual bool settle(QString* /*error*/) { return true; }
    // Checks every page of the database (`quick`: without the indexes'
    // contents): false with the user's words.
    virtual bool checkWhole(bool quick, QString* error);

    // The claim of the first free identity (or of the one the unit already
    // holds, by its IMEI); nullopt with an empty reason when none is free.
    virtual std::optional<Claim> claim(const ClaimRequest& request, QString* why) = 0;
    // The outcome, when the claim is still this one's (or it was written
    // before). `stale` tells a claim that is no longer this one's (released
    // meanwhile) from a failure.
    virtual bool finish(const Claim& claim, const Outcome& outcome, const QString& at, bool* stale,
                        QString* why) = 0;
    // Whether the claimer is proven gone: its lock could be taken (and is
    // held until letGo). A claim of this connection's own never is.
    virtual bool holderGone(const Holder& holder) = 0;
    // Whether the claimer is proven alive: its lock is held by someone.
    virtual bool holderAlive(const Holder& holder) = 0;
    virtual void letGo(const Holder& holder) = 0;
    // The interrupted claim's message.
    virtual QString goneText(const QString& host, qint64 pid) const = 0;
    // Every identity's key.
    bool keys(QSet<QString>& keys, QString* why);
    // The list's column headings, in the caller's transaction.
    bool setColumns(const QStringList& columns, QString* why);
    // The identities appended, in the caller's transaction.
    virtual bool insertIdentities(const QList<Identity>& identities, const QString& at,
                                  QString* why) = 0;

    // Shared statements.
    bool exec(const QString& sql, QString* why);
    // A statement prepared once per connection (again after it failed).
    QSqlQuery& statement(const QString& sql);
    bool run(QSqlQuery& q, const QVariantList& values, QString* why);
    // A time as stored, as the report shows it.
    QString timeText(const QVariant& value) const;
    // Whether the connection answers.
    bool alive();

    // The claims whose claimer may be gone: claimed, not this connection's,
    // and (where the backend keeps one) past their deadline.
    bool suspects(QList<Holder>& holders, QString* why);
    // Marks the suspect's claim interrupted (when it is still that claim).
    bool markInterrupted(const Holder& holder, const QString& at, QString* why);
    bool counts(Counts& counts, QString* why);
    bool records(QList<Record>& records, QString* why);
    std::optional<Identity> firstIdentity(QString* why);
    // The claim of `key`, and its state; nullopt with an empty reason when
    // the ledger has no such identity.
    std::optional<std::pair<State, Holder>> holderOf(const QString& key, QString* why);
    // Whether the outcome of the claim `token` is written already.
    bool writtenBefore(qint64 seq, const QString& token);
    // Makes the identities free again, with their history, in the caller's transaction.
    bool makeFree(const QList<qint64>& seqs, const QString& at, QString* why);
    // A journalled outcome whose claim token the ledger no longer has
    // (restored from a backup, released meanwhile): written by its key.
    bool recover(const Claim& claim, const Outcome& outcome, const QString& at, Recovered& result,
                 QString* why);

    // The claims this connection holds (token -> lock): a claim of its own is
    // never taken for one whose claimer is gone.
    void holdClaim(const QString& token, qint64 lockKey) { ownClaims_.insert(token, lockKey); }
    bool holdsClaim(const QString& token) const { return ownClaims_.contains(token); }

    // A bound on how long the database may keep this program waiting, for
    // as long as it lives: past it the connection is taken for lost.
    class Bound {
    public:
        Bound(Store& store, int seconds) : store_(store), ticket_(store.arm(seconds)) {}
        ~Bound() { store_.disarm(ticket_); }
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;

    private:
        Store& store_;
        quint64 ticket_;
    };

protected:
    explicit Store(const Address& address);
    virtual quint64 arm(int /*seconds*/) { return 0; }
    virtual void disarm(quint64 /*ticket*/) {}
    // The condition that a claim's deadline has passed, or empty where the
    // backend keeps none.
    virtual QString overdue() const { return {}; }
    // A bound time value in a statement (PostgreSQL needs its type named).
    virtual QString timeParameter() const { return QStringLiteral("?"); }

    Address address_;
    QString connection_;
    QHash<QString, qint64> ownClaims_; // claims this connection holds
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;
    QSet<const QSqlQuery*> failed_; // statements whose last run failed
    mutable QSqlDatabase db_;       // the connection, as db() last looked it up
    mutable QString dbName_;
};

std::unique_ptr<Store> makeSqliteStore(const Address& address);
std::unique_ptr<Store> makePostgresStore(const Address& address);

} // namespace ledger
