/*
 * Plays the unit's half of a line-based AT command dialogue and keeps the configuration that the
 * commands set. Bytes enter through receive(), which cuts them at line feeds into a queue; the
 * caller takes commands from there, or the unterminated rest, and passes each to handle(). That
 * method counts the command, applies the requested faults, and only in configuration mode lets
 * answerAt() parse it and apply() check and store its fields. Every handled command is logged,
 * answered or not, and record() turns the log, the raw bytes and the configuration into JSON.
 */
#include "SimUnit.h"

#include "text/GbkText.h"

namespace {

// Compared after the line ending is taken off, so the escape is recognised with "\n", with "\r\n"
// or with no terminator.
const QByteArray EnterConfig = QByteArrayLiteral("+++++");
const QByteArray EnterConfigAnswer = QByteArrayLiteral("4G DTU Enter Config Mode OK\r\n");
const QByteArray Ok = QByteArrayLiteral("OK\r\n");
const QByteArray Error = QByteArrayLiteral("ERROR\r\n");
// The IMEI is the one part that options can change; the rest of the answer is fixed text.
QByteArray infoAnswer(const QByteArray& imei) {
    return QByteArrayLiteral("\r\n+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI ") + imei +
           QByteArrayLiteral(",ICCID 89860321245312345678\r\n\r\nOK\r\n");
}
const QByteArray SignalAnswer = QByteArrayLiteral("\r\n+CSQ: 26,99\r\n\r\nOK\r\n");

// A decimal number without sign, within [low, high].
std::optional<qint64> number(const QByteArray& field, qint64 low, qint64 high) {
    // Ten digits are enough for 4294967295, the largest bound used below, and can't overflow the
    // 64-bit conversion. Leading zeros pass within that length: "0005" is 5.
    if (field.isEmpty() || field.size() > 10)
        return std::nullopt;
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const qint64 v = field.toLongLong();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

bool isNumber(const QByteArray& field, qint64 low, qint64 high) {
    return number(field, low, high).has_value();
}

// Used for what goes into the record; the protocol checks themselves work on the raw bytes.
QString text(const QByteArray& bytes) {
    return gbk::decode(bytes);
}

QJsonArray texts(const QList<QByteArray>& fields) {
    QJsonArray a;
    for (const QByteArray& f : fields)
        a.append(text(f));
    return a;
}

// Removes at most one line feed and then one carriage return, in that order because the line feed
// comes last. A second carriage return stays in the line and makes the command fail later.
QByteArray withoutTerminator(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

SimUnit::SimUnit(SimOptions options) : options_(options), configMode_(options.startInConfig) {}

// Reads need not match commands. After "AT+CS" and then "Q?\r\nAT", the queue holds "AT+CSQ?\r\n"
// and pending_ holds "AT", which waits for more bytes or for takeUnterminated().
void SimUnit::receive(const QByteArray& bytes) {
    received_ += bytes;
    pending_ += bytes;
    for (qsizetype nl = pending_.indexOf('\n'); nl >= 0; nl = pending_.indexOf('\n')) {
        ready_.append(pending_.left(nl + 1));
        pending_.remove(0, nl + 1);
    }
}

std::optional<QByteArray> SimUnit::takeCommand() {
    if (ready_.isEmpty())
        return std::nullopt;
    return ready_.takeFirst();
}

// The swap empties pending_, so the rest is handed out once and can't be glued to the next
// command.
QByteArray SimUnit::takeUnterminated() {
    QByteArray rest;
    rest.swap(pending_);
    return rest;
}

// The order of the branches is the priority of the faults: silence first, then a drop, then a
// refusal, and only then the real command. Counting comes before them, so a command that gets no
// answer still uses up a number.
QByteArray SimUnit::handle(const QByteArray& command) {
    ++commands_;
    // A resend is recognised by equal bytes, terminator included. Any other command in between
    // ends the fault, and the same bytes sent later are handled normally. The isEmpty tests below
    // keep an empty command from matching a cleared marker.
    if (command != refused_)
        refused_.clear();
    if (command != dropped_)
        dropped_.clear();
    const QByteArray line = withoutTerminator(command);
    QByteArray answer;
    // With silentAfter 3, commands 1 to 3 are answered and number 4 is the first to get nothing;
    // with 0 the first one already gets nothing.
    if (options_.silent || (options_.silentAfter >= 0 && commands_ > options_.silentAfter)) {
        // A dead unit (or one that has just died): hears everything, says nothing, changes nothing.
    } else if (options_.dropAt == commands_ || (!dropped_.isEmpty() && command == dropped_)) {
        // A contact loose for a moment: this command and its resends go unheard.
        dropped_ = command;
    } else if (options_.errorAt == commands_ || (!refused_.isEmpty() && command == refused_)) {
        // The refused command stays refused when the program sends it again.
        refused_ = command;
        answer = Error;
    } else if (line == EnterConfig) {
        // Once in configuration mode the unit no longer answers the escape.
        if (!configMode_) {
            configMode_ = true;
            answer = EnterConfigAnswer;
        }
    } else if (configMode_) {
        answer = answerAt(line);
    }
    // Outside configuration mode the unit passes data through to the PLC and
    // answers nothing.

    QJsonObject entry;
    // Logged after handling, so the entry holds the answer given; an empty answer marks a command
    // the unit kept quiet about.
    entry.insert(QStringLiteral("number"), commands_);
    entry.insert(QStringLiteral("text"), text(command));
    entry.insert(QStringLiteral("hex"), QString::fromLatin1(command.toHex()));
    entry.insert(QStringLiteral("answer"), QString::fromLatin1(answer));
    log_.append(entry);
    return answer;
}

// Fixed commands are compared whole; the rest must have the form AT+name@fields. The caller has
// already removed the terminator and checked configuration mode.
QByteArray SimUnit::answerAt(const QByteArray& line) {
    if (line == "AT+MINFO")
        return infoAnswer(options_.imei);
    if (line == "AT+CSQ?")
        return SignalAnswer;
    // Only the mode changes; the settings and variables received so far stay.
    if (line == "AT+REBOOT") {
        // Back to work: the next escape is answered again.
        configMode_ = false;
        return Ok;
    }
    if (line == "AT+CLRVAR?") {
        variables_ = QJsonArray();
        return Ok;
    }
    if (!line.startsWith("AT+"))
        return Error;
    // The first '@' ends the name, so later ones belong to the fields. In "AT+DTUID@abc" it is at
    // index 8, which gives the name "DTUID" (5 bytes from index 3) and the body "abc".
    const qsizetype at = line.indexOf('@');
    if (at < 0)
        return Error;
    const QByteArray name = line.mid(3, at - 3);
    const QByteArray body = line.mid(at + 1);
    if (body.contains('\r'))
        return Error;
    // An empty body gives one empty field, not none. A comma inside a text adds a field and so
    // fails the count in apply(). Cutting before decoding splits no character, since the second
    // byte of a GBK pair is 0x40 or higher and a comma is 0x2C.
    const QList<QByteArray> fields = body.split(',');
    return apply(name, fields) ? Ok : Error;
}

// Each branch checks its fields before it touches a member, so a refused command leaves the
// configuration as it was.
bool SimUnit::apply(const QByteArray& name, const QList<QByteArray>& f) {
    if (name == "DSCADDRV2") {
        const QByteArray kind = f.value(0);
        if (kind == "mqtt") {
            // The size test must come first: it stops the evaluation before f[1] to f[10] are read
            // from a shorter list.
            if (f.size() != 11 || f[1].isEmpty() || !isNumber(f[2], 1, 65535) ||
                !isNumber(f[5], 0, 65535) || f[9] != "2" || f[10] != "100")
                return false;
            // Built afresh and then assigned whole, so no key of an earlier tcp setting survives a
            // change to mqtt, nor the other way round.
            QJsonObject c;
            c.insert(QStringLiteral("kind"), QStringLiteral("mqtt"));
            c.insert(QStringLiteral("address"), text(f[1]));
            c.insert(QStringLiteral("port"), text(f[2]));
            c.insert(QStringLiteral("user"), text(f[3]));
            c.insert(QStringLiteral("password"), text(f[4]));
            c.insert(QStringLiteral("heartbeat"), text(f[5]));
            c.insert(QStringLiteral("subscribe"), text(f[6]));
            c.insert(QStringLiteral("publish"), text(f[7]));
            c.insert(QStringLiteral("subscribeReply"), text(f[8]));
            c.insert(QStringLiteral("fields"), texts(f));
            cloud_ = c;
            return true;
        }
        if (kind == "tcp") {
            if (f.size() != 7 || f[1].isEmpty() || !isNumber(f[2], 1, 65535) ||
                !isNumber(f[5], 0, 65535) || f[6] != "2")
                return false;
            QJsonObject c;
            c.insert(QStringLiteral("kind"), QStringLiteral("tcp"));
            c.insert(QStringLiteral("address"), text(f[1]));
            c.insert(QStringLiteral("port"), text(f[2]));
            c.insert(QStringLiteral("registration"), text(f[3]));
            c.insert(QStringLiteral("heartbeatPacket"), text(f[4]));
            c.insert(QStringLiteral("heartbeat"), text(f[5]));
            c.insert(QStringLiteral("fields"), texts(f));
            cloud_ = c;
            return true;
        }
        return false;
    }
    if (name == "DTUID") {
        // An empty identity is a well-formed field: the client ID starts empty.
        if (f.size() != 1)
            return false;
        id_ = text(f[0]);
        // Tells an identity set to empty text from one not set yet; record() writes the latter as
        // null.
        hasId_ = true;
        return true;
    }
    if (name == "UARTCFG") {
        if (f.size() != 8 || !isNumber(f[0], 300, 4000000) || !isNumber(f[1], 5, 8) ||
            !isNumber(f[2], 0, 2) || (f[3] != "1" && f[3] != "2") ||
            !isNumber(f[4], 0, 0xFFFFFFFFLL) || !isNumber(f[5], 1, 0xFFFFFFFFLL) ||
            !isNumber(f[6], 0, 0xFFFFFFFFLL) || !isNumber(f[7], 0, 0xFFFFFFFFLL))
            return false;
        QJsonObject u;
        u.insert(QStringLiteral("baud"), text(f[0]));
        u.insert(QStringLiteral("dataBits"), text(f[1]));
        // Sent as the index of the parity list: 0 none, 1 odd, 2 even.
        static const char* const parityNames[] = {"NONE", "ODD", "EVEN"};
        // The range check above keeps the index within the three names: "2" gives EVEN.
        u.insert(QStringLiteral("parity"), QString::fromLatin1(parityNames[f[2].toInt()]));
        u.insert(QStringLiteral("stopBits"), text(f[3]));
        u.insert(QStringLiteral("replyWait"), text(f[4]));
        // The sixth and seventh fields have no key of their own and appear only in "fields".
        u.insert(QStringLiteral("cmdInterval"), text(f[7]));
        u.insert(QStringLiteral("fields"), texts(f));
        uart_ = u;
        return true;
    }
    if (name == "HEARTIME") {
        if (f.size() != 1 || !isNumber(f[0], 0, 0xFFFFFFFFLL))
            return false;
        heartime_ = text(f[0]);
        hasHeartime_ = true;
        return true;
    }
    if (name == "SET0X" || name == "SET1X" || name == "SET3X" || name == "SET4X") {
        const char area = name[3];
        const bool bits = area == '0' || area == '1';
        // The codes are not in the order of the areas: SET3X needs 4 and SET4X needs 3, as in the
        // Modbus read functions. The comparison is on text, so "04" is refused although the
        // numeric fields accept leading zeros.
        const QByteArray code = area == '0' ? "1" : area == '1' ? "2" : area == '3' ? "4" : "3";
        if (f.size() != (bits ? 6 : 8) || !isNumber(f[0], 0, 255) || f[1] != code ||
            !isNumber(f[2], 0, 65535) || f[3] != "1")
            return false;
        QJsonObject v;
        v.insert(QStringLiteral("area"), QString::fromLatin1(name.mid(3)));
        v.insert(QStringLiteral("station"), int(f[0].toInt()));
        v.insert(QStringLiteral("function"), int(f[1].toInt()));
        v.insert(QStringLiteral("address"), int(f[2].toInt()));
        if (bits) {
            // A failure here is still harmless to the stored list, as v is local until it is
            // appended.
            if (f[4] != "0")
                return false;
            v.insert(QStringLiteral("name"), text(f[5]));
        } else {
            if (!isNumber(f[4], 0, 4) || !isNumber(f[6], 0, 1) || !isNumber(f[7], 0, 4))
                return false;
            v.insert(QStringLiteral("type"), int(f[4].toInt()));
            v.insert(QStringLiteral("name"), text(f[5]));
            v.insert(QStringLiteral("wordOrder"), int(f[6].toInt()));
            v.insert(QStringLiteral("decimals"), int(f[7].toInt()));
        }
        v.insert(QStringLiteral("fields"), texts(f));
        // Nothing looks for duplicates: the same variable sent twice gives two entries, and
        // AT+CLRVAR? is what empties the list.
        variables_.append(v);
        return true;
    }
    return false;
}

QJsonObject SimUnit::record() const {
    QJsonObject config;
    // An empty object means the command has not been accepted yet, since an accepted one fills in
    // several keys.
    config.insert(QStringLiteral("cloud"), cloud_.isEmpty() ? QJsonValue() : QJsonValue(cloud_));
    config.insert(QStringLiteral("id"), hasId_ ? QJsonValue(id_) : QJsonValue());
    config.insert(QStringLiteral("uart"), uart_.isEmpty() ? QJsonValue() : QJsonValue(uart_));
    config.insert(QStringLiteral("heartime"), hasHeartime_ ? QJsonValue(heartime_) : QJsonValue());
    config.insert(QStringLiteral("variables"), variables_);

    QJsonObject r;
    r.insert(QStringLiteral("received"), QString::fromLatin1(received_.toHex()));
    r.insert(QStringLiteral("receivedText"), text(received_));
    r.insert(QStringLiteral("commands"), log_);
    r.insert(QStringLiteral("configMode"), configMode_);
    r.insert(QStringLiteral("config"), config);
    return r;
}
