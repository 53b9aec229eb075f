/*
 * Runs prepared statements on the libpq connection that Qt's driver already holds. libpq's
 * functions are looked up by name once into a shared table, and a statement runs only when the
 * ones it needs were found. Prepared numbers the placeholders when it is built, prepares itself on
 * its first run on a connection, sends the values as text and copies the result into Rows. It
 * knows a connection only by its address, which a later one may reuse, so reset() has to follow
 * each reconnect.
 */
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
    // The 5 is the library's major version: on Linux this loads libpq.so.5, which is there without
    // the development package.
    static QLibrary lib(QStringLiteral("pq"), 5);
#endif
    return lib;
}

template <typename Fn> Fn pqSymbol(const char* name) {
    // Null when the library or the symbol is missing, so a pointer has to be tested before its
    // first call.
    return reinterpret_cast<Fn>(libpq().resolve(name));
}

// libpq's calls, declared as libpq declares them: no libpq header is needed.
struct PqCalls {
    using SocketFn = int (*)(const void*);
    using ProcessorFn = void (*)(void*, const char*);
    using SetProcessorFn = ProcessorFn (*)(void*, ProcessorFn, void*);
    using PrepareFn = void* (*)(void*, const char*, const char*, int, const unsigned*);
    using ExecPreparedFn = void* (*)(void*, const char*, int, const char* const*, const int*,
                                     const int*, int);
    using StatusFn = int (*)(const void*);
    using CountFn = int (*)(const void*);
    using ValueFn = char* (*)(const void*, int, int);
    using IsNullFn = int (*)(const void*, int, int);
    using ClearFn = void (*)(void*);
    using FieldFn = char* (*)(const void*, int);
    using MessageFn = char* (*)(const void*);

    SocketFn socket = pqSymbol<SocketFn>("PQsocket");
    SetProcessorFn setProcessor = pqSymbol<SetProcessorFn>("PQsetNoticeProcessor");
    PrepareFn prepare = pqSymbol<PrepareFn>("PQprepare");
    ExecPreparedFn execPrepared = pqSymbol<ExecPreparedFn>("PQexecPrepared");
    StatusFn status = pqSymbol<StatusFn>("PQresultStatus");
    CountFn rows = pqSymbol<CountFn>("PQntuples");
    CountFn columns = pqSymbol<CountFn>("PQnfields");
    ValueFn value = pqSymbol<ValueFn>("PQgetvalue");
    IsNullFn isNull = pqSymbol<IsNullFn>("PQgetisnull");
    ClearFn clear = pqSymbol<ClearFn>("PQclear");
    FieldFn field = pqSymbol<FieldFn>("PQresultErrorField");
    MessageFn resultMessage = pqSymbol<MessageFn>("PQresultErrorMessage");
    MessageFn connectionMessage = pqSymbol<MessageFn>("PQerrorMessage");

    // The socket and notice calls are left out: socketOf() and quietNotices() test for them and do
    // without.
    bool complete() const {
        return prepare && execPrepared && status && rows && columns && value && isNull && clear &&
               field && resultMessage && connectionMessage;
    }
};

const PqCalls& pqCalls() {
    // Looked up on first use and kept for the process, a failed lookup included.
    static const PqCalls c;
    return c;
}

// libpq's result states and error fields used here.
constexpr int CommandOk = 1;
constexpr int TuplesOk = 2;
constexpr int SqlStateField = 'C';

// A result, let go of when it goes out of scope.
class PqResult {
public:
    explicit PqResult(void* r) : r_(r) {}
    ~PqResult() {
        if (r_) {
            pqCalls().clear(r_);
        }
    }
    // A copy would clear the same result twice.
    PqResult(const PqResult&) = delete;
    PqResult& operator=(const PqResult&) = delete;
    void* handle() const { return r_; }
    bool succeeded() const {
        // libpq may return no result at all, for instance when memory runs out; -1 matches neither
        // success state.
        const int s = r_ ? pqCalls().status(r_) : -1;
        return s == CommandOk || s == TuplesOk;
    }
    // The server's reason, as Qt's driver gives it.
    QString reason(void* conn) const {
        const char* code = r_ ? pqCalls().field(r_, SqlStateField) : nullptr;
        const char* text = r_ ? pqCalls().resultMessage(r_) : nullptr;
        // Without a result, or with an empty message in it, the reason is on the connection.
        if (!text || !*text) {
            text = pqCalls().connectionMessage(conn);
        }
        return sqlReason(QString::fromUtf8(code ? code : ""), QString::fromUtf8(text).trimmed());
    }

private:
    void* r_;
};

