#include "model/SettingKeys.h"

#include "device/DownloadPlan.h"
#include "project/ProjectJson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <memory>

namespace settingkeys {
namespace {

const QStringList BlockKeys = {QStringLiteral("MqttBlock"), QStringLiteral("TcpBlock"),
                               QStringLiteral("ZtyBlock")};
const QStringList TopNumbers = {QStringLiteral("UartWord"), QStringLiteral("UploadTime"),
                                QStringLiteral("ReplyWait"), QStringLiteral("CmdInterval")};

} // namespace

bool isSecretKey(const QString& key) {
    return key.endsWith(QLatin1String("PswMQTT")) || key.endsWith(QLatin1String("PswZTY"));
}

bool parseOverride(const QString& option, const QString& text, Override& o, QString* error) {
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    o.key = (eq < 0 ? text : text.left(eq)).trimmed();
    o.value = eq < 0 ? QString() : text.mid(eq + 1);
    o.option = QStringLiteral("%1 %2=%3")
                   .arg(option, o.key, isSecretKey(o.key) ? QStringLiteral("…") : o.value);
    if (eq < 0 || o.key.isEmpty()) {
        *error = QStringLiteral("“%1 %2”应写成 项目名称=值，如 DeviceIDZTY=UNIT-0042。")
                     .arg(option, isSecretKey(o.key) ? o.key : text);
        return false;
    }
    return true;
}

namespace {

// The keys of each protocol's block, as show writes them.
QHash<QString, QStringList> blockKeysByName() {
    QHash<QString, QStringList> keys;
    auto table = std::make_unique<VarTable>();
    for (quint16 p : {ProtocolMQTT, ProtocolTCP, ProtocolZTY}) {
        DeviceSettings s;
        s.Protocol = p;
        const QJsonObject root = projectjson::toJson(s, *table, true);
        for (const QString& b : BlockKeys) {
            if (root.contains(b)) {
                keys.insert(b, root.value(b).toObject().keys());
            }
        }
    }
    return keys;
}

// The value in the type the key holds: a whole number where show writes a
// number, the text itself where it writes a text.
bool typed(const QJsonValue& existing, const Override& o, QJsonValue& value, QString* error) {
    if (existing.isDouble()) {
        bool ok = false;
        const qlonglong n = o.value.trimmed().toLongLong(&ok, 10);
        if (!ok) {
            *error = QStringLiteral("“%1”：“%2”的值须为整数。").arg(o.option, o.key);
            return false;
        }
        value = double(n);
        return true;
    }
    value = o.value;
    return true;
}

} // namespace

bool applyOverride(QJsonObject& root, const Override& o, QString* error) {
    static const QRegularExpression varKey(QStringLiteral(R"(^Variables\[(\d+)\]\.(\w+)$)"));
    QJsonValue value;
    if (o.key == QLatin1String("Protocol")) {
        *error = QStringLiteral("“%1”：协议不能在下载时改变，请另存一个工程。").arg(o.option);
        return false;
    }
    if (TopNumbers.contains(o.key)) {
        if (!typed(root.value(o.key), o, value, error)) {
            return false;
        }
        root.insert(o.key, value);
        return true;
    }
    if (const QRegularExpressionMatch m = varKey.match(o.key); m.hasMatch()) {
        QJsonArray vars = root.value(QStringLiteral("Variables")).toArray();
        const int index = m.captured(1).toInt();
        const QString field = m.captured(2);
        if (index >= vars.size()) {
            *error = QStringLiteral("“%1”：工程只有 %2 个变量（从 0 数起）。")
                         .arg(o.option)
                         .arg(vars.size());
            return false;
        }
        QJsonObject var = vars[index].toObject();
        if (!var.contains(field)) {
            *error = QStringLiteral("“%1”：变量没有“%2”这一项。").arg(o.option, field);
            return false;
        }
        if (!typed(var.value(field), o, value, error)) {
            return false;
        }
        var.insert(field, value);
        vars[index] = var;
        root.insert(QStringLiteral("Variables"), vars);
        return true;
    }

    // A key of the protocol block, bare ("DeviceIDZTY") or with its block
    // ("ZtyBlock.DeviceIDZTY").
    QString block;
    for (const QString& b : BlockKeys) {
        if (root.contains(b)) {
            block = b;
        }
    }
    QString key = o.key;
    QString named;
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
        named = key.left(dot);
        key = key.mid(dot + 1);
    }
    static const QHash<QString, QStringList> known = blockKeysByName();
    QString owner;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it.value().contains(key) && (named.isEmpty() || named == it.key())) {
            owner = it.key();
        }
    }
    if (owner.isEmpty()) {
        *error = QStringLiteral("“%1”：“%2”不是认识的项目名称（用 show 列出的名称）。")
                     .arg(o.option, o.key);
        return false;
    }
    if (owner != block) {
        *error = QStringLiteral("“%1”：“%2”属于%3，不是本工程所选协议的参数。")
                     .arg(o.option, o.key, owner);
        return false;
    }
    QJsonObject b = root.value(block).toObject();
    if (!typed(b.value(key), o, value, error)) {
        return false;
    }
    b.insert(key, value);
    root.insert(block, b);
    return true;
}

