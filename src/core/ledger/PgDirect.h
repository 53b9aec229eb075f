#pragma once
// The statements a unit runs on a PostgreSQL ledger, sent through libpq's
// own prepared statements: values go as parameters and the server plans each
// statement once per connection, where Qt's driver would send every run as a
// text the server parses again. libpq is the one Qt's driver loaded.

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <memory>

namespace ledger::pg {

// The driver's libpq connection, or null.
void* connectionOf(const QSqlDatabase& db);
// The connection's socket, or -1.
int socketOf(const QSqlDatabase& db);
// Keeps the server's notices off standard error.
void quietNotices(const QSqlDatabase& db);
// Whether libpq's calls for prepared statements could be found.
bool directAvailable();

// A result's rows as text (NULL as a null QString).
class Rows {
public:
    int count() const { return int(rows_.size()); }
    const QString& at(int row, int column) const { return rows_.at(row).at(column); }

private:
    friend class Prepared;
    QList<QList<QString>> rows_;
};

// One statement, with `?` for its parameters, prepared on a connection when
// first run there (again after a run failed or the connection changed).
class Prepared {
public:
    explicit Prepared(QString sql);
    // The rows, or false with the reason.
    bool run(const QSqlDatabase& db, const QVariantList& values, Rows& rows, QString* why);
    // Forgets where it was prepared: after a new connection.
    void reset() { preparedOn_ = nullptr; }

private:
    QByteArray sql_;
    QByteArray name_;
    int parameters_ = 0;
    void* preparedOn_ = nullptr;
};

} // namespace ledger::pg
