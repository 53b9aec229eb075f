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
// (SQLite) drops with the claiming process, or (PostgreSQL) by a lock the
// server drops with its session together with a deadline, written with the
// claim by the server's clock, that has passed (a server restart drops every
// lock, so a lock alone proves nothing there). A claim whose claimer cannot be
// proven gone stays `claimed`, shown with its holder and age, until
// `release --force` frees it; a claimer whose lock is still held is never
// forced out.
//
// A connection belongs to the thread that opened it: a station downloading to
// several units opens one Ledger per unit thread.

#include "ledger/Journal.h"
#include "ledger/LedgerAddress.h"
#include "ledger/LedgerSchema.h"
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
// is left on this computer instead.
inline constexpr int RecordSeconds = 25;

// The longest a download of `commands` commands may take when every command
// needs every attempt at the longest wait, with a margin: a claim's deadline.
int holdSeconds(int commands);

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
    // foreign, read-only or newer ledger is refused with its reason, and so is
    // a damaged one that opening sees (a full check is for import and
    // check()); an older one is checked and migrated. Outcomes kept on this
    // computer for this ledger are written now (see notes()).
    static std::unique_ptr<Ledger> open(const Address& address, Open how, QString* error);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    const Address& address() const { return address_; }
    // The list's column headings (the first one the key); empty before the first import.
    QStringList columns() const { return meta_.columns; }
    // The ledger's own id, kept with it from its creation.
    QString id() const { return meta_.id; }
    // What opening did that the user should hear of.
    QStringList notes() const { return notes_; }
    // The ledger's time (tests give a clock of their own).
    void setClock(Clock clock);

    // The whole sheet (the heading row first) or nothing: every failing row and
    // column is reported and nothing is added. An existing ledger is checked
    // whole first.
    ImportResult importSheet(const tablesheet::Sheet& sheet);
    // Checks every page of the ledger: false with what is wrong.
    bool check(QString* error);

    // Claims an identity for a unit in one transaction: the one the unit holds
    // already when its answer names an IMEI the ledger knows (done, failed, or
    // claimed by a claimer that is gone), else the first free one in import
    // order. `holdSeconds` is how long the download may take at most (see
    // holdSeconds()). nullopt with an empty error when none is free.
    std::optional<Claim> claim(const QString& station, const QString& port, const QString& info,
                               QString* error, int holdSeconds = 0);
    // Records the outcome once and lets go of the claim.
    bool finish(const Claim& claim, const Outcome& outcome, QString* error);
    // Records the outcome: written to this computer's journal first, then to
    // the ledger (reconnecting for up to `budgetMs`, one try when none is
    // left), then taken out of the journal. What still cannot be recorded
    // stays in the journal. A claim that is no longer this one's (released by
    // force) is No.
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
    bool openSchema(Open how, QString* error);
    void replayJournal();
    journal::Applied replayOne(const journal::Entry& entry);
    Recorded taken(const Claim& claim, const Outcome& outcome, const QString& at, bool ahead,
                   QString* error);
    bool reapDeadClaims(QString* error);
    QString now() const;
    QString fail(const QString& what) const;

    Address address_;
    std::unique_ptr<Store> store_;
    schema::Meta meta_;
    QStringList notes_;
    Clock clock_;
};

} // namespace ledger
