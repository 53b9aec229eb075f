/*
 * Reads the lines of day files into compact runs and works out a shift's figures from them.
 * addFile brings in the bytes, addLines splits them, and addRecord parses a line, applies the time
 * range and station and stores a Run; report then sorts the runs by time and folds them into
 * units, hours and causes. Repeated texts are stored once and referred to by index. Those texts
 * and the runs' identities may point straight into the bytes read, so kept_ and mapped_ must hold
 * these as long as the counter is used, and reading_ must be set before a record is added.
 */
#include "production/ShiftFigures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace production {

// Serves lines that carry no cause of their own. The outcome decides where it can; any other one
// falls through to the last answer: "download-failed" with "ERROR" gives CauseUnitRefused, with an
// empty answer CauseLooseContact.
QString DerivedCause(const QString& outcome, const QString& failedCommand,
                     const QString& lastReply) {
    if (outcome == QLatin1String("ok")) {
        return QString();
    }
    if (outcome == QLatin1String("stopped")) {
        return CauseOperator;
    }
    if (outcome == QLatin1String("refused")) {
        // A unit that did not answer its information query is the cable's or
        // the socket's fault; any other refusal is the station's own.
        const QLatin1String info("AT+MINFO");
        // The condition is the whole "or": the query's name in either text is enough for a loose
        // contact.
        return failedCommand.contains(info) || lastReply.contains(info) ? CauseLooseContact
                                                                        : CauseLedger;
    }
    if (outcome == QLatin1String("port-failed")) {
        return CauseLooseContact;
    }
    // What the station wrote of the last answer is its text on one line: no
    // answer, or one with bytes no unit sends (noise, a baud mismatch: control
    // characters, or bytes that were no text), is a loose contact; an answer
    // in words is the unit's refusal.
    const QString reply = lastReply.trimmed();
    // Trimming has removed line ends at the edges, so "ERROR" followed by CR LF is not garbled,
    // while a line feed in the middle is. A replacement character stands where bytes could not be
    // decoded.
    const bool garbled = std::any_of(reply.cbegin(), reply.cend(), [](QChar c) {
        return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f ||
               c == QChar::ReplacementCharacter;
    });
    return reply.isEmpty() || garbled ? CauseLooseContact : CauseUnitRefused;
}

QString CauseLabel(const QString& cause) {
    if (cause == CauseLooseContact) {
        return QStringLiteral("接触不良");
    }
    if (cause == CauseUnitRefused) {
        return QStringLiteral("设备拒绝");
    }
    if (cause == CauseLedger) {
        return QStringLiteral("台账拒绝");
    }
    if (cause == CauseOperator) {
        return QStringLiteral("操作员停止");
    }
    // A cause not known here is shown as it was recorded.
    return cause;
}

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so that the leap day comes last and does not shift the months
    // before it; January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too: January of year 0 becomes year -1, and (-1 - 399) / 400
    // is -1, where plain division would give 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Days since 1 March: April is month 1 and gives (153 + 2) / 5 = 31, the length of March.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 lie between 0000-03-01 and 1970-01-01. For
    // 2026-12-17, era 5 and day 9787 within it give 730485 + 9787 - 719468 = 20804.
    return qint64(era) * 146097 + doe - 719468;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must be 1 to 12, as it indexes the table; parseTime tests it before calling.
    return m == 2 && leap ? 29 : days[m - 1];
}

// The caller must have made sure that n bytes can be read. `value` is left alone when one of them
// is no digit.
bool digits(const char* p, int n, int* value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return false;
        }
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

struct Instant {
    qint64 ms = 0;  // since the epoch, UTC
    int offset = 0; // seconds ahead of UTC
};

