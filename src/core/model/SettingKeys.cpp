/*
 * Maps setting keys written as text to places in a unit's settings and variable table, and applies
 * values given as KEY=VALUE to those places. parseOverride splits one such text; applyOverrides
 * then takes the whole list through three passes: place resolves a key to a Pending, refusal
 * checks its value, write stores it. Nothing is stored until the whole list has passed the first
 * two, so a failure leaves settings and table as they were. The key tables drive lookup, limits
 * and order alike, and the index kept in a Pending points into them.
 */
#include "model/SettingKeys.h"

#include "text/GbkText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace settingkeys {
namespace {

// A row's position is its rank in orderOf and its index in write, so moving a row changes which of
// several faulty values is reported first.
constexpr BlockText MqttKeys[] = {
    {"HartStepMQTT", mqtt::HartStepMQTT, SettingText::HartStepMQTT},
    {"AddrMQTT", mqtt::AddrMQTT, SettingText::AddrMQTT},
    {"PortMQTT", mqtt::PortMQTT, SettingText::PortMQTT},
    {"UserMQTT", mqtt::UserMQTT, SettingText::UserMQTT},
    {"PswMQTT", mqtt::PswMQTT, SettingText::PswMQTT},
    {"GetMesMQTT", mqtt::GetMesMQTT, SettingText::GetMesMQTT},
    {"SendMesMQTT", mqtt::SendMesMQTT, SettingText::SendMesMQTT},
    {"ClientIDMQTT", mqtt::ClientIDMQTT, SettingText::ClientIDMQTT},
    {"GetMesReqMQTT", mqtt::GetMesReqMQTT, SettingText::GetMesReqMQTT},
};

constexpr BlockText TcpKeys[] = {
    {"HartTCP", tcp::HartTCP, SettingText::HartTCP},
    {"HartStepTCP", tcp::HartStepTCP, SettingText::HartStepTCP},
    {"AddrTCP", tcp::AddrTCP, SettingText::AddrTCP},
    {"PortTCP", tcp::PortTCP, SettingText::PortTCP},
    {"REGPagTCP", tcp::REGPagTCP, SettingText::REGPagTCP},
};

constexpr BlockText ZtyKeys[] = {
    {"AddrZTY", zty::AddrZTY, SettingText::AddrZTY},
    {"PortZTY", zty::PortZTY, SettingText::PortZTY},
    {"DeviceIDZTY", zty::DeviceIDZTY, SettingText::DeviceIDZTY},
    {"PswZTY", zty::PswZTY, SettingText::PswZTY},
};

// ownerOf and textFieldSize search only the protocols listed here; the keys of a block left out
// would be unknown to both.
constexpr quint16 Protocols[] = {ProtocolMQTT, ProtocolTCP, ProtocolZTY};

// The top-level numbers, in the order pack reads them; each takes 0 to 65535.
struct TopNumber {
    const char* key;
    quint16 DeviceSettings::*field;
};
// The position is the rank in orderOf, where block texts start at 10, so this table must not grow
// past ten rows.
constexpr TopNumber TopNumbers[] = {{"UartWord", &DeviceSettings::UartWord},
                                    {"UploadTime", &DeviceSettings::UploadTime},
                                    {"ReplyWait", &DeviceSettings::ReplyWait},
                                    {"CmdInterval", &DeviceSettings::CmdInterval}};
constexpr qint64 TopMax = 0xFFFF;
constexpr qint64 RegEnableMax = 0xFF;

// A variable's fields in the order pack reads them: a number up to `max`, or
// a text field of the record.
struct VarField {
    const char* key;
    qint64 max;
    // Null for a text field; write looks at isText first and so calls it for numbers only.
    void (*set)(VarRecord&, qint64);
    int textOffset = 0;
    int textSize = 0; // 0 for a number
};
// Each max also keeps the narrowing cast in its setter from losing bits: 255 is the most a quint8
// holds, 65535 the most a quint16 holds.
const VarField VarFields[] = {
    {"PlcAddr", 255, [](VarRecord& r, qint64 v) { r.setPlcAddr(quint8(v)); }},
    {"RegType", 7, [](VarRecord& r, qint64 v) { r.setRegType(quint8(v)); }},
    {"DataType", 7, [](VarRecord& r, qint64 v) { r.setDataType(quint8(v)); }},
    {"Addr", 65535, [](VarRecord& r, qint64 v) { r.setAddr(quint16(v)); }},
    {"Decimal", 15, [](VarRecord& r, qint64 v) { r.setDecimal(quint8(v)); }},
    {"Ali32Bit", 1, [](VarRecord& r, qint64 v) { r.setAli32Bit(quint8(v)); }},
    {"VarName", 0, nullptr, VarRecord::OffVarName, VarRecord::SizeVarName},
    {"Access", 255, [](VarRecord& r, qint64 v) { r.setAccess(quint8(v)); }},
    {"Safe", 255, [](VarRecord& r, qint64 v) { r.setSafe(quint8(v)); }},
    {"Store", 255, [](VarRecord& r, qint64 v) { r.setStore(quint8(v)); }},
    {"Unit", 0, nullptr, VarRecord::OffUnit, VarRecord::SizeUnit},
    {"Period", 0, nullptr, VarRecord::OffPeriod, VarRecord::SizePeriod},
};
constexpr int VarFieldCount = int(std::size(VarFields));

// The block that owns KEY, given bare or with a block's name before a dot;
// empty for none.
QString ownerOf(const QString& fullKey) {
    QString key = fullKey;
    QString named;
    // Split at the first dot. A dot in first position names no block, so such a key stays whole
    // and matches nothing.
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
        named = key.left(dot);
        key = key.mid(dot + 1);
    }
    // With a block named, only that block is searched: "ZtyBlock.AddrTCP" has no owner, although
    // the bare "AddrTCP" belongs to TcpBlock.
    for (quint16 p : Protocols) {
        const QString block = QLatin1String(blockName(p));
        if (!named.isEmpty() && named != block) {
            continue;
        }
        // RegEnableTCP is a number and absent from the text tables, so it needs a test of its own.
        if (textFieldSize(block, key) > 0 ||
            (p == ProtocolTCP && key == QLatin1String(RegEnableKey))) {
            return block;
        }
    }
    return {};
}

