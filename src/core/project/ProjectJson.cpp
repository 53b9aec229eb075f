/*
 * Converts a project to readable JSON and back, and lists what that round trip would lose. toJson
 * builds the object and toJsonText lays it out by hand; fromJsonText checks the syntax and
 * repeated keys, then hands over to fromJson. That one works on local copies through a Reader and
 * assigns to the caller's settings and table only after the last check has passed. Absent keys
 * take defaults, unknown keys are errors, and odd values that a project file can still hold come
 * through with warnings. lossNotes runs both directions and compares the bytes that
 * project::toBytes makes before and after.
 */
#include "project/ProjectJson.h"

#include "model/Defaults.h"
#include "model/SettingKeys.h"
#include "project/ProjectFile.h"
#include "text/GbkText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace projectjson {
namespace {

using settingkeys::BlockText;
using settingkeys::blockTexts;
using settingkeys::RegEnableKey;

// Callers take null to mean that the protocol has no block, and then neither write nor read one.
const char* blockKey(quint16 protocol) {
    return settingkeys::blockName(protocol);
}

// toJson and readBlock both ask here, so the texts that can be written as null are the same ones
// whose null gets the special message on reading.
bool isSecret(SettingText t) {
    return t == SettingText::PswMQTT || t == SettingText::PswZTY;
}

// One JSON value in compact form, for hand-ordered output.
QByteArray compact(const QJsonValue& v) {
    // QJsonDocument holds only an array or an object at the top, so the value travels in an array
    // of one and the brackets are cut off again: ["ab"] becomes "ab". Quoting and escaping are
    // thus left to Qt.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray member(const char* key, const QJsonValue& v) {
    return compact(QString::fromLatin1(key)) + ": " + compact(v);
}

// The order in which a variable's keys are written and read.
constexpr const char* VarKeys[] = {"PlcAddr", "RegType", "DataType", "Addr",  "Decimal", "Ali32Bit",
                                   "VarName", "Access",  "Safe",     "Store", "Unit",    "Period"};

// QJsonObject sorts its keys, so the order of these inserts does not show; VarKeys sets the order
// of the text. A field added here must be added to VarKeys too, or toJsonText will not print it
// and readVariable will refuse it as unknown.
QJsonObject variableJson(const VarRecord& r) {
    QJsonObject o;
    o.insert(QStringLiteral("PlcAddr"), r.PlcAddr());
    o.insert(QStringLiteral("RegType"), r.RegType());
    o.insert(QStringLiteral("DataType"), r.DataType());
    o.insert(QStringLiteral("Addr"), r.Addr());
    o.insert(QStringLiteral("Decimal"), r.Decimal());
    o.insert(QStringLiteral("Ali32Bit"), r.Ali32Bit());
    o.insert(QStringLiteral("VarName"), r.varNameText());
    o.insert(QStringLiteral("Access"), r.Access());
    o.insert(QStringLiteral("Safe"), r.Safe());
    o.insert(QStringLiteral("Store"), r.Store());
    o.insert(QStringLiteral("Unit"), r.unitText());
    o.insert(QStringLiteral("Period"), r.periodText());
    return o;
}

// --- reading ---------------------------------------------------------------

class Reader {
public:
    QString error;
    // Values taken that the window would not have let through.
    QStringList notes;

    // Keeps only the first failure, and returns false so that a caller can report and leave in one
    // statement.
    bool fail(const QString& key, const QString& what) {
        if (error.isEmpty()) {
            error = QStringLiteral("“%1”%2").arg(key, what);
        }
        return false;
    }