// "2026-12-17T09:15:02+08:00" as the station writes it (also with a
// fraction of a second, "Z", or a space for the "T"), without QDateTime: it
// is half of a report's time. Anything else goes through QDateTime.
std::optional<Instant> parseTime(QByteArrayView t) {
    const char* p = t.data();
    const qsizetype n = t.size();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Date and time take 19 bytes, so a length of 20 or more makes every index up to p[19]
    // readable. The order of the tests matters: the month is checked before it reaches
    // daysInMonth.
    if (n >= 20 && digits(p, 4, &y) && p[4] == '-' && digits(p + 5, 2, &mo) && p[7] == '-' &&
        digits(p + 8, 2, &d) && (p[10] == 'T' || p[10] == ' ') && digits(p + 11, 2, &h) &&
        p[13] == ':' && digits(p + 14, 2, &mi) && p[16] == ':' && digits(p + 17, 2, &s) &&
        mo >= 1 && mo <= 12 && d >= 1 && d <= daysInMonth(y, mo) && h < 24 && mi < 60 && s < 60) {
        qsizetype i = 19;
        int ms = 0;
        if (p[i] == '.') {
            int scale = 100;
            ++i;
            const qsizetype start = i;
            for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
                // ".25" adds 2 * 100 and 5 * 10, so 250 ms. From the fourth digit on the scale is
                // 0 and the digits are dropped.
                ms += (p[i] - '0') * scale;
                scale /= 10;
            }
            if (i == start) {
                // At n neither form of zone below can match, which sends the text on to QDateTime.
                i = n; // not this form
            }
        }
        int offset = 0;
        bool zoned = false;
        // The zone must end exactly at the last byte; with anything after it the text is not taken
        // here.
        if (i + 1 == n && p[i] == 'Z') {
            zoned = true;
        } else if (i + 6 == n && (p[i] == '+' || p[i] == '-') && p[i + 3] == ':') {
            int oh = 0, om = 0;
            // Anything else is QDateTime's to read or refuse.
            if (digits(p + i + 1, 2, &oh) && digits(p + i + 4, 2, &om) && oh <= 23 && om <= 59) {
                offset = (oh * 3600 + om * 60) * (p[i] == '-' ? -1 : 1);
                zoned = true;
            }
        }
        if (zoned) {
            // Local time minus its offset is UTC: 2026-12-17T09:15:02+08:00 gives 20804 * 86400 +
            // 33302 - 28800 = 1797470102 seconds.
            const qint64 secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
            return Instant{secs * 1000 + ms, offset};
        }
    }
    // A valid text without a zone is taken as local time here.
    const QDateTime dt = QDateTime::fromString(QString::fromUtf8(t), Qt::ISODateWithMs);
    if (!dt.isValid()) {
        return std::nullopt;
    }
    return Instant{dt.toMSecsSinceEpoch(), dt.offsetFromUtc()};
}

QDateTime dateTimeOf(qint64 ms, int offset) {
    // One zone a distinct offset: the lines of a line share one or two.
    thread_local QHash<int, QTimeZone> zones;
    auto zone = zones.constFind(offset);
    if (zone == zones.constEnd()) {
        zone = zones.insert(offset, QTimeZone(offset));
    }
    return QDateTime::fromMSecsSinceEpoch(ms, *zone);
}