// One value given for a unit, waiting for its check. `order` is where pack
// reads the same place, so that of several faulty values the one pack would
// name first is named.
struct Pending {
    enum class Place { Top, BlockText, RegEnable, Variable };
    Place place = Place::Top;
    int index = 0;    // into TopNumbers, blockTexts(protocol) or VarFields
    int variable = 0; // the variable's index
    QString path;     // as pack names it: "UartWord", "MqttBlock.ClientIDMQTT", "Variables[3].Addr"
    qint64 number = 0;
    QString text;
    bool isText = false;
    qint64 max = 0;    // a number's upper limit
    int fieldSize = 0; // a text's field, its terminator included
};

// The result is both the sort rank and the identity of a place: two overrides with the same number
// replace each other, so the ranges must not overlap. Top-level numbers take 0 to 3, block texts
// 10 to 18 at most, RegEnable 30, variables 100 and up. With 12 fields per variable,
// Variables[3].Addr gets 100 + 3 * 12 + 3 = 139.
int orderOf(const Pending& p) {
    switch (p.place) {
    case Pending::Place::Top:
        return p.index;
    case Pending::Place::BlockText:
        return 10 + p.index;
    case Pending::Place::RegEnable:
        return 30; // read after the block's texts
    case Pending::Place::Variable:
        return 100 + p.variable * VarFieldCount + p.index;
    }
    return 0;
}

// The value as the whole number that show writes for KEY.
bool integer(const Override& o, qint64& n, QString* error) {
    // Blanks around the number are dropped. Base 10 is fixed, so "0x10" fails, as does an empty
    // value or one beyond 64 bits; the range of the field itself is left to refusal.
    bool ok = false;
    n = o.value.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        *error = QStringLiteral("“%1”：“%2”的值须为整数。").arg(o.option, o.key);
    }
    return ok;
}

