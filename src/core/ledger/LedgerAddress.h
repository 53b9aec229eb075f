#pragma once
// Where a ledger is: a SQLite file, or a PostgreSQL database given as a URL in
// libpq's form, postgresql://USER@HOST[:PORT]/DBNAME[?PARAM=VALUE&…], HOST
// being a name, an address or (percent-encoded) a socket folder. The password
// is never part of an address: libpq reads it from PGPASSWORD or ~/.pgpass.

#include <QList>
#include <QPair>
#include <QString>

namespace ledger {

struct Address {
    bool postgres = false;
    QString path; // SQLite file
    QString user;
    QString host; // a name, an address, or a socket folder (starts with '/')
    int port = 5432;
    QString database;
    // libpq's parameters from the URL's query, in the order given.
    QList<QPair<QString, QString>> parameters;

    // As the user reads it in a message: the URL without a password (one
    // is never accepted), its query included.
    QString display() const;
    // The libpq options for the connection: the program's bounds on every
    // wait (connect, keepalives, unacknowledged data, statement time), then
    // the URL's parameters, which take precedence.
    QString connectOptions() const;
};

// Reads the LEDGER argument. The parameters' names are taken in any case, as
// libpq takes them. A URL with a password in it (after the user's name, or as
// a parameter of any case) is refused, saying where the password goes
// instead; any other refusal quotes the whole text, a password in it masked.
bool parseAddress(const QString& text, Address& address, QString* error);

// How long the server may take over one statement, and how long this program
// waits for an answer before it takes the connection for lost.
inline constexpr int StatementSeconds = 10;
inline constexpr int AnswerSeconds = 12;

} // namespace ledger
