#include "ledger/Transaction.h"

#include "ledger/LedgerAddress.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ledger {

QString sqlReason(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) {
        text = e.driverText().trimmed();
    }
    return sqlReason(e.nativeErrorCode(), text);
}

QString sqlReason(const QString& code, QString text) {
    if (code == QLatin1String("57014")) {
        // The server's statement timeout: someone else holds what the
        // statement waited for.
        return QStringLiteral("另一个连接锁住了台账中要用的行或表，等了 %1 秒仍未放开，数据库"
                              "取消了这一步")
            .arg(StatementSeconds);
    }
    // libpq never repeats the password, but a message must not be the place
    // where one would first leak.
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (password.size() >= 3) {
        text.replace(password, QStringLiteral("…"));
    }
    return text.isEmpty() ? QStringLiteral("未知原因") : text;
}

Transaction::Transaction(QSqlDatabase db, bool immediate) : db_(db), immediate_(immediate) {}

Transaction::~Transaction() {
    if (open_ && db_.isOpen()) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

bool Transaction::begin(QString* why) {
    QSqlQuery q(db_);
    if (!db_.isOpen() ||
        !q.exec(immediate_ ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
        *why = db_.isOpen() ? sqlReason(q.lastError()) : sqlReason(db_.lastError());
        return false;
    }
    open_ = true;
    return true;
}

bool Transaction::commit(QString* why) {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *why = sqlReason(q.lastError());
        return false; // the destructor rolls back what is left
    }
    open_ = false;
    return true;
}

} // namespace ledger
