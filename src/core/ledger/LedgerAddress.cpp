/*
 * Turns the text naming a ledger into an Address, and an Address back into display text and into
 * options for the PostgreSQL driver. parseAddress() takes text with one of two schemes apart and
 * treats anything else as a file path. It splits first and percent-decodes the parts afterwards,
 * so an encoded separator stays data. Password parameters are refused, and refusals quote the
 * address through masked(). connectOptions() relies on the ban on ';' in parameter values when it
 * joins everything into one string.
 */
#include "ledger/LedgerAddress.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace ledger {
namespace {

// libpq's parameters that a ledger address may carry. Host and port may come
// as parameters too (a socket folder as host=/run/postgresql).
const QStringList KnownParameters = {QStringLiteral("sslmode"),
                                     QStringLiteral("sslrootcert"),
                                     QStringLiteral("sslcert"),
                                     QStringLiteral("sslkey"),
                                     QStringLiteral("sslcrl"),
                                     QStringLiteral("sslcrldir"),
                                     QStringLiteral("sslsni"),
                                     QStringLiteral("connect_timeout"),
                                     QStringLiteral("application_name"),
                                     QStringLiteral("keepalives"),
                                     QStringLiteral("keepalives_idle"),
                                     QStringLiteral("keepalives_interval"),
                                     QStringLiteral("keepalives_count"),
                                     QStringLiteral("tcp_user_timeout"),
                                     QStringLiteral("target_session_attrs"),
                                     QStringLiteral("gssencmode"),
                                     QStringLiteral("host"),
                                     QStringLiteral("port")};

const QStringList NumericParameters = {QStringLiteral("connect_timeout"),
                                       QStringLiteral("keepalives"),
                                       QStringLiteral("keepalives_idle"),
                                       QStringLiteral("keepalives_interval"),
                                       QStringLiteral("keepalives_count"),
                                       QStringLiteral("tcp_user_timeout"),
                                       QStringLiteral("port")};

// Compared letter for letter, unlike parameter names: Require is refused.
const QStringList SslModes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                              QStringLiteral("prefer"),    QStringLiteral("require"),
                              QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// For a part already cut out at its separators: %26 becomes & inside the value, and a + stays a +.
QString decoded(const QString& part) {
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// libpq's parameters that carry a password or say where one is; libpq takes
// the names in any case ("Password" too).
bool isPasswordParameter(const QString& name) {
    for (const char* p : {"password", "passfile", "sslpassword"}) {
        if (name.compare(QLatin1String(p), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

const QString MaskedPassword = QStringLiteral("…");

// The text as a refusal quotes it: a password after the user's name, and the
// value of every password parameter (in any case, percent-encoded or not,
// wherever it stands), masked.
QString masked(const QString& text) {
    QString out;
    qsizetype start = 0;
    for (const QString& scheme : {QStringLiteral("postgresql://"), QStringLiteral("postgres://")}) {
        if (text.startsWith(scheme)) {
            start = scheme.size();
        }
    }
    if (start > 0) {
        // As far as the query: a password with a '/' in it is one all the same.
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[?#]")), start);
        const qsizetype at =
            text.lastIndexOf(QLatin1Char('@'), end < 0 ? text.size() - 1 : end - 1);
        const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
        // A colon after the @ belongs to the port, so line@db:5432/f is left as it is. The last @
        // before the query counts, so a password with an @ in it is masked to its end.
        if (at >= start && colon >= 0 && colon < at) {
            out = text.left(colon + 1) + MaskedPassword;
            start = at;
        } else {
            out = text.left(start);
        }
    }
    // The rest, piece by piece between the separators of a query.
    static const QRegularExpression separator(QStringLiteral("[?&#;]"));
    while (start < text.size()) {
        // Searching from start + 1 passes over the separator that leads the piece, so each round
        // moves on by at least one character.
        qsizetype next = text.indexOf(separator, start + 1);
        if (next < 0) {
            next = text.size();
        }
        const QString piece = text.mid(start, next - start);
        const qsizetype lead =
            !piece.isEmpty() && separator.match(piece.left(1)).hasMatch() ? 1 : 0;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // The name is decoded and trimmed for the test alone, so pass%77ord= is caught too, while
        // the output keeps the spelling given. An empty name is no match.
        if (eq > lead && isPasswordParameter(decoded(piece.mid(lead, eq - lead)).trimmed())) {
            out += piece.left(eq + 1) + MaskedPassword;
        } else {
            out += piece;
        }
        start = next;
    }
    return out;
}

QString passwordRefusal() {
    return QStringLiteral("台账地址中不能含有密码：命令行会被别人看到。请去掉“:密码”，"
                          "把密码放在环境变量 PGPASSWORD 中，或写入 ~/.pgpass 文件"
                          "（权限 0600）。");
}

// A value in libpq's quoting, so that blanks and quotes stay inside it.
QString quoted(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

} // namespace

QString Address::display() const {
    if (!postgres) {
        return path;
    }
    // /run/postgresql is shown as %2Frun%2Fpostgresql, since a bare slash would end the host; ::1
    // is shown as [::1], to keep its colons apart from the port's.
    const QString shownHost = host.startsWith(QLatin1Char('/'))
                                  ? QString::fromLatin1(QUrl::toPercentEncoding(host))
                              : host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host)
                                                                : host;
    // Put together, not through arg(): a socket folder's "%2F" is no place marker.
    QString text = QStringLiteral("postgresql://") + user + QLatin1Char('@') + shownHost +
                   QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
    QStringList query;
    for (const auto& [name, value] : parameters) {
        if (name != QLatin1String("host") && name != QLatin1String("port")) {
            query << name + QLatin1Char('=') + value;
        }
    }
    if (!query.isEmpty()) {
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    }
    return text;
}

// The bounds come first and the address's own parameters are laid over them: connect_timeout=3
// replaces the 10, while sslmode=require is added at the end. `options` is not among the known
// parameters, so a parsed address cannot change the statement timeout.
QString Address::connectOptions() const {
    // Every wait has a bound: a server that does not answer, a cable pulled
    // or a network that swallows packets ends in an error, not a hang.
    QList<QPair<QString, QString>> options = {
        {QStringLiteral("connect_timeout"), QStringLiteral("10")},
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QStringLiteral("5")},
        {QStringLiteral("keepalives_interval"), QStringLiteral("2")},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QString::number(AnswerSeconds * 1000)},
        {QStringLiteral("application_name"), QStringLiteral("dtuconfig")},
        {QStringLiteral("options"),
         QStringLiteral("-c statement_timeout=%1").arg(StatementSeconds * 1000)}};
    for (const auto& [name, value] : parameters) {
        if (name == QLatin1String("host") || name == QLatin1String("port")) {
            continue;
        }
        bool replaced = false;
        // Appended parameters are searched as well, so one given twice appears once, with its last
        // value.
        for (auto& option : options) {
            if (option.first == name) {
                option.second = value;
                replaced = true;
            }
        }
        if (!replaced) {
            options.append({name, value});
        }
    }
    QStringList parts;
    for (const auto& [name, value] : options) {
        parts << name + QLatin1Char('=') + quoted(value);
    }
    // The driver separates options with ';' (values never hold one).
    return parts.join(QLatin1Char(';'));
}

// `a` is reset at once and filled along the way, so it counts only when true is returned. On
// false, `error` has the reason.
bool parseAddress(const QString& text, Address& a, QString* error) {
    a = Address();
    QString rest;
    for (const QString& scheme : {QStringLiteral("postgresql://"), QStringLiteral("postgres://")}) {
        if (text.startsWith(scheme)) {
            rest = text.mid(scheme.size());
            a.postgres = true;
        }
    }
    if (!a.postgres) {
        if (text.trimmed().isEmpty()) {
            *error = QStringLiteral("台账不能为空：请给出台账文件的路径，或 "
                                    "postgresql://用户@主机[:端口]/数据库。");
            return false;
        }
        a.path = text;
        return true;
    }
    // Every refusal below quotes the address, never a password in it.
    const QString shown = masked(text);
    const QString form =
        QStringLiteral("台账地址“%1”应写成 postgresql://用户@主机[:端口]/数据库[?参数=值&…]，"
                       "如 postgresql://line@10.0.0.5:5432/factory?sslmode=require")
            .arg(shown);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    const QString query = q < 0 ? QString() : rest.mid(q + 1);
    const QString main = q < 0 ? rest : rest.left(q);
    // Looks backwards from the first slash, so an @ in the database part is not taken for the
    // user's. Without a slash indexOf gives -1, which lastIndexOf reads as the end of the text. In
    // line@db/f the slash is at 7 and the @ at 4.
    const qsizetype at = main.lastIndexOf(QLatin1Char('@'), main.indexOf(QLatin1Char('/')));
    const QString userInfo = at < 0 ? QString() : main.left(at);
    // Checked before anything else, so that a password never reaches a message.
    QList<QPair<QString, QString>> pairs;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        pairs.append({decoded(eq < 0 ? item : item.left(eq)),
                      eq < 0 ? QString() : decoded(item.mid(eq + 1))});
    }
    for (const auto& [name, value] : pairs) {
        if (isPasswordParameter(name.trimmed())) {
            *error = passwordRefusal();
            return false;
        }
    }
    if (userInfo.contains(QLatin1Char(':'))) {
        *error = passwordRefusal();
        return false;
    }
    if (main.contains(QLatin1Char('#'))) {
        *error = form + QStringLiteral("（不能含有“#”）。");
        return false;
    }
    // The database is all that follows the first slash; in db/f/x it is f/x, which the last test
    // refuses.
    const QString hostPort = main.mid(at + 1).section(QLatin1Char('/'), 0, 0);
    const QString path = main.mid(at + 1).section(QLatin1Char('/'), 1);
    a.user = decoded(userInfo);
    a.database = decoded(path);
    QString host = hostPort;
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        port = close < 0 ? QString() : host.mid(close + 1);
        host = close < 0 ? QString() : host.mid(1, close - 1);
        // [::1]:5433 leaves :5433 here. Other text after the bracket, or a missing closing
        // bracket, leaves the host empty; unless a host parameter fills it, the last test refuses
        // the address.
        if (!port.isEmpty() && !port.startsWith(QLatin1Char(':'))) {
            host.clear();
        }
        port = port.mid(1);
    } else if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    // Decoded after the slash and colon have done their work, so that %2Frun%2Fpostgresql arrives
    // as a socket folder.
    a.host = decoded(host);
    for (const auto& [given, value] : pairs) {
        // Names in any case, as libpq reads them; kept in libpq's own spelling.
        const qsizetype known = KnownParameters.indexOf(given.toLower());
        if (known < 0) {
            *error = QStringLiteral("台账地址“%1”中的参数“%2”不认识：可用的有 %3。")
                         .arg(shown, masked(given), KnownParameters.join(QStringLiteral("、")));
            return false;
        }
        const QString& name = KnownParameters.at(known);
        // connectOptions() joins the options with ';', so one inside a value would begin a new
        // option.
        if (value.isEmpty() || value.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("台账地址“%1”中参数“%2”的值“%3”不能为空，也不能含有“;”。")
                         .arg(shown, name, masked(value));
            return false;
        }
        // Nine digits fit an int, so a port given as a parameter cannot overflow toInt() below; a
        // sign is refused as well.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (NumericParameters.contains(name) && !digits.match(value).hasMatch()) {
            *error = QStringLiteral("台账地址“%1”中参数“%2”的值“%3”应是整数。")
                         .arg(shown, name, masked(value));
            return false;
        }
        if (name == QLatin1String("sslmode") && !SslModes.contains(value)) {
            *error = QStringLiteral("台账地址“%1”中 sslmode 只能是 %2，而不是“%3”。")
                         .arg(shown, SslModes.join(QStringLiteral("、")), masked(value));
            return false;
        }
        // A parameter wins over the main part of the address: line@db:5432/f?port=5433 uses 5433.
        // The value is decoded already.
        if (name == QLatin1String("host")) {
            a.host = value;
        } else if (name == QLatin1String("port")) {
            port = value;
        } else {
            a.parameters.append({name, value});
        }
    }
    // With no port given, a.port keeps what Address() set. 70000 converts but is out of range, and
    // 54x2 does not convert; both are refused.
    bool portOk = true;
    if (!port.isEmpty()) {
        a.port = port.toInt(&portOk);
        portOk = portOk && a.port > 0 && a.port < 65536;
    }
    // Stands last because the host may come from the parameters: line@/f?host=/run/postgresql has
    // none in its main part. A slash that came in as %2F in the user or database is caught too,
    // both being decoded by now.
    if (!portOk || a.user.isEmpty() || a.host.isEmpty() || a.database.isEmpty() ||
        a.database.contains(QLatin1Char('/')) || a.user.contains(QLatin1Char('/'))) {
        *error = form + QStringLiteral("。");
        return false;
    }
    return true;
}

} // namespace ledger