    // Stops at the first unknown key in QJsonObject's sorted order, which need not be the first
    // one in the text. `where` is the path of the enclosing object and is empty at the top level.
    bool checkKeys(const QJsonObject& o, const QString& where, const QStringList& allowed) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!allowed.contains(it.key())) {
                const QString key =
                    where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key();
                return fail(key, QStringLiteral("不是认识的项目名称，请检查拼写。"));
            }
        }
        return true;
    }

    // A whole number within [lo, hi], or the default when the key is absent.
    bool number(const QJsonObject& o, const char* key, const QString& path, qint64 lo, qint64 hi,
                qint64 fallback, qint64& out) {
        // Undefined means that the key is absent. An explicit null is not undefined, so it gets no
        // default and fails below as not being a number.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) {
            out = fallback;
            return true;
        }
        const double d = v.toDouble();
        if (!v.isDouble() || std::floor(d) != d) {
            return fail(path, QStringLiteral("必须是整数。"));
        }
        // Compared while still a double: converting something like 1e300 to qint64 first would be
        // undefined behaviour.
        if (d < double(lo) || d > double(hi)) {
            return fail(path, QStringLiteral("超出范围（%1 到 %2）。").arg(lo).arg(hi));
        }
        out = qint64(d);
        return true;
    }

    // A text that fits its field of fieldSize bytes, or the default when
    // absent. A text that fills the whole field (no room for the terminator) is
    // what a file can hold and show prints, so it is taken, with a note.
    bool text(const QJsonObject& o, const char* key, const QString& path, int fieldSize,
              const QString& fallback, QByteArray& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        QString s = fallback;
        if (!v.isUndefined()) {
            if (!v.isString()) {
                return fail(path, QStringLiteral("必须是文本。"));
            }
            s = v.toString();
        }
        // The default passes through the same encoding and length checks as a text from the JSON.
        bool ok = false;
        out = gbk::encode(s, &ok);
        if (!ok) {
            return fail(path, QStringLiteral("含有 GBK 编码无法表示的字符。"));
        }
        // A zero inside the text would act as the field's terminator and hide whatever follows it.
        if (out.contains('\0')) {
            return fail(path, QStringLiteral("不能含有零字符。"));
        }
        // Lengths are counted in encoded bytes, not characters. For a field of 11 bytes, 10 pass
        // silently, 11 pass with a note and 12 are refused; the message still names 10, the
        // longest text that leaves room for the terminator.
        if (out.size() > fieldSize) {
            return fail(path,
                        QStringLiteral("太长：最多 %1 字节（一个汉字占 2 字节），现有 %2 字节。")
                            .arg(fieldSize - 1)
                            .arg(out.size()));
        }
        if (out.size() == fieldSize) {
            notes << QStringLiteral(
                         "“%1”占满了整个字段（%2 字节），没有结束符；窗口不能输入这么长的"
                         "文字，已原样写入。")
                         .arg(path)
                         .arg(fieldSize);
        }
        return true;
    }
};

// Writes a text into its field: its bytes and a terminator, or, for a text
// that fills the field, its bytes alone.
void putText(char* field, int size, const QByteArray& bytes) {
    // The caller must not pass more than `size` bytes; Reader::text has already refused longer
    // texts.
    if (bytes.size() == size) {
        std::memcpy(field, bytes.constData(), size_t(size));
    } else {
        gbk::writeField(field, size, bytes);
    }
}

// Fills the selected block in `s`, and does nothing for a protocol without one. A missing block
// object is treated as an empty one, so each of its texts then gets its built-in default.
bool readBlock(Reader& r, const QJsonObject& root, quint16 protocol, DeviceSettings& s) {
    const char* key = blockKey(protocol);
    QByteArray* block = s.blockFor(protocol);
    if (!key || !block) {
        return true;
    }
    const QJsonValue v = root.value(QLatin1String(key));
    QJsonObject o;
    if (!v.isUndefined()) {
        if (!v.isObject()) {
            return r.fail(QLatin1String(key), QStringLiteral("必须是一个对象。"));
        }
        o = v.toObject();
    }
    QStringList allowed;
    for (const BlockText& t : blockTexts(protocol)) {
        allowed << QLatin1String(t.key);
    }
    // This key holds a number and is handled apart from blockTexts, so it has to be allowed by
    // hand.
    if (protocol == ProtocolTCP) {
        allowed << QLatin1String(RegEnableKey);
    }
    if (!r.checkKeys(o, QLatin1String(key), allowed)) {
        return false;
    }
    for (const BlockText& t : blockTexts(protocol)) {
        QByteArray bytes;
        const QString path = QLatin1String(key) + QLatin1Char('.') + QLatin1String(t.key);
        // True only for an explicit null, as toJson writes for a hidden password. An absent key is
        // undefined, not null, and goes on to the default. Without this test Reader::text would
        // still refuse the null, but only with the remark that a text is needed.
        if (isSecret(t.control) && o.value(QLatin1String(t.key)).isNull()) {
            return r.fail(path, QStringLiteral("是隐去的密码（null）：请填入密码，或用 show "
                                               "--with-secrets 导出含密码的 JSON。"));
        }
        if (!r.text(o, t.key, path, t.field.size, builtInSettingText(t.control), bytes)) {
            return false;
        }
        // Writes straight to the field's offset, so the block must already have its full length
        // here.
        putText(block->data() + t.field.offset, t.field.size, bytes);
    }
    if (protocol == ProtocolTCP) {
        qint64 reg = 0;
        // The file holds a byte; the window ticks the box for any but 0 and
        // keeps the byte while the box is left alone.
        if (!r.number(o, RegEnableKey, QLatin1String(key) + QStringLiteral(".RegEnableTCP"), 0, 255,
                      0, reg)) {
            return false;
        }
        (*block)[tcp::OffRegEnableTCP] = char(reg);
    }
    return true;
}