// A JSON reader for one flat object on one line: texts, numbers, true, false
// and null (a nested value is passed over). Texts without escapes are views
// into the line; a text with escapes is decoded into its field's buffer.
class LineReader {
public:
    // Keeps pointers only: the line must outlive the reader and every view it hands out. The
    // methods move p_ forward, and after a failed read it may stand in the middle of a value, so
    // the caller has to give up the line.
    explicit LineReader(QByteArrayView line) : p_(line.data()), end_(line.data() + line.size()) {}

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) {
            ++p_;
        }
    }
    bool take(char c) {
        space();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool atEnd() {
        space();
        return p_ == end_;
    }
    char peek() {
        space();
        // At the end of the line the zero byte starts no value, so skip falls through to number,
        // which fails.
        return p_ < end_ ? *p_ : '\0';
    }

    // A text; `buffer` holds it when it had escapes. A control character in
    // a text is kept, as Qt's reader (and so the station's count of the day)
    // keeps it.
    bool text(QByteArrayView* value, QByteArray* buffer) {
        if (!take('"')) {
            return false;
        }
        // Most texts have no escape and end in this first scan as a view without a copy. At a
        // backslash the part read so far moves to the buffer and decoding goes on from there.
        const char* start = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
            ++p_;
        }
        if (p_ < end_ && *p_ == '"') {
            *value = QByteArrayView(start, p_ - start);
            ++p_;
            return true;
        }
        *buffer = QByteArray(start, p_ - start);
        while (p_ < end_ && *p_ != '"') {
            const char c = *p_++;
            if (c != '\\') {
                buffer->append(c);
                continue;
            }
            if (p_ == end_) {
                return false;
            }
            switch (const char e = *p_++) {
            case '"':
            case '\\':
            case '/':
                buffer->append(e);
                break;
            case 'b':
                buffer->append('\b');
                break;
            case 'f':
                buffer->append('\f');
                break;
            case 'n':
                buffer->append('\n');
                break;
            case 'r':
                buffer->append('\r');
                break;
            case 't':
                buffer->append('\t');
                break;
            case 'u': {
                char32_t code = 0;
                if (!hex4(&code)) {
                    return false;
                }
                if (code >= 0xd800 && code < 0xdc00 && end_ - p_ >= 6 && p_[0] == '\\' &&
                    p_[1] == 'u') {
                    const char* back = p_;
                    p_ += 2;
                    char32_t low = 0;
                    if (hex4(&low) && low >= 0xdc00 && low < 0xe000) {
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    } else {
                        // The second escape is no low half, so reading returns to its backslash
                        // and it is decoded as a character of its own.
                        p_ = back;
                    }
                }
                buffer->append(QString::fromUcs4(&code, 1).toUtf8());
                break;
            }
            default:
                // As Qt's reader (and so the station's count of the day)
                // takes it: the character itself.
                buffer->append(e);
                break;
            }
        }
        // The line ended before the closing quote, as in a line written only in part.
        if (p_ == end_) {
            return false;
        }
        ++p_;
        *value = *buffer;
        return true;
    }

    bool number(double* value) {
        space();
        if (p_ == end_ || (*p_ != '-' && (*p_ < '0' || *p_ > '9'))) {
            return false;
        }
        // Does not depend on the locale, so the decimal point is a point everywhere. For a number
        // out of range such as 1e999 the end is still given, and reading continues behind it.
        const auto r = std::from_chars(p_, end_, *value);
        if (r.ec == std::errc::result_out_of_range) {
            // A number, if none a record holds: as good as none.
            *value = 0;
        } else if (r.ec != std::errc()) {
            return false;
        }
        p_ = r.ptr;
        return true;
    }

    // Any value, passed over.
    bool skip() {
        switch (peek()) {
        case '"': {
            QByteArrayView v;
            return text(&v, &scratch_);
        }
        case '{':
        case '[':
            return nested();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default: {
            double d = 0;
            return number(&d);
        }
        }
    }