// Where one override goes, checked for what its key names; its value is
// checked later, with the others'.
bool place(const Override& o, const DeviceSettings& settings, const VarTable& table, Pending& p,
           QString* error) {
    static const QRegularExpression varKey(QStringLiteral(R"(^Variables\[(\d+)\]\.(\w+)$)"));
    // The protocol decides which block the other keys are checked against and written to, so it
    // has to stay the same throughout.
    if (o.key == QLatin1String("Protocol")) {
        *error = QStringLiteral("“%1”：协议不能在下载时改变，请另存一个工程。").arg(o.option);
        return false;
    }
    for (int i = 0; i < int(std::size(TopNumbers)); ++i) {
        if (o.key == QLatin1String(TopNumbers[i].key)) {
            p.place = Pending::Place::Top;
            p.index = i;
            p.path = o.key;
            p.max = TopMax;
            return integer(o, p.number, error);
        }
    }
    if (const QRegularExpressionMatch m = varKey.match(o.key); m.hasMatch()) {
        // Capped at the slots the table has, so that a larger VarCount cannot let an index past
        // the end through to write.
        const int count = qMin(int(table.VarCount), VarTable::Slots);
        bool ok = false;
        // An index too long for a number is past the end all the same.
        const int index = m.captured(1).toInt(&ok);
        const QString field = m.captured(2);
        if (!ok || index >= count) {
            *error =
                QStringLiteral("“%1”：工程只有 %2 个变量（从 0 数起）。").arg(o.option).arg(count);
            return false;
        }
        const auto* f =
            std::find_if(std::begin(VarFields), std::end(VarFields),
                         [&](const VarField& v) { return field == QLatin1String(v.key); });
        if (f == std::end(VarFields)) {
            *error = QStringLiteral("“%1”：变量没有“%2”这一项。").arg(o.option, field);
            return false;
        }
        p.place = Pending::Place::Variable;
        p.index = int(f - std::begin(VarFields));
        p.variable = index;
        p.path = QStringLiteral("Variables[%1].%2").arg(index).arg(field);
        p.isText = f->textSize > 0;
        p.fieldSize = f->textSize;
        p.max = f->max;
        p.text = o.value;
        // A variable's text is accepted here without a look at its length; refusal measures it
        // later.
        return p.isText || integer(o, p.number, error);
    }

    // A key of the protocol block, bare ("DeviceIDZTY") or with its block
    // ("ZtyBlock.DeviceIDZTY").
    const QString owner = ownerOf(o.key);
    if (owner.isEmpty()) {
        *error = QStringLiteral("“%1”：“%2”不是认识的项目名称（用 show 列出的名称）。")
                     .arg(o.option, o.key);
        return false;
    }
    // A known key of another block is refused too: in an MQTT project AddrTCP would otherwise go
    // into a block that is not in use.
    const char* block = blockName(settings.Protocol);
    if (!block || owner != QLatin1String(block)) {
        *error = QStringLiteral("“%1”：“%2”属于%3，不是本工程所选协议的参数。")
                     .arg(o.option, o.key, owner);
        return false;
    }
    const QString key = bareKey(o.key);
    p.path = owner + QLatin1Char('.') + key;
    if (key == QLatin1String(RegEnableKey)) {
        p.place = Pending::Place::RegEnable;
        p.max = RegEnableMax;
        return integer(o, p.number, error);
    }
    // ownerOf has already found the key in this block, so the loop is sure to set the index and
    // the field size.
    const QList<BlockText> texts = blockTexts(settings.Protocol);
    for (int i = 0; i < texts.size(); ++i) {
        if (key == QLatin1String(texts[i].key)) {
            p.index = i;
            p.fieldSize = texts[i].field.size;
        }
    }
    p.place = Pending::Place::BlockText;
    p.isText = true;
    p.text = o.value;
    // The window's edits leave room for the terminator; pack alone takes a full field.
    if (const qsizetype bytes = gbk::encode(o.value).size(); bytes >= p.fieldSize) {
        *error = QStringLiteral("“%1”：太长：最多 %2 字节（一个汉字占 2 字节），现有 %3 字节。")
                     .arg(o.option)
                     .arg(p.fieldSize - 1)
                     .arg(bytes);
        return false;
    }
    return true;
}