// Plain ASCII ranges instead of std::isalnum, which follows the locale and is undefined for
// negative values such as GBK bytes held in a signed char.
bool isLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Fills `rec` only after every key has been read, so a failure leaves it untouched. What the
// record can hold but the dialogs would not accept adds to `warnings` and does not stop the
// reading.
bool readVariable(Reader& r, const QJsonValue& v, int index, VarRecord& rec,
                  QStringList& warnings) {
    const QString where = QStringLiteral("Variables[%1]").arg(index);
    if (!v.isObject()) {
        return r.fail(where, QStringLiteral("必须是一个对象。"));
    }
    const QJsonObject o = v.toObject();
    QStringList allowed;
    for (const char* k : VarKeys) {
        allowed << QLatin1String(k);
    }
    if (!r.checkKeys(o, where, allowed)) {
        return false;
    }
    auto path = [&](const char* k) { return where + QLatin1Char('.') + QLatin1String(k); };
    // RegType has to be read before DataType, whose default depends on it: 1 for RegType 2 and
    // above, otherwise 0. The chain of || keeps that order and stops at the first failure.
    qint64 plc = 0, reg = 0, type = 0, addr = 0, dec = 0, ali = 0, access = 0, safe = 0, store = 0;
    QByteArray name, unit, period;
    // The limits are those of the record's fields, so that every project file
    // that can be shown packs back to the same bytes; what the variable dialogs
    // would not have accepted is taken with a warning below.
    if (!r.number(o, "PlcAddr", path("PlcAddr"), 0, 255, 0, plc) ||
        !r.number(o, "RegType", path("RegType"), 0, 7, 0, reg) ||
        !r.number(o, "DataType", path("DataType"), 0, 7, reg >= 2 ? 1 : 0, type) ||
        !r.number(o, "Addr", path("Addr"), 0, 65535, 0, addr) ||
        !r.number(o, "Decimal", path("Decimal"), 0, 15, 0, dec) ||
        !r.number(o, "Ali32Bit", path("Ali32Bit"), 0, 1, 0, ali) ||
        !r.text(o, "VarName", path("VarName"), VarRecord::SizeVarName, QString(), name) ||
        !r.number(o, "Access", path("Access"), 0, 255, 0, access) ||
        !r.number(o, "Safe", path("Safe"), 0, 255, 0, safe) ||
        !r.number(o, "Store", path("Store"), 0, 255, 0, store) ||
        !r.text(o, "Unit", path("Unit"), VarRecord::SizeUnit, QString(), unit) ||
        !r.text(o, "Period", path("Period"), VarRecord::SizePeriod, QStringLiteral("5"), period)) {
        return false;
    }
    const auto warn = [&](const char* key, const QString& what) {
        warnings << QStringLiteral("“%1”%2").arg(path(key), what);
    };
    // Both tests look at encoded bytes. A Chinese character counts as two of the ten and fails the
    // letter test in any case, because its first byte lies outside ASCII.
    if (name.isEmpty()) {
        warn("VarName", QStringLiteral("为空，变量对话框不接受空的变量名。"));
    } else if (name.size() > 10 || !std::all_of(name.begin(), name.end(), isLetterOrDigit)) {
        warn("VarName",
             QStringLiteral("“%1”不是变量对话框能接受的名称（1 到 10 个英文字母或数字）。")
                 .arg(gbk::decode(name)));
    }
    // RegType 0 and 1 go with DataType 0, RegType 2 and 3 with 1 to 5. The comparison with != is
    // true when just one side is a bit type: RegType 3 with DataType 0 warns, RegType 1 with
    // DataType 0 does not. A RegType above 3 gets only its own warning.
    const bool bitArea = reg <= 1;
    if (reg > 3) {
        warn("RegType", QStringLiteral("为 %1，不是 0X、1X、3X、4X 之一，无法下载。").arg(reg));
    } else if (bitArea != (type == 0) || type > 5) {
        warn("DataType", QStringLiteral("为 %1，与寄存器类型不符，无法下载。").arg(type));
    }
    // Starting from a new record keeps anything `rec` held before out of the result. The narrowing
    // casts lose nothing, because number has held each value to its range.
    rec = VarRecord{};
    rec.setPlcAddr(quint8(plc));
    rec.setRegType(quint8(reg));
    rec.setDataType(quint8(type));
    rec.setAddr(quint16(addr));
    rec.setDecimal(quint8(dec));
    rec.setAli32Bit(quint8(ali));
    rec.setAccess(quint8(access));
    rec.setSafe(quint8(safe));
    rec.setStore(quint8(store));
    // The texts are placed in the raw bytes through putText, which can also fill a field to its
    // last byte.
    char* raw = reinterpret_cast<char*>(rec.bytes.data());
    putText(raw + VarRecord::OffVarName, VarRecord::SizeVarName, name);
    putText(raw + VarRecord::OffUnit, VarRecord::SizeUnit, unit);
    putText(raw + VarRecord::OffPeriod, VarRecord::SizePeriod, period);
    return true;
}

} // namespace