private:
    // Moves p_ only on success; on failure the position is still that of the first digit.
    bool hex4(char32_t* code) {
        if (end_ - p_ < 4) {
            return false;
        }
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= char32_t(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= char32_t(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= char32_t(c - 'A' + 10);
            } else {
                return false;
            }
        }
        p_ += 4;
        *code = v;
        return true;
    }
    bool word(const char* w) {
        const auto n = qsizetype(std::strlen(w));
        // The length is compared first so that memcmp stays within the line. What follows the word
        // is not looked at here: in "truex" the x then fails as neither comma nor brace.
        if (end_ - p_ < n || std::memcmp(p_, w, size_t(n)) != 0) {
            return false;
        }
        p_ += n;
        return true;
    }
    // An object or an array, with whatever it holds.
    bool nested() {
        // Entered with p_ on the opening bracket. For {"a":[1]} the depth goes 1, 2, 1, 0, and the
        // return leaves p_ just behind the last bracket.
        int depth = 0;
        while (p_ < end_) {
            const char c = *p_;
            // Texts are read as texts so that a bracket inside one does not change the depth.
            if (c == '"') {
                QByteArrayView v;
                if (!text(&v, &scratch_)) {
                    return false;
                }
                continue;
            }
            ++p_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    const char* p_;
    const char* end_;
    QByteArray scratch_;
};

// The fields of a record the figures use.
struct LineFields {
    QByteArrayView time, station, identity, imei, outcome, failedCommand, lastReply, cause;
    double seconds = 0;
    double attempts = 1;
    // One for each text above, because a decoded field is a view into its buffer: with a shared
    // buffer the next text with escapes would overwrite the one before.
    QByteArray buffers[8];
};

// The keys the figures read; the texts first, in LineFields' order.
enum class Key {
    Time,
    Station,
    Identity,
    Imei,
    Outcome,
    FailedCommand,
    LastReply,
    Cause,
    Seconds,
    Attempts,
    Other
};

Key keyOf(QByteArrayView key) {
    // Compares as many bytes as the name has, so a name may stand only under the case of its own
    // length; under a shorter one it would read past the key.
    const auto is = [&key](std::string_view name) {
        return std::memcmp(key.data(), name.data(), name.size()) == 0;
    };
    switch (key.size()) {
    case 4:
        return is("time") ? Key::Time : is("imei") ? Key::Imei : Key::Other;
    case 5:
        return is("cause") ? Key::Cause : Key::Other;
    case 7:
        return is("station")   ? Key::Station
               : is("outcome") ? Key::Outcome
               : is("seconds") ? Key::Seconds
                               : Key::Other;
    case 8:
        return is("identity") ? Key::Identity : is("attempts") ? Key::Attempts : Key::Other;
    case 9:
        return is("lastReply") ? Key::LastReply : Key::Other;
    case 13:
        return is("failedCommand") ? Key::FailedCommand : Key::Other;
    default:
        return Key::Other;
    }
}

// True only for one complete object with nothing behind it; after false the fields may be partly
// filled. Absent fields keep their defaults, 0 seconds and 1 attempt, and of a repeated key the
// last text counts.
bool readFields(QByteArrayView line, LineFields& f) {
    LineReader r(line);
    if (!r.take('{')) {
        return false;
    }
    if (r.take('}')) {
        return false;
    }
    // Indexed by Key, as are the buffers. A new text key belongs before Key::Seconds, at the same
    // position here, and needs one more buffer.
    QByteArrayView* const texts[] = {&f.time,    &f.station,       &f.identity,  &f.imei,
                                     &f.outcome, &f.failedCommand, &f.lastReply, &f.cause};
    QByteArray keyBuffer;
    do {
        QByteArrayView key;
        if (!r.text(&key, &keyBuffer) || !r.take(':')) {
            return false;
        }
        const Key k = keyOf(key);
        const char next = r.peek();
        if (k < Key::Seconds) {
            const auto i = size_t(k);
            // A field of another type than a text is as good as absent.
            if (next == '"') {
                if (!r.text(texts[i], &f.buffers[i])) {
                    return false;
                }
            } else if (!r.skip()) {
                return false;
            } else {
                *texts[i] = QByteArrayView();
            }
        } else if (k != Key::Other && (next == '-' || (next >= '0' && next <= '9'))) {
            // Only an unquoted number gets here; a value of another type is passed over and the
            // field stays as it was.
            if (!r.number(k == Key::Seconds ? &f.seconds : &f.attempts)) {
                return false;
            }
        } else if (!r.skip()) {
            return false;
        }
    } while (r.take(','));
    // Two records run together on one line fail here, as the second follows the first one's brace.
    return r.take('}') && r.atEnd();
}

qint64 floorDiv(qint64 a, qint64 b) {
    // C++ division rounds toward zero, which would put the hours on both sides of 1970 together:
    // floorDiv(-1, 3600) is -1, not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

std::optional<QDateTime> ParseRangeTime(const QString& text, bool endOfDay) {
    const QString t = text.trimmed();
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(t).hasMatch()) {
        // The pattern lets 2026-02-30 through; the calendar check refuses it.
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (!day.isValid()) {
            return std::nullopt;
        }
        // The end is the last millisecond of the day, 23:59:59.999, because addRecord counts a
        // line that falls exactly on the upper bound.
        return endOfDay ? QDateTime(day.addDays(1), QTime(0, 0)).addMSecs(-1)
                        : QDateTime(day, QTime(0, 0));
    }
    static const QRegularExpression dateTime(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    if (!dateTime.match(t).hasMatch()) {
        return std::nullopt;
    }
    QString iso = t;
    // The pattern has made sure that this is a T or a space, so it can be overwritten with the T
    // of the ISO form. Without a zone the time is local.
    iso[10] = QLatin1Char('T');
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        return std::nullopt;
    }
    return dt;
}

// One counted line in compact form. unit, station, cause and command are indexes into texts_ where
// not negative; two lines without an IMEI get -1 and -2 and so stay different units.
struct ShiftCounter::Run {
    qint64 ms;     // the line's time, UTC
    qint32 offset; // its seconds ahead of UTC
    double seconds;
    qint32 attempts;
    qint32 unit;             // the text of its IMEI, or -1 - n for the n-th line without one
    QByteArrayView identity; // into the bytes kept
    qint32 station;
    qint32 cause;   // -1 for a success
    qint32 command; // -1 for a success
    bool ok;
};

// An invalid bound leaves its side of the range open, and an empty station lets all stations in.
// The name is held as UTF-8 to be compared with the bytes of a line directly.
ShiftCounter::ShiftCounter(const QDateTime& from, const QDateTime& to, const QString& station)
    : from_(from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min()),
      to_(to.isValid() ? to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max()),
      station_(station.toUtf8()) {}

ShiftCounter::~ShiftCounter() = default;

// Gives equal texts the same number, counted up from 0, so that report can use plain vectors
// indexed by text instead of maps. IMEIs, stations, causes and commands share the one numbering.
int ShiftCounter::intern(QByteArrayView text) {
    // A text of the bytes being read is a key without a copy of its own; one
    // that was decoded from escapes lives only as long as its line's reading.
    const bool inside = text.data() >= reading_.data() &&
                        text.data() + text.size() <= reading_.data() + reading_.size();
    const QByteArray key =
        inside ? QByteArray::fromRawData(text.data(), text.size()) : text.toByteArray();
    const auto it = ids_.constFind(key);
    if (it != ids_.constEnd()) {
        return it.value();
    }
    // Taken before the push, so it is the index the text is about to get.
    const int id = int(texts_.size());
    texts_.push_back(key);
    ids_.insert(key, id);
    return id;
}

// Makes a view that outlasts the line's reading. Text decoded into a buffer is interned first, and
// the view then points at the bytes texts_ owns, which stay in place when the list grows.
QByteArrayView ShiftCounter::keep(QByteArrayView text) {
    const bool inside = text.data() >= reading_.data() &&
                        text.data() + text.size() <= reading_.data() + reading_.size();
    return inside ? text : QByteArrayView(texts_[size_t(intern(text))]);
}

bool ShiftCounter::addLine(QByteArrayView line) {
    // Copied, because the runs go on pointing into the line after the caller's bytes may be gone.
    kept_.push_back(line.toByteArray());
    reading_ = kept_.back();
    return addRecord(reading_);
}

// False means that the line is no record: unreadable, without an outcome or without a valid time.
// A good record outside the range or of another station returns true but adds no run.
bool ShiftCounter::addRecord(QByteArrayView line) {
    LineFields f;
    if (!readFields(line, f) || f.outcome.isEmpty()) {
        return false;
    }
    const std::optional<Instant> at = parseTime(f.time);
    if (!at) {
        return false;
    }
    if (at->ms < from_ || at->ms > to_ || (!station_.isEmpty() && f.station != station_)) {
        return true;
    }
    Run r{};
    r.ms = at->ms;
    r.offset = at->offset;
    // No unit takes a year; what no record holds is kept from the arithmetic.
    constexpr double MaxSeconds = 366.0 * 86400;
    // Negative values and non-numbers become 0, and 1e300 becomes 31622400; unbounded, the
    // conversion to milliseconds in report could overflow.
    r.seconds = f.seconds > 0 ? std::min(f.seconds, MaxSeconds) : 0.0;
    // 0, negative values and 1000 or more count as one attempt; a fraction is cut off, 2.7 to 2.
    r.attempts = f.attempts >= 1 && f.attempts < 1000 ? int(f.attempts) : 1;
    r.ok = f.outcome == QByteArrayView("ok");
    r.unit = f.imei.isEmpty() ? -1 - anonymous_++ : intern(f.imei);
    r.identity = keep(f.identity);
    r.station = intern(f.station);
    // -1 stays for a success, so report may use cause and command as indexes only after testing
    // ok.
    r.cause = -1;
    r.command = -1;
    if (!r.ok) {
        r.command = intern(f.failedCommand);
        if (!f.cause.isEmpty()) {
            r.cause = intern(f.cause);
        } else {
            // The derived text lies outside the bytes being read, so intern makes its own copy of
            // it.
            r.cause = intern(DerivedCause(QString::fromUtf8(f.outcome),
                                          QString::fromUtf8(f.failedCommand),
                                          QString::fromUtf8(f.lastReply))
                                 .toUtf8());
        }
    }
    runs_.push_back(r);
    return true;
}

// Returns the numbers, from 1, of the lines that are no records. Blank lines are counted in the
// numbering but not returned, so a number matches the line an editor shows.
QList<int> ShiftCounter::addLines(const QByteArray& bytes) {
    // Shares the bytes instead of copying them. For bytes that are only borrowed, as from a mapped
    // file, the caller has to keep the memory itself.
    kept_.push_back(bytes);
    reading_ = kept_.back();
    // A station's line is some 250 bytes: room for this file's lines, grown
    // by at least half each time.
    const size_t room = runs_.size() + size_t(bytes.size() / 200) + 1;
    if (runs_.capacity() < room) {
        runs_.reserve(std::max(room, runs_.capacity() * 3 / 2));
    }
    QList<int> skipped;
    int number = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            // The last line may lack its line feed; it then runs to the end, and end + 1 finishes
            // the loop.
            end = bytes.size();
        }
        ++number;
        const QByteArrayView line = reading_.sliced(at, end - at);
        at = end + 1;
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (!addRecord(line)) {
            skipped << number;
        }
    }
    return skipped;
}