// `?` outside quotes as `$1`, `$2`, …
QByteArray withNumberedParameters(const QString& sql, int* count) {
    QString out;
    out.reserve(sql.size() + 16);
    // A doubled quote inside a literal flips this twice and so leaves it unchanged. "a = ? AND b =
    // '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2", with a count of 2.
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

bool boundAsNull(const QVariant& v) {
    // In Qt 6 a QVariant holding a null QString is not itself null, hence the second test. An
    // empty string that is not null goes out as an empty string, not as NULL.
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
}

} // namespace

void* connectionOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked because another driver's handle would be a pointer to something
    // else. The variant stores the pointer itself, so constData() gives its address and is
    // dereferenced once more below.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return nullptr;
    }
    return *static_cast<void* const*>(handle.constData());
}

int socketOf(const QSqlDatabase& db) {
    const void* conn = connectionOf(db);
    return pqCalls().socket && conn ? pqCalls().socket(conn) : -1;
}

void quietNotices(const QSqlDatabase& db) {
    void* conn = connectionOf(db);
    if (pqCalls().setProcessor && conn) {
        // The processor belongs to this one connection, so a new connection needs this call again.
        pqCalls().setProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
}

bool directAvailable() {
    return pqCalls().complete();
}

Prepared::Prepared(QString sql) {
    sql_ = withNumberedParameters(sql, &parameters_);
}

bool Prepared::run(const QSqlDatabase& db, const QVariantList& values, Rows& rows, QString* why) {
    // Emptied first, so a failed run leaves no rows of an earlier one.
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
        // No parameter types are given, so the server infers them; where it could not, the SQL
        // needs a cast such as ?::int.
        const PqResult r(pqCalls().prepare(conn, name_.constData(), sql_.constData(), 0, nullptr));
        if (!r.succeeded()) {
            *why = r.reason(conn);
            return false;
        }
        preparedOn_ = conn;
    }
    Q_ASSERT(values.size() == parameters_);
    // Owns the bytes that the pointers refer to, so it must outlive the call below. A value bound
    // as null keeps its null pointer, which libpq sends as NULL: 7 and a null string become "7"
    // and nullptr.
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!boundAsNull(values.at(i))) {
            texts[i] = values.at(i).toString().toUtf8();
            pointers[i] = texts[i].constData();
        }
    }
    // Without lengths and formats each value is read as zero-terminated text; the last 0 asks for
    // the results as text too.
    const PqResult r(pqCalls().execPrepared(conn, name_.constData(), int(values.size()),
                                            pointers.data(), nullptr, nullptr, 0));
    if (!r.succeeded()) {
        *why = r.reason(conn);
        // The failure may mean that the session no longer has the statement, so the next run
        // prepares it under a fresh name.
        preparedOn_ = nullptr; // prepared anew the next time
        return false;
    }
    const int n = pqCalls().rows(r.handle());
    const int columns = pqCalls().columns(r.handle());
    rows.rows_.reserve(n);
    for (int row = 0; row < n; ++row) {
        QList<QString> line;
        line.reserve(columns);
        for (int col = 0; col < columns; ++col) {
            // libpq gives an empty string for NULL as well, so only isNull tells them apart.
            // fromUtf8 copies the text, which is freed with the result.
            line << (pqCalls().isNull(r.handle(), row, col)
                         ? QString()
                         : QString::fromUtf8(pqCalls().value(r.handle(), row, col)));
        }
        rows.rows_ << std::move(line);
    }
    return true;
}

} // namespace ledger::pg