QJsonObject toJson(const DeviceSettings& s, const VarTable& table, bool withSecrets) {
    QJsonObject root;
    root.insert(QStringLiteral("UartWord"), s.UartWord);
    root.insert(QStringLiteral("UploadTime"), s.UploadTime);
    root.insert(QStringLiteral("ReplyWait"), s.ReplyWait);
    root.insert(QStringLiteral("CmdInterval"), s.CmdInterval);
    root.insert(QStringLiteral("Protocol"), s.Protocol);
    if (const char* key = blockKey(s.Protocol)) {
        // Dereferenced without a test, so blockFor must know every protocol that blockKey names.
        const QByteArray& block = *s.blockFor(s.Protocol);
        QJsonObject b;
        for (const BlockText& t : blockTexts(s.Protocol)) {
            // A hidden password is written as null and not left out: readBlock would fill an
            // absent key with the default, while it refuses null and says why.
            if (isSecret(t.control) && !withSecrets) {
                b.insert(QLatin1String(t.key), QJsonValue::Null);
            } else {
                b.insert(QLatin1String(t.key), fieldText(block, t.field));
            }
        }
        if (s.Protocol == ProtocolTCP) {
            // The stored byte, so that pack gives it back as it was.
            b.insert(QLatin1String(RegEnableKey), int(quint8(block[tcp::OffRegEnableTCP])));
        }
        root.insert(QLatin1String(key), b);
    }
    QJsonArray vars;
    // VarCount may exceed the table, so both limits apply, just as toBytes caps the count.
    for (int i = 0; i < table.VarCount && i < VarTable::Slots; ++i) {
        vars.append(variableJson(table[i]));
    }
    root.insert(QStringLiteral("Variables"), vars);
    return root;
}

