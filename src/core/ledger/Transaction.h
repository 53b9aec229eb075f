#pragma once
// One transaction on a ledger connection: rolled back when it goes out of
// scope uncommitted, so that no path forgets it; a failed rollback never
// hides the error that caused it.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace ledger {

class Transaction {
public:
    // `immediate` takes SQLite's write lock at the start (BEGIN IMMEDIATE),
    // so that two writers never both read and then both fail to write.
    Transaction(QSqlDatabase db, bool immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False with the database's reason.
    bool begin(QString* why);
    bool commit(QString* why);

private:
    QSqlDatabase db_;
    bool immediate_ = false;
    bool open_ = false;
};

// The database's reason for a failed statement, without a password.
QString sqlReason(const QSqlError& e);
// The same from the server's code (SQLSTATE) and its message.
QString sqlReason(const QString& code, QString text);

} // namespace ledger
