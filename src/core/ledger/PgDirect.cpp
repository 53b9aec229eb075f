#include "ledger/PgDirect.h"

#include "ledger/Transaction.h"

#include <QAtomicInteger>
#include <QLibrary>
#include <QMetaType>
#include <QSqlDriver>
#include <QVariant>

#include <vector>

namespace ledger::pg {
namespace {

QLibrary& libpq() {
#ifdef Q_OS_WIN
    static QLibrary lib(QStringLiteral("libpq"));
#else
    static QLibrary lib(QStringLiteral("pq"), 5);
#endif
    return lib;
}

template <typename Fn> Fn resolved(const char* name) {
    return reinterpret_cast<Fn>(libpq().resolve(name));
}

// libpq's calls, by its own declarations (its header is not needed to build).
struct Calls {
    using Socket = int (*)(const void*);
    using Processor = void (*)(void*, const char*);
    using SetProcessor = Processor (*)(void*, Processor, void*);
    using Prepare = void* (*)(void*, const char*, const char*, int, const unsigned*);
    using ExecPrepared = void* (*)(void*, const char*, int, const char* const*, const int*,
                                   const int*, int);
    using Status = int (*)(const void*);
    using Count = int (*)(const void*);
    using Value = char* (*)(const void*, int, int);
    using IsNull = int (*)(const void*, int, int);
    using Clear = void (*)(void*);
    using Field = char* (*)(const void*, int);
    using Message = char* (*)(const void*);

    Socket socket = resolved<Socket>("PQsocket");
    SetProcessor setProcessor = resolved<SetProcessor>("PQsetNoticeProcessor");
    Prepare prepare = resolved<Prepare>("PQprepare");
    ExecPrepared execPrepared = resolved<ExecPrepared>("PQexecPrepared");
    Status status = resolved<Status>("PQresultStatus");
    Count rows = resolved<Count>("PQntuples");
    Count columns = resolved<Count>("PQnfields");
    Value value = resolved<Value>("PQgetvalue");
    IsNull isNull = resolved<IsNull>("PQgetisnull");
    Clear clear = resolved<Clear>("PQclear");
    Field field = resolved<Field>("PQresultErrorField");
    Message resultMessage = resolved<Message>("PQresultErrorMessage");
    Message connectionMessage = resolved<Message>("PQerrorMessage");

    bool complete() const {
        return prepare && execPrepared && status && rows && columns && value && isNull && clear &&
               field && resultMessage && connectionMessage;
    }
};

const Calls& calls() {
    static const Calls c;
    return c;
}

// libpq's result states and error fields used here.
constexpr int CommandOk = 1;
constexpr int TuplesOk = 2;
constexpr int SqlStateField = 'C';

// A result, let go of when it goes out of scope.
class Result {
public:
    explicit Result(void* r) : r_(r) {}
    ~Result() {
        if (r_) {
            calls().clear(r_);
        }
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    void* get() const { return r_; }
    bool ok() const {
        const int s = r_ ? calls().status(r_) : -1;
        return s == CommandOk || s == TuplesOk;
    }
    // The server's reason, as Qt's driver gives it.
    QString reason(void* conn) const {
        const char* code = r_ ? calls().field(r_, SqlStateField) : nullptr;
        const char* text = r_ ? calls().resultMessage(r_) : nullptr;
        if (!text || !*text) {
            text = calls().connectionMessage(conn);
        }
        return sqlReason(QString::fromUtf8(code ? code : ""), QString::fromUtf8(text).trimmed());
    }

private:
    void* r_;
};

// `?` outside quotes as `$1`, `$2`, …
QByteArray numbered(const QString& sql, int* count) {
    QString out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    *count = 0;
    for (const QChar ch : sql) {
        if (ch == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (ch == QLatin1Char('?') && !quoted) {
            out += QStringLiteral("$%1").arg(++*count);
        } else {
            out += ch;
        }
    }
    return out.toUtf8();
}

bool isNullValue(const QVariant& v) {
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
}

} // namespace

void* connectionOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return nullptr;
    }
    return *static_cast<void* const*>(handle.constData());
}

int socketOf(const QSqlDatabase& db) {
    const void* conn = connectionOf(db);
    return calls().socket && conn ? calls().socket(conn) : -1;
}

void quietNotices(const QSqlDatabase& db) {
    void* conn = connectionOf(db);
    if (calls().setProcessor && conn) {
        calls().setProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
}

bool directAvailable() {
    return calls().complete();
}

Prepared::Prepared(QString sql) {
    sql_ = numbered(sql, &parameters_);
}

bool Prepared::run(const QSqlDatabase& db, const QVariantList& values, Rows& rows, QString* why) {
    rows.rows_.clear();
    void* conn = db.isOpen() ? connectionOf(db) : nullptr;
    if (!conn || !directAvailable()) {
        *why = QStringLiteral("与数据库的连接已断开");
        return false;
    }
    if (preparedOn_ != conn) {
        // A name of its own each time: one prepared before on this session
        // and not known to have gone stays where it is.
        static QAtomicInteger<quint64> serial;
        name_ = "dtuconfig_" + QByteArray::number(serial.fetchAndAddRelaxed(1));
        const Result r(calls().prepare(conn, name_.constData(), sql_.constData(), 0, nullptr));
        if (!r.ok()) {
            *why = r.reason(conn);
            return false;
        }
        preparedOn_ = conn;
    }
    Q_ASSERT(values.size() == parameters_);
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!isNullValue(values.at(i))) {
            texts[i] = values.at(i).toString().toUtf8();
            pointers[i] = texts[i].constData();
        }
    }
    const Result r(calls().execPrepared(conn, name_.constData(), int(values.size()),
                                        pointers.data(), nullptr, nullptr, 0));
    if (!r.ok()) {
        *why = r.reason(conn);
        preparedOn_ = nullptr; // prepared anew the next time
        return false;
    }
    const int n = calls().rows(r.get());
    const int columns = calls().columns(r.get());
    rows.rows_.reserve(n);
    for (int row = 0; row < n; ++row) {
        QList<QString> line;
        line.reserve(columns);
        for (int col = 0; col < columns; ++col) {
            line << (calls().isNull(r.get(), row, col)
                         ? QString()
                         : QString::fromUtf8(calls().value(r.get(), row, col)));
        }
        rows.rows_ << std::move(line);
    }
    return true;
}

} // namespace ledger::pg