QByteArray toJsonText(const DeviceSettings& s, const VarTable& table, bool withSecrets) {
    // Written by hand so the keys keep the program's order and each variable
    // stands on one line: easy to read and to diff.
    const QJsonObject root = toJson(s, table, withSecrets);
    QByteArray out = "{\n";
    // Each of these lines can end in a comma because Variables always follows.
    for (const char* k : {"UartWord", "UploadTime", "ReplyWait", "CmdInterval", "Protocol"}) {
        out += "  " + member(k, root.value(QLatin1String(k))) + ",\n";
    }
    if (const char* key = blockKey(s.Protocol)) {
        const QJsonObject b = root.value(QLatin1String(key)).toObject();
        QList<QByteArray> lines;
        for (const BlockText& t : blockTexts(s.Protocol)) {
            lines << "    " + member(t.key, b.value(QLatin1String(t.key)));
            // RegEnableTCP has no place of its own in blockTexts, so its line is hung behind
            // PortTCP. The QByteArray makes this a comparison of characters; two plain char
            // pointers would be compared by address.
            if (s.Protocol == ProtocolTCP && QByteArray(t.key) == "PortTCP") {
                lines << "    " + member(RegEnableKey, b.value(QLatin1String(RegEnableKey)));
            }
        }
        out += "  " + compact(QString::fromLatin1(key)) + ": {\n" + lines.join(",\n") + "\n  },\n";
    }
    const QJsonArray vars = root.value(QStringLiteral("Variables")).toArray();
    if (vars.isEmpty()) {
        out += "  \"Variables\": []\n}\n";
        return out;
    }
    out += "  \"Variables\": [\n";
    for (int i = 0; i < vars.size(); ++i) {
        const QJsonObject v = vars[i].toObject();
        QList<QByteArray> parts;
        for (const char* k : VarKeys) {
            parts << member(k, v.value(QLatin1String(k)));
        }
        // JSON allows no comma after the last element, so the last line leaves it out.
        out += "    { " + parts.join(", ") + (i + 1 < vars.size() ? " },\n" : " }\n");
    }
    out += "  ]\n}\n";
    return out;
}

namespace {

// The JSON reader keeps the last of two equal keys without a word; in a project
// that is a typing error, so the text is scanned for them first. Runs on text
// that has already parsed, so only the structure needs following.
QString duplicateKey(const QByteArray& text) {
    // One open object or array. `index` counts the commas passed, which makes it the element
    // number in an array. `keys` goes away with its frame, so the same key in two neighbouring
    // variables is no duplicate.
    struct Frame {
        bool object = false;
        bool expectKey = false;
        int index = 0;
        QString key;
        QSet<QString> keys;
    };
    QList<Frame> stack;
    // Builds the path to the innermost frame from the frames around it. With Unit written twice in
    // the first variable, the frames give Variables[0] and the caller adds .Unit.
    const auto where = [&stack]() {
        QString path;
        for (qsizetype i = 0; i + 1 < stack.size(); ++i) {
            const Frame& f = stack[i];
            if (f.object)
                path += (path.isEmpty() ? QString() : QStringLiteral(".")) + f.key;
            else
                path += QStringLiteral("[%1]").arg(f.index);
        }
        return path;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. The loop stops on the closing quote, which keeps brackets, commas and colons
            // inside texts away from the tests below.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            // A string in an array or after a colon is a value and may repeat.
            if (stack.isEmpty() || !stack.last().object || !stack.last().expectKey)
                continue;
            const QJsonDocument one =
                QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]");
            const QString key = one.array().at(0).toString();
            Frame& f = stack.last();
            if (f.keys.contains(key)) {
                const QString path = where();
                return path.isEmpty() ? key : path + QLatin1Char('.') + key;
            }
            f.keys.insert(key);
            f.key = key;
        } else if (c == '{' || c == '[') {
            stack.append({c == '{', c == '{', 0, {}, {}});
        } else if ((c == '}' || c == ']') && !stack.isEmpty()) {
            stack.removeLast();
        } else if (c == ',' && !stack.isEmpty()) {
            // In an object a comma means that a key comes next; in an array strings stay values
            // and only the index matters.
            Frame& f = stack.last();
            f.expectKey = f.object;
            ++f.index;
        } else if (c == ':' && !stack.isEmpty()) {
            stack.last().expectKey = false;
        }
    }
    return {};
}

} // namespace

namespace {

// The JSON reader's own texts are English; what went wrong, in Chinese.
QString jsonProblem(QJsonParseError::ParseError error) {
    // The phrases carry no full stop because fromJsonText sets them into its own sentence. The
    // default keeps that sentence complete for codes without a case.
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("对象没有结束（缺少“}”）");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("名称后面缺少冒号");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("数组没有结束（缺少“]”）");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("两个值之间缺少逗号");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("不是有效的值（文字要加双引号）");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("数字后面意外结束");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("不是有效的数字或值（文字要加双引号）");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("文字中的转义写法有误");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("文字中有不是 UTF-8 的字节");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("文字没有结束（缺少右双引号）");
    case QJsonParseError::MissingObject:
        return QStringLiteral("此处应为一个对象");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("嵌套太深");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("文件太大");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("结尾有多余的内容");
    default:
        return QStringLiteral("格式有误");
    }
}

} // namespace

