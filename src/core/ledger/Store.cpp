#include "ledger/Store.h"

#include "ledger/Transaction.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ledger {

Store::Store(const Address& address) : address_(address) {}

Store::~Store() {
    disconnect();
}

void Store::disconnect() {
    statements_.clear();
    if (connection_.isEmpty()) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection_);
    connection_.clear();
}

QSqlDatabase Store::db() const {
    return QSqlDatabase::database(connection_, false);
}

bool Store::exec(const QString& sql, QString* why) {
    QSqlQuery q(db());
    const Bound bound(*this, AnswerSeconds);
    const bool ok = db().isOpen() && q.exec(sql);
    if (!ok) {
        *why = db().isOpen() ? sqlReason(q.lastError()) : QStringLiteral("与数据库的连接已断开");
    }
    return ok;
}

QSqlQuery& Store::statement(const QString& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_.emplace(sql, std::make_unique<QSqlQuery>(db())).first;
    }
    // Prepared again when it failed (say, in a transaction that had already
    // failed): its exec then reports the error.
    if (it->second->lastQuery() != sql && db().isOpen()) {
        const Bound bound(*this, AnswerSeconds);
        if (!it->second->prepare(sql)) {
            it->second->prepare(QString());
        }
    }
    return *it->second;
}

bool Store::run(QSqlQuery& q, const QVariantList& values, QString* why) {
    if (!db().isOpen()) {
        *why = QStringLiteral("与数据库的连接已断开");
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values.at(i));
    }
    const Bound bound(*this, AnswerSeconds);
    const bool ok = q.exec();
    if (!ok) {
        *why = sqlReason(q.lastError());
    }
    return ok;
}

QString Store::timeText(const QVariant& value) const {
    if (value.isNull()) {
        return {};
    }
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime().toLocalTime();
        return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
    }
    return value.toString();
}

bool Store::alive() {
    QString ignored;
    return exec(QStringLiteral("SELECT 1"), &ignored);
}

} // namespace ledger