namespace {

// The block that owns a key, bare or with its block; empty for none.
QString ownerOf(const QString& fullKey) {
    QString key = fullKey;
    QString named;
    if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
        named = key.left(dot);
        key = key.mid(dot + 1);
    }
    static const QHash<QString, QStringList> known = blockKeysByName();
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it.value().contains(key) && (named.isEmpty() || named == it.key())) {
            return it.key();
        }
    }
    return {};
}

} // namespace

QString checkIdentityColumn(const QString& key) {
    if (ownerOf(key).isEmpty()) {
        return QStringLiteral("“%1”不是协议参数的名称（用 show 列出的名称，如 DeviceIDZTY、"
                              "PswZTY、ClientIDMQTT、UserMQTT）。")
            .arg(key);
    }
    return {};
}

QString checkIdentityValue(const QString& key, const QString& value) {
    const QString block = ownerOf(key);
    if (block.isEmpty()) {
        return checkIdentityColumn(key);
    }
    DeviceSettings settings;
    settings.Protocol = block == QLatin1String("MqttBlock")  ? ProtocolMQTT
                        : block == QLatin1String("TcpBlock") ? ProtocolTCP
                                                             : ProtocolZTY;
    auto table = std::make_unique<VarTable>();
    Override o;
    o.key = key;
    o.value = value;
    o.option = isSecretKey(key) ? key : QStringLiteral("%1=%2").arg(key, value);
    DeviceSettings unitSettings;
    auto unitTable = std::make_unique<VarTable>();
    QString error;
    if (!unitValues(projectjson::toJson(settings, *table, true), {o}, unitSettings, *unitTable,
                    &error)) {
        return error;
    }
    const auto plc = PlcSideFromSettings(unitSettings, &error);
    if (!plc) {
        return error;
    }
    const DownloadPlan plan = PlanDownload(*unitTable, unitSettings, *plc);
    return plan.ok() ? QString() : plan.error;
}

bool unitValues(const QJsonObject& project, const QList<Override>& overrides,
                DeviceSettings& settings, VarTable& table, QString* error) {
    QJsonObject root = project;
    for (const Override& o : overrides) {
        if (!applyOverride(root, o, error)) {
            return false;
        }
    }
    const projectjson::ParseResult r = projectjson::fromJson(root, settings, table);
    if (!r.ok) {
        QStringList given;
        for (const Override& o : overrides) {
            given << o.option;
        }
        *error = QStringLiteral("%1 未被接受：%2").arg(given.join(QStringLiteral("，")), r.error);
        return false;
    }
    return true;
}

} // namespace settingkeys