ShiftReport ShiftCounter::report(bool withUnits) const {
    ShiftReport out;
    ShiftFigures& f = out.figures;
    f.records = int(runs_.size());
    const QString known[] = {CauseLooseContact, CauseUnitRefused, CauseLedger, CauseOperator};
    // Nothing below works without a run: it takes the last element, the first hour and a quotient
    // by the number of units. The known causes are still listed, with 0.
    if (runs_.empty()) {
        for (const QString& cause : known) {
            f.failuresByCause << qMakePair(cause, 0);
        }
        return out;
    }
    std::vector<int> order(runs_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = int(i);
    }
    // Indexes are sorted, not the runs. Files may be added in any order, but lines of the same
    // millisecond keep the order in which they were added, so the later one still gives the
    // verdict.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return runs_[size_t(a)].ms < runs_[size_t(b)].ms; });

    // first, last and lastFailure are indexes into runs_; lastFailure stays -1 for a unit without
    // a failed line.
    struct Unit {
        int first = 0;
        int last = 0;
        int runs = 0;
        double seconds = 0;
        int lastFailure = -1;
        QByteArrayView identity;
        bool firstPass = false;
    };
    std::vector<Unit> units;
    // From a text's number to its unit, -1 while that IMEI has not been met. Texts that are no
    // IMEI stay at -1.
    std::vector<int> unitOfText(texts_.size(), -1);
    std::vector<int> failuresByText(texts_.size(), 0);
    std::vector<int> commandFailures(texts_.size(), 0);
    std::set<int> stations;
    qint64 startMs = std::numeric_limits<qint64>::max();
    int startOffset = 0;
    for (const int i : order) {
        const Run& r = runs_[size_t(i)];
        int u = -1;
        if (r.unit >= 0) {
            u = unitOfText[size_t(r.unit)];
        }
        // A line without an IMEI always ends up here and becomes a unit of its own.
        if (u < 0) {
            u = int(units.size());
            Unit n;
            n.first = i;
            // A success on the second attempt within one line is no first pass, though the line is
            // the unit's first.
            n.firstPass = r.ok && r.attempts == 1;
            units.push_back(n);
            if (r.unit >= 0) {
                unitOfText[size_t(r.unit)] = u;
            }
        }
        // Taken after the push, which may move the vector's elements.
        Unit& unit = units[size_t(u)];
        unit.last = i;
        unit.runs += r.attempts;
        unit.seconds += r.seconds;
        // The latest identity counts, but a later line without one does not erase it.
        if (!r.identity.isEmpty()) {
            unit.identity = r.identity;
        }
        if (!r.ok) {
            unit.lastFailure = i;
            ++failuresByText[size_t(r.cause)];
            ++commandFailures[size_t(r.command)];
        }
        stations.insert(r.station);
        // A line is stamped at the end of its unit, so the shift starts with the earliest start,
        // not with the first line: 60 s ending at 10:00:00 start at 09:59:00, but 120 s ending at
        // 10:00:10 start at 09:58:10.
        const qint64 start = r.ms - qint64(r.seconds * 1000);
        if (start < startMs) {
            startMs = start;
            startOffset = r.offset;
        }
    }
    const Run& lastRun = runs_[size_t(order.back())];
    f.from = dateTimeOf(startMs, startOffset);
    f.to = dateTimeOf(lastRun.ms, lastRun.offset);
    f.hours = double(lastRun.ms - startMs) / 3600000.0;
    f.units = int(units.size());

    // Each unit's verdict in the clock hour of its last line.
    std::map<qint64, HourCount> hours;
    std::vector<double> seconds;
    seconds.reserve(units.size());
    for (const Unit& u : units) {
        const Run& last = runs_[size_t(u.last)];
        // The first run decides the first pass, the last one the verdict: a
        // unit that passed first time and failed a later test is both.
        if (u.firstPass) {
            ++f.firstPass;
        }
        if (!last.ok) {
            ++f.failed;
        } else if (!u.firstPass) {
            // Three units with the runs "ok", "failed, ok" and "ok, failed" give 2 first passes, 1
            // after a retry and 1 failed: the sum may exceed the units. The first-pass yield is
            // then 2 / 3.
            ++f.afterRetry;
        }
        // Hours of the local clock since 1970: 09:15:02+08:00 on 2026-12-17 is hour 20804 * 24 + 9
        // = 499305. Adding the offset before dividing keeps clock hours whole where the offset is
        // not a full hour.
        const qint64 hour = floorDiv(last.ms / 1000 + last.offset, 3600);
        HourCount& h = hours[hour];
        if (!h.hour.isValid()) {
            // Back from the local hour to the UTC instant at which it began; the first unit of the
            // hour sets the offset shown.
            h.hour = dateTimeOf((hour * 3600 - last.offset) * 1000, last.offset);
        }
        ++(last.ok ? h.passed : h.failed);
        seconds.push_back(u.seconds);
    }
    f.firstPassYield = double(f.firstPass) / double(f.units);
    // A single line of 0 seconds spans no time and would divide by zero.
    if (f.hours > 0) {
        f.unitsPerHour = double(f.units) / f.hours;
    }
    const size_t mid = seconds.size() / 2;
    // Puts the middle value in its place with no larger one before it, which is cheaper than a
    // full sort. For 30, 10, 40, 20 that is 30; the largest before it is 20, and the median is 25.
    std::nth_element(seconds.begin(), seconds.begin() + qsizetype(mid), seconds.end());
    double median = seconds[mid];
    if (seconds.size() % 2 == 0) {
        median =
            (median + *std::max_element(seconds.begin(), seconds.begin() + qsizetype(mid))) / 2;
    }
    f.medianSeconds = median;

    // The hours without a verdict between the first and the last stay on the
    // chart's axis, unless the lines span more than a year of hours.
    const qint64 firstHour = hours.begin()->first;
    const qint64 lastHour = hours.rbegin()->first;
    constexpr qint64 MaxHours = 24 * 366;
    // When the span exceeds 8784 hours the loop does not run at all, and the list is filled below
    // with just the hours that have a verdict. A single line with a wrong year thus does not
    // produce millions of empty hours.
    for (qint64 h = firstHour; h <= lastHour && lastHour - firstHour <= MaxHours; ++h) {
        const auto it = hours.find(h);
        if (it != hours.end()) {
            f.perHour << it->second;
            continue;
        }
        HourCount empty;
        // An empty hour takes the offset of the hour before it, so the axis keeps the same clock.
        const int offset = f.perHour.isEmpty() ? 0 : f.perHour.constLast().hour.offsetFromUtc();
        empty.hour = dateTimeOf((h * 3600 - offset) * 1000, offset);
        f.perHour << empty;
    }
    if (f.perHour.isEmpty()) {
        for (const auto& [h, count] : hours) {
            f.perHour << count;
        }
    }

    QList<QPair<QString, int>> others;
    QHash<QString, int> causeCounts;
    for (size_t i = 0; i < texts_.size(); ++i) {
        if (failuresByText[i] > 0) {
            causeCounts.insert(QString::fromUtf8(texts_[i]), failuresByText[i]);
        }
        if (commandFailures[i] > 0) {
            f.failuresByCommand << qMakePair(QString::fromUtf8(texts_[i]), commandFailures[i]);
        }
    }
    for (const QString& cause : known) {
        // take returns 0 for a cause that did not occur and removes the others, so what remains in
        // causeCounts are the causes not in the fixed list. They follow it, sorted by name.
        f.failuresByCause << qMakePair(cause, causeCounts.take(cause));
    }
    for (auto it = causeCounts.cbegin(); it != causeCounts.cend(); ++it) {
        others << qMakePair(it.key(), it.value());
    }
    std::sort(others.begin(), others.end());
    f.failuresByCause << others;
    // Most frequent first; the name breaks ties, so the order does not depend on which file was
    // read first.
    std::sort(f.failuresByCommand.begin(), f.failuresByCommand.end(),
              [](const QPair<QString, int>& a, const QPair<QString, int>& b) {
                  return a.second != b.second ? a.second > b.second : a.first < b.first;
              });
    for (const int s : stations) {
        f.stations << QString::fromUtf8(texts_[size_t(s)]);
    }
    // The set was ordered by text number, that is by first appearance, so the names are sorted
    // once more.
    f.stations.sort();

    if (!withUnits) {
        return out;
    }
    out.units.reserve(qsizetype(units.size()));
    // The units were created while going through the runs by time, so they are listed by their
    // first run.
    for (const Unit& u : units) {
        const Run& first = runs_[size_t(u.first)];
        const Run& last = runs_[size_t(u.last)];
        ShiftUnit s;
        if (first.unit >= 0) {
            s.imei = QString::fromUtf8(texts_[size_t(first.unit)]);
        }
        s.identity = QString::fromUtf8(u.identity);
        s.station = QString::fromUtf8(texts_[size_t(last.station)]);
        s.first = dateTimeOf(first.ms, first.offset);
        s.last = dateTimeOf(last.ms, last.offset);
        s.runs = u.runs;
        s.passed = last.ok;
        s.firstPass = u.firstPass;
        // The last failure is given for a unit that passed in the end too, and shows what the
        // retry was for.
        if (u.lastFailure >= 0) {
            const Run& failure = runs_[size_t(u.lastFailure)];
            s.cause = QString::fromUtf8(texts_[size_t(failure.cause)]);
            s.failedCommand = QString::fromUtf8(texts_[size_t(failure.command)]);
        }
        s.seconds = u.seconds;
        out.units << s;
    }
    return out;
}