// The order of the checks matters: duplicateKey relies on text that has parsed, and it has to run
// before fromJson, since the parsed object no longer shows that a key was repeated.
ParseResult fromJsonText(const QByteArray& text, DeviceSettings& settings, VarTable& table) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) {
        const int line = int(text.left(err.offset).count('\n')) + 1;
        return {false, QStringLiteral("JSON 格式错误（第 %1 行附近）：%2。")
                           .arg(line)
                           .arg(jsonProblem(err.error))};
    }
    if (!doc.isObject()) {
        return {false, QStringLiteral("JSON 的最外层必须是一个对象。")};
    }
    if (const QString key = duplicateKey(text); !key.isEmpty()) {
        return {false, QStringLiteral("“%1”出现了不止一次：每个项目名称只能写一次。").arg(key)};
    }
    return fromJson(doc.object(), settings, table);
}

ParseResult fromJson(const QJsonObject& root, DeviceSettings& settings, VarTable& table) {
    Reader r;
    if (!r.checkKeys(root, QString(),
                     {"UartWord", "UploadTime", "ReplyWait", "CmdInterval", "Protocol", "MqttBlock",
                      "TcpBlock", "ZtyBlock", "Variables"})) {
        return {false, r.error};
    }
    // A fresh window gathers these.
    DeviceSettings s;
    // The number before the variable in each call is the default for an absent key. An empty
    // object {} is therefore a valid project: MQTT with its built-in texts and no variables.
    qint64 uart = 0, upload = 0, reply = 0, interval = 0, protocol = 0;
    if (!r.number(root, "UartWord", QStringLiteral("UartWord"), 0, 0xFFFF, 2064, uart) ||
        !r.number(root, "UploadTime", QStringLiteral("UploadTime"), 0, 0xFFFF, 8, upload) ||
        !r.number(root, "ReplyWait", QStringLiteral("ReplyWait"), 0, 0xFFFF, 100, reply) ||
        !r.number(root, "CmdInterval", QStringLiteral("CmdInterval"), 0, 0xFFFF, 200, interval) ||
        !r.number(root, "Protocol", QStringLiteral("Protocol"), 0, 0xFFFF, 0, protocol)) {
        return {false, r.error};
    }
    QStringList warnings;
    // Only a warning, because the file's 16-bit field can hold any such value. Protocol 7, for
    // instance, is kept and simply brings no block.
    if (protocol > 2 && protocol != ProtocolNone) {
        // The file keeps the value with no block; the window shows no protocol.
        warnings << QStringLiteral("“Protocol”为 %1，不是 0（MQTT）、1（TCP）、2（组态云）或 "
                                   "65535（未选择），窗口中将显示为未选择协议。")
                        .arg(protocol);
    }
    s.UartWord = quint16(uart);
    s.UploadTime = quint16(upload);
    s.ReplyWait = quint16(reply);
    s.CmdInterval = quint16(interval);
    s.Protocol = quint16(protocol);
    // The block of another protocol is refused even when it is empty, since the file has no place
    // for its values and they would vanish silently. With an unknown or unselected protocol this
    // refuses all three.
    for (quint16 p : {ProtocolMQTT, ProtocolTCP, ProtocolZTY}) {
        const char* key = blockKey(p);
        if (p != s.Protocol && root.contains(QLatin1String(key))) {
            return {false,
                    QStringLiteral("“%1”与“Protocol”（%2）不符：项目文件只保存所选协议的参数。")
                        .arg(QLatin1String(key))
                        .arg(s.Protocol)};
        }
    }
    if (!readBlock(r, root, s.Protocol, s)) {
        return {false, r.error};
    }
    // Emptied after each part, so that no note is added twice and the list follows the order of
    // reading.
    warnings << r.notes;
    r.notes.clear();

    const QJsonValue varsValue = root.value(QStringLiteral("Variables"));
    QJsonArray vars;
    if (!varsValue.isUndefined()) {
        if (!varsValue.isArray()) {
            return {false, QStringLiteral("“Variables”必须是一个数组。")};
        }
        vars = varsValue.toArray();
    }
    // This limit also covers every index used when the records are copied into the table.
    if (vars.size() > VarTable::Slots) {
        return {false, QStringLiteral("“Variables”有 %1 个变量，最多只能有 %2 个。")
                           .arg(vars.size())
                           .arg(VarTable::Slots)};
    }
    // The records wait here and not in `table`, because a later variable can still fail.
    std::vector<VarRecord> records(static_cast<size_t>(vars.size()));
    QSet<QByteArray> names;
    for (int i = 0; i < vars.size(); ++i) {
        VarRecord& rec = records[static_cast<size_t>(i)];
        if (!readVariable(r, vars[i], i, rec, warnings)) {
            return {false, r.error};
        }
        warnings << r.notes;
        r.notes.clear();
        // Names are compared as stored bytes, so a difference in case makes them distinct. Each
        // repetition is reported: three equal names give two warnings. Empty names are left out,
        // as readVariable has already warned about them.
        if (!rec.VarName().isEmpty() && names.contains(rec.VarName())) {
            warnings << QStringLiteral("“Variables[%1].VarName”与前面的变量重名：%2。")
                            .arg(i)
                            .arg(rec.varNameText());
        }
        names.insert(rec.VarName());
    }

    // Nothing can be refused from here on. Unlike project::fromBytes, which keeps the unselected
    // blocks and the later slots, this replaces everything with fresh values first.
    settings = s;
    table = VarTable{};
    for (size_t i = 0; i < records.size(); ++i) {
        table[int(i)] = records[i];
    }
    table.VarCount = quint16(records.size());
    return {true, QString(), warnings};
}