// Why pack would refuse the value at its place, in pack's words; or empty.
QString refusal(const Pending& p, QByteArray& bytes) {
    // Names the place by its path, not by the user's option, which applyOverrides puts in front.
    const auto why = [&](const QString& what) {
        return QStringLiteral("“%1”%2").arg(p.path, what);
    };
    if (!p.isText) {
        return p.number < 0 || p.number > p.max
                   ? why(QStringLiteral("超出范围（%1 到 %2）。").arg(0).arg(p.max))
                   : QString();
    }
    bool ok = false;
    // The encoded bytes go back to the caller, which hands the same bytes to write, so what was
    // checked is what gets stored.
    bytes = gbk::encode(p.text, &ok);
    if (!ok) {
        return why(QStringLiteral("含有 GBK 编码无法表示的字符。"));
    }
    // Reading a field stops at its first zero byte, so whatever followed an embedded zero would be
    // lost.
    if (bytes.contains('\0')) {
        return why(QStringLiteral("不能含有零字符。"));
    }
    // A variable's text may fill its field exactly, without a terminator. Block texts of that
    // length never get here, because place has refused them.
    if (bytes.size() > p.fieldSize) {
        return why(QStringLiteral("太长：最多 %1 字节（一个汉字占 2 字节），现有 %2 字节。")
                       .arg(p.fieldSize - 1)
                       .arg(bytes.size()));
    }
    return {};
}

// A text into its field as pack writes it: the bytes, then zeros to the end
// (none when the text fills the field).
void putText(char* field, int size, const QByteArray& bytes) {
    // Clearing first removes the rest of a longer old text: "AB" over "WXYZ" leaves "AB" and two
    // zeros, not "ABYZ".
    std::memset(field, 0, size_t(size));
    std::memcpy(field, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), size)));
}

// Does no checks of its own and relies on place for valid indexes and on refusal for values that
// fit.
void write(const Pending& p, const QByteArray& bytes, DeviceSettings& settings, VarTable& table) {
    switch (p.place) {
    case Pending::Place::Top:
        settings.*(TopNumbers[p.index].field) = quint16(p.number);
        return;
    case Pending::Place::BlockText: {
        // Cannot be null here: place yields a block text only when the project's protocol has a
        // block.
        QByteArray& block = *settings.blockFor(settings.Protocol);
        const TextField f = blockTexts(settings.Protocol).at(p.index).field;
        putText(block.data() + f.offset, f.size, bytes);
        return;
    }
    // Stored as a raw byte, so a value above 127 may be negative as char; LoadSettings reads it
    // back through quint8.
    case Pending::Place::RegEnable:
        (*settings.blockFor(settings.Protocol))[tcp::OffRegEnableTCP] = char(p.number);
        return;
    case Pending::Place::Variable: {
        VarRecord& r = table[p.variable];
        const VarField& f = VarFields[p.index];
        if (p.isText) {
            putText(reinterpret_cast<char*>(r.bytes.data()) + f.textOffset, f.textSize, bytes);
        } else {
            f.set(r, p.number);
        }
        return;
    }
    }
}

} // namespace

// Must cover the same protocols as blockTexts and DeviceSettings::blockFor, since place takes a
// name from here as proof that write will find a block.
const char* blockName(quint16 protocol) {
    switch (protocol) {
    case ProtocolMQTT:
        return "MqttBlock";
    case ProtocolTCP:
        return "TcpBlock";
    case ProtocolZTY:
        return "ZtyBlock";
    default:
        return nullptr;
    }
}

// The order of the returned list matters: place stores a position in it and write looks the same
// position up again.
QList<BlockText> blockTexts(quint16 protocol) {
    switch (protocol) {
    case ProtocolMQTT:
        return QList<BlockText>(std::begin(MqttKeys), std::end(MqttKeys));
    case ProtocolTCP:
        return QList<BlockText>(std::begin(TcpKeys), std::end(TcpKeys));
    case ProtocolZTY:
        return QList<BlockText>(std::begin(ZtyKeys), std::end(ZtyKeys));
    default:
        return {};
    }
}

