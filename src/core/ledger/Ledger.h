#pragma once
// The production line's identity ledger: the list of cloud identities (device
// ID, key, MQTT client ID, …) a line hands out, one to each unit, exactly once.
//
// Kept over Qt SQL: a SQLite file for one station (QSQLITE), or a PostgreSQL
// database shared by several stations (QPSQL). Keys and values are data only:
// every statement is fixed text with bound parameters, and the list's column
// headings are stored as JSON, never used as SQL names. This class is the thin
// front: the address (LedgerAddress), the list's check (ImportCheck), the
// tables and their versions (LedgerSchema) and one store per backend (Store).
//
// A claim that outlives its process never turns free by itself. It becomes
// `interrupted` only when its claimer is proven gone: by a lock the kernel
// (SQLite) or the server (PostgreSQL) drops with the claiming process. A claim
// whose claimer cannot be proven gone stays `claimed`, shown with its holder
// and age, until `release --force` frees it.
//
// A connection belongs to the thread that opened it: a station downloading to
// several units opens one Ledger per unit thread.

#include "ledger/LedgerAddress.h"
#include "ledger/LedgerTypes.h"
#include "project/TableSheet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ledger {

class Store;

// How long an outcome is tried (reconnecting with growing pauses) before it
// is kept on this computer instead.
inline constexpr int RecordSeconds = 25;

struct ImportResult {
    bool ok = false;
    int added = 0;
    QList<tablesheet::Problem> problems; // the list's faults: every failing row and column
    QString error;                       // a fault of the ledger itself
};

enum class Recorded {
    Yes,
    Journaled, // kept on this computer; the next command that opens the ledger writes it
    No,
};

struct Released {
    QStringList released;
    QStringList alreadyFree;
    QStringList refusals; // one line per key that cannot be released, with why
    QStringList forced;   // one line per claim freed by force, naming its holder
};

class Ledger {
public:
    enum class Open { Existing, Create };

    // Opens the ledger. With Existing, a missing ledger (file or tables) is
    // refused and nothing is created. With Create, a missing SQLite file comes
    // into being only with its first committed import (built beside it and
    // moved into place, never over a file that appeared meanwhile). A
    // damaged, foreign, read-only or newer ledger is refused with its reason;
    // an older one is migrated. Outcomes kept on this computer for this ledger
    // are written now (see notes()).
    static std::unique_ptr<Ledger> open(const Address& address, Open how, QString* error);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    const Address& address() const { return address_; }
    // The list's column headings (the first one the key); empty before the first import.
    QStringList columns() const { return columns_; }
    // What opening did that the user should hear of.
    QStringList notes() const { return notes_; }
    // The ledger's time (tests give a clock of their own).
    void setClock(Clock clock);

    // The whole sheet (the heading row first) or nothing: every failing row and
    // column is reported and nothing is added.
    ImportResult importSheet(const tablesheet::Sheet& sheet);

    // Claims an identity for a unit in one transaction: the one the unit holds
    // already when its answer names an IMEI the ledger knows, else the first
    // free one in import order. nullopt with an empty error when none is free.
    std::optional<Claim> claim(const QString& station, const QString& port, const QString& info,
                               QString* error);
    // Records the outcome once and lets go of the claim.
    bool finish(const Claim& claim, const Outcome& outcome, QString* error);
    // Records the outcome, reconnecting for up to `budgetMs` (one try when
    // none is left); what still cannot be recorded is kept on this computer.
    Recorded record(const Claim& claim, const Outcome& outcome, QString* error,
                    qint64 budgetMs = RecordSeconds * 1000);

    // Counts and the report first mark the claims whose claimer is gone interrupted.
    bool counts(Counts& counts, QString* error);
    bool records(QList<Record>& records, QString* error);
    // The first identity, or nullopt when there is none.
    std::optional<Identity> firstIdentity(QString* error);

    // Makes failed and interrupted identities free again (and, with `force`,
    // claimed ones): all of them or none.
    bool release(const QStringList& keys, bool force, Released& result, QString* error);

private:
    Ledger();
    bool openSqlite(Open how, QString* error);
    bool openSchema(Open how, QString* error);
    // The tables of a new ledger, in a database that holds no other (`names`).
    bool createSchema(Open how, QStringList names, QString* error);
    // An older ledger brought up to this program's version, in one transaction.
    bool migrateSchema(QString* error);
    bool moveIntoPlace(QString* error);
    void replayJournal();
    bool reapDeadClaims(QString* error);
    bool finishOnce(const Claim& claim, const Outcome& outcome, const QString& at, bool* stale,
                    QString* why);
    QString now() const;
    QString fail(const QString& what) const;

    Address address_;
    std::unique_ptr<Store> store_;
    QString building_; // the first import's file beside the ledger, until it is in place
    QStringList columns_;
    QStringList notes_;
    Clock clock_;
};

} // namespace ledger