// False only when the file itself cannot be read, and then nothing of it is counted; lines that
// are no records go to `skipped`, which may be null. `error` must not be null.
bool ShiftCounter::addFile(const QString& path, QList<int>* skipped, QString* error) {
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开记录文件“%1”：%2")
                     .arg(QDir::toNativeSeparators(path), f->errorString());
        return false;
    }
    // A month of a line's files is over 100 MB: mapped, they are read where
    // they lie. The station only ever appends to a day file, which leaves
    // the mapped bytes as they were.
    const qint64 size = f->size();
    if (const uchar* at = size > 0 ? f->map(0, size) : nullptr; at != nullptr) {
        const QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(at), qsizetype(size));
        // Destroying the QFile would unmap the bytes that runs and texts point into, so it moves
        // into the counter before they are read.
        mapped_.push_back(std::move(f));
        const QList<int> bad = addLines(bytes);
        if (skipped != nullptr) {
            *skipped = bad;
        }
        return true;
    }
    // On an error readAll returns what it had so far; the check comes before addLines so that no
    // part of a file enters the figures.
    const QByteArray bytes = f->readAll();
    if (f->error() != QFileDevice::NoError) {
        *error = QStringLiteral("读取记录文件“%1”时出错：%2")
                     .arg(QDir::toNativeSeparators(path), f->errorString());
        return false;
    }
    const QList<int> bad = addLines(bytes);
    if (skipped != nullptr) {
        *skipped = bad;
    }
    return true;
}

} // namespace production