// Expects the key without its block. RegEnableTCP gives 0 although the TCP block has it, because
// it is no text field.
int textFieldSize(const QString& block, const QString& key) {
    for (quint16 protocol : Protocols) {
        if (block != QLatin1String(blockName(protocol))) {
            continue;
        }
        for (const BlockText& t : blockTexts(protocol)) {
            if (key == QLatin1String(t.key)) {
                return t.field.size;
            }
        }
    }
    return 0;
}

bool isSecretKey(const QString& key) {
    // Comparing the end of the key covers both the bare form and the one with a block in front.
    return key.endsWith(QLatin1String("PswMQTT")) || key.endsWith(QLatin1String("PswZTY"));
}

QString bareKey(const QString& key) {
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    return dot > 0 ? key.mid(dot + 1) : key;
}

QString shownValue(const QString& value) {
    constexpr int Shown = 32;
    // The margin of 8 avoids cutting a value that is barely too long: 40 characters are shown
    // whole, 41 are cut to the first 32 plus the length.
    if (value.size() <= Shown + 8) {
        return value;
    }
    return QStringLiteral("%1…（共 %2 个字符）").arg(value.left(Shown)).arg(value.size());
}

bool parseOverride(const QString& option, const QString& text, Override& o, QString* error) {
    // Only the first equals sign separates, so "UserMQTT=a=b" gives the value "a=b". The key is
    // trimmed but the value is kept as typed, blanks included.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    o.key = (eq < 0 ? text : text.left(eq)).trimmed();
    o.value = eq < 0 ? QString() : text.mid(eq + 1);
    // Built before the check below, so that later messages can quote the option with a password
    // already masked.
    o.option =
        QStringLiteral("%1 %2=%3")
            .arg(option, o.key, isSecretKey(o.key) ? QStringLiteral("…") : shownValue(o.value));
    if (eq < 0 || o.key.isEmpty()) {
        *error = QStringLiteral("“%1 %2”应写成 项目名称=值，如 DeviceIDZTY=UNIT-0042。")
                     .arg(option, isSecretKey(o.key) ? o.key : shownValue(text));
        return false;
    }
    return true;
}

QString blockOf(const QString& fullKey) {
    return ownerOf(fullKey);
}

bool applyOverrides(const QList<Override>& overrides, DeviceSettings& settings, VarTable& table,
                    QString* error) {
    // Every key first, in the order given; a later value for the same place wins.
    std::map<int, Pending> pending;
    // place only reads settings and table, so returning from this loop leaves both untouched.
    for (const Override& o : overrides) {
        Pending p;
        if (!place(o, settings, table, p, error)) {
            return false;
        }
        // Replaces an earlier override of the same place, whose range is then never checked:
        // UartWord=70000 followed by UartWord=5 is accepted. The earlier one must still have
        // passed place.
        pending[orderOf(p)] = p;
    }
    // Then every value, in the order pack reads them, before anything is written.
    QList<QByteArray> texts;
    for (const auto& [order, p] : pending) {
        QByteArray bytes;
        if (const QString why = refusal(p, bytes); !why.isEmpty()) {
            // The message lists the options of the whole list, since a refusal rejects them
            // together; the reason after them names the faulty place.
            QStringList given;
            for (const Override& o : overrides) {
                given << o.option;
            }
            *error = QStringLiteral("%1 未被接受：%2").arg(given.join(QStringLiteral("，")), why);
            return false;
        }
        // Numbers add an empty entry as well, which keeps this list in step with the map for the
        // loop below.
        texts << bytes;
    }
    qsizetype i = 0;
    for (const auto& [order, p] : pending) {
        write(p, texts.at(i++), settings, table);
    }
    return true;
}

QString checkIdentityColumn(const QString& key) {
    // No project is at hand here, so a key of any of the three blocks passes, whichever protocol
    // is in use. Keys outside the blocks, such as UartWord or Variables[0].Addr, have no owner and
    // are refused.
    if (blockOf(key).isEmpty()) {
        return QStringLiteral("“%1”不是协议参数的名称（用 show 列出的名称，如 DeviceIDZTY、"
                              "PswZTY、ClientIDMQTT、UserMQTT）。")
            .arg(key);
    }
    return {};
}

} // namespace settingkeys
