#pragma once
// What the ledger asks of its database, with what both backends share: the
// statements of the report, the counts, release and import. The claim, its
// outcome and the proof that a claimer is gone are each backend's own
// (SqliteStore: a kernel lock beside the file; PostgresStore: advisory locks).

#include "ledger/LedgerAddress.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LedgerTypes.h"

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
    QString at; // the claim's time, ISO 8601 with zone
};

class Store {
public:
    virtual ~Store();

    // Connects (again, after a lost connection): false with the reason.
    virtual bool connect(QString* why) = 0;
    void disconnect();
    QSqlDatabase db() const;
    virtual schema::Backend backend() const = 0;

    // The claim of the first free identity (or of the one the unit already
    // holds, by its IMEI); nullopt with an empty reason when none is free.
    virtual std::optional<Claim> claim(const ClaimRequest& request, QString* why) = 0;
    // The outcome, when the claim is still this one's. `stale` tells a claim
    // that is no longer this one's (released meanwhile) from a failure.
    virtual bool finish(const Claim& claim, const Outcome& outcome, const QString& at, bool* stale,
                        QString* why) = 0;
    // Whether the claimer holding `lockKey` is proven gone: the lock could be
    // taken (and is held until letGo).
    virtual bool holderGone(qint64 lockKey) = 0;
    virtual void letGo(qint64 lockKey) = 0;
    // The interrupted claim's message.
    virtual QString goneText(const QString& host, qint64 pid) const = 0;
    // The identities appended, in the caller's transaction.
    virtual bool insertIdentities(const QList<Identity>& identities, const QString& at,
                                  QString* why) = 0;

    // Shared statements.
    bool exec(const QString& sql, QString* why);
    // A statement prepared once per connection.
    QSqlQuery& statement(const QString& sql);
    bool run(QSqlQuery& q, const QVariantList& values, QString* why);
    // A time as stored, as the report shows it.
    QString timeText(const QVariant& value) const;
    // Whether the connection answers.
    bool alive();

    // The claims this connection holds: a claim of its own is never taken for
    // one whose claimer is gone.
    void holdClaim(const QString& token) { ownTokens_.insert(token); }
    bool holdsClaim(const QString& token) const { return ownTokens_.contains(token); }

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

    Address address_;
    QString connection_;
    QSet<QString> ownTokens_; // claims this connection holds
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;
};

std::unique_ptr<Store> makeSqliteStore(const Address& address, const QString& file);
std::unique_ptr<Store> makePostgresStore(const Address& address);

} // namespace ledger
