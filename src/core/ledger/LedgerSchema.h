#pragma once
// The ledger's tables and their history of versions. Version 2 keeps times as
// timestamptz on PostgreSQL (ISO 8601 text on SQLite), checks the state, and
// keeps each unit's IMEI in an indexed column. An older ledger is brought up
// to date by numbered migrations, in the transaction of the first command
// that opens it; a newer one is refused.

#include <QSqlDatabase>
#include <QString>

namespace ledger::schema {

inline constexpr int Version = 2;

enum class Backend { Sqlite, Postgres };

// The tables of the current version, in the caller's transaction.
bool create(QSqlDatabase db, Backend backend, QString* why);

// From version `from` up to the current one, step by step, in the caller's
// transaction.
bool migrate(QSqlDatabase db, Backend backend, int from, QString* why);

} // namespace ledger::schema