namespace {

// Why one text field of the file will not come back through the JSON, or empty.
QString textLoss(const char* field, int size) {
    const QByteArray text = gbk::readField(field, size);
    bool ok = false;
    // Does to the text what show and pack would do. Bytes that are not GBK do not survive decoding
    // and encoding, so the result differs or the encoding fails.
    if (gbk::encode(gbk::decode(text), &ok) != text || !ok) {
        return QStringLiteral("含有不是 GBK 编码的字节（显示为 \uFFFD），pack 无法写回原来的字节");
    }
    // Starts one past the terminator: for "ab" in a field of 5 bytes, bytes 3 and 4 are checked. A
    // text that fills its field leaves nothing to check.
    for (int i = int(text.size()) + 1; i < size; ++i) {
        if (field[i] != 0) {
            return QStringLiteral("的结束符后面还有字节（较长旧文字的残留），JSON 中没有它们，pack "
                                  "写回时为零");
        }
    }
    return {};
}

// Ties a stretch of file bytes to the JSON path that stands for it, so that a differing offset can
// be reported by name.
struct FieldSpan {
    QString path;
    qint64 offset; // in the file
    int size;
};

} // namespace

// Works in two passes. The first looks for known causes of loss, field by field; the second packs
// the JSON back and reports the differences that the first has not explained. An empty list
// therefore means that the same bytes come back.
QStringList lossNotes(const DeviceSettings& s, const VarTable& table) {
    QStringList notes;
    // `noted` holds the spans already reported, while `spans` below holds those that can give a
    // byte its name. Adding to notes and noted together keeps the second pass from reporting a
    // field again.
    QList<FieldSpan> noted;
    const auto note = [&](const QString& path, qint64 offset, int size, const QString& why) {
        notes << QStringLiteral("“%1”%2。").arg(path, why);
        noted.append({path, offset, size});
    };
    QList<FieldSpan> spans;

    // The block's texts.
    if (const char* key = blockKey(s.Protocol)) {
        const QByteArray& block = *s.blockFor(s.Protocol);
        for (const BlockText& t : blockTexts(s.Protocol)) {
            const QString path = QLatin1String(key) + QLatin1Char('.') + QLatin1String(t.key);
            // Field offsets count from the start of the block; adding the header makes them
            // comparable with positions in the result of toBytes.
            const qint64 at = project::HeaderSize + t.field.offset;
            spans.append({path, at, t.field.size});
            // A field that reaches past the end of a short block cannot be examined here. It stays
            // in `spans`, so the byte comparison can still name it.
            if (t.field.offset + t.field.size <= block.size()) {
                const QString why = textLoss(block.constData() + t.field.offset, t.field.size);
                if (!why.isEmpty()) {
                    note(path, at, t.field.size, why);
                }
            }
        }
        if (s.Protocol == ProtocolTCP) {
            spans.append({QLatin1String(key) + QStringLiteral(".RegEnableTCP"),
                          project::HeaderSize + tcp::OffRegEnableTCP, 1});
        }
    }

    // The records: texts and reserved bits.
    const qint64 records =
        project::HeaderSize + project::blockSize(s.Protocol) + project::CountSize;
    // The same cap as in toBytes, so that the offsets computed here match the bytes compared
    // later.
    const int count = qMin(int(table.VarCount), VarTable::Slots);
    for (int i = 0; i < count; ++i) {
        const VarRecord& rec = table[i];
        const qint64 base = records + qint64(i) * VarRecord::Size;
        const QString where = QStringLiteral("Variables[%1]").arg(i);
        const char* raw = reinterpret_cast<const char*>(rec.bytes.data());
        const struct {
            const char* key;
            int offset;
            int size;
        } texts[] = {{"VarName", VarRecord::OffVarName, VarRecord::SizeVarName},
                     {"Unit", VarRecord::OffUnit, VarRecord::SizeUnit},
                     {"Period", VarRecord::OffPeriod, VarRecord::SizePeriod}};
        for (const auto& t : texts) {
            const QString path = where + QLatin1Char('.') + QLatin1String(t.key);
            spans.append({path, base + t.offset, t.size});
            const QString why = textLoss(raw + t.offset, t.size);
            if (!why.isEmpty()) {
                note(path, base + t.offset, t.size, why);
            }
        }
        // Bits 14-15 of the packed word, bits 5-7 of the packed byte.
        if ((rec.bytes[VarRecord::OffPacked + 1] & 0xC0) != 0 ||
            (rec.bytes[VarRecord::OffDecimal] & 0xE0) != 0) {
            // The span of 3 takes the packed word and the packed byte together, which relies on
            // the byte standing directly behind the word. Differences in these three bytes then
            // count as explained.
            note(where, base + VarRecord::OffPacked, 3,
                 QStringLiteral("的保留位不为零，JSON 中没有它们，pack 写回时为零"));
        }
        // The whole record is listed too, to name bytes that belong to no text, such as those of
        // Addr.
        spans.append({where, base, VarRecord::Size});
    }

    // Whatever else would differ: the JSON packed back, compared byte for byte.
    DeviceSettings packedSettings;
    auto packedTable = std::make_unique<VarTable>();
    // Passwords are included because a hidden one is null, which readBlock refuses, and the
    // comparison would never be reached.
    const ParseResult back = fromJsonText(toJsonText(s, table, true), packedSettings, *packedTable);
    if (!back.ok) {
        // An earlier note can already give the cause: a byte that is not GBK shows as U+FFFD,
        // which pack then cannot encode. The general sentence is used only when nothing more
        // precise is known.
        if (notes.isEmpty()) {
            notes << QStringLiteral("show 的输出不能用 pack 写回：%1").arg(back.error);
        }
        return notes;
    }
    const QByteArray before = project::toBytes(s, table);
    const QByteArray after = project::toBytes(packedSettings, *packedTable);
    const auto alreadyNoted = [&](qint64 at) {
        return std::any_of(noted.cbegin(), noted.cend(), [at](const FieldSpan& f) {
            return at >= f.offset && at < f.offset + f.size;
        });
    };
    // Runs to the longer of the two lengths; a byte present on one side only counts as a
    // difference.
    for (qint64 at = 0; at < qMax(before.size(), after.size()); ++at) {
        if (at < before.size() && at < after.size() && before[at] == after[at]) {
            continue;
        }
        if (alreadyNoted(at)) {
            continue;
        }
        // The narrowest span holding the byte names it.
        QString path = QStringLiteral("（第 %1 字节）").arg(at);
        // Any first hit is smaller than INT_MAX. A byte of a Unit lies both in that text's span
        // and in the 58 bytes of its record, and the smaller span wins. A byte in no span, such as
        // one in the header, keeps its offset as its name and a size of 1.
        int best = INT_MAX;
        qint64 offset = at;
        int size = 1;
        for (const FieldSpan& f : spans) {
            if (at >= f.offset && at < f.offset + f.size && f.size < best) {
                best = f.size;
                path = f.path;
                offset = f.offset;
                size = f.size;
            }
        }
        // Recording the whole span here limits the report to one note per field, however many of
        // its bytes differ.
        note(path, offset, size, QStringLiteral("经 pack 写回后与原文件不同"));
    }
    return notes;
}

} // namespace projectjson
