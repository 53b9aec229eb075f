#pragma once
// The ledger's tables and their history of versions. Version 2 keeps times as
// timestamptz on PostgreSQL (ISO 8601 text on SQLite), checks the state, and
// keeps each unit's IMEI in an indexed column; version 3 gives the ledger an
// id of its own and a claim its deadline. An older ledger is brought up to
// date by numbered migrations, in the transaction of the first command that
// opens it; a newer one, or one whose version cannot be read, is refused.

#include "ledger/LedgerAddress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace ledger::schema {

inline constexpr int Version = 3;

enum class Backend { Sqlite, Postgres };

// The namespace of the ledger's advisory locks on PostgreSQL ("DTUC"): its
// lock 0 keeps two first imports from creating the tables at once; every
// other number is a claim's.
inline constexpr int PgLockSpace = 0x44545543;

// What the meta table keeps.
struct Meta {
    int version = 0;
    QStringList columns; // the list's column headings, the first one the key
    QString id;          // the ledger's own id
};

// The tables the connection's database (its current schema) holds.
bool tableNames(QSqlDatabase db, Backend backend, QStringList& names, QString* why);

// Makes the database a ledger of this version: the tables of a new one (with
// `create`; a database that holds other tables is refused), an older one
// migrated, a newer one or one whose version is no whole number refused
// unchanged; `beforeMigration` may refuse an older one before it is changed.
// `meta` as it is then; false with the user's words.
bool ready(QSqlDatabase db, Backend backend, const Address& address, bool create,
           const std::function<bool(QString*)>& beforeMigration, Meta& meta, QString* error);

// The tables of the current version, in the caller's transaction.
bool create(QSqlDatabase db, Backend backend, QString* why);

// From version `from` up to the current one, step by step, in the caller's
// transaction.
bool migrate(QSqlDatabase db, Backend backend, int from, QString* why);

} // namespace ledger::schema
