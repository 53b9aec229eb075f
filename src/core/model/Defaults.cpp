/*
 * Supplies the text a setting starts with: a built-in table, over which a settings file may put
 * its own values for four credentials. initialSettingText() uses the file's value when fileValue()
 * accepts it and otherwise falls back silently to the table. ignoredInitialSettings() repeats the
 * same check to tell the user what was refused and why, so both agree on what counts as usable.
 */
#include "model/Defaults.h"

#include "model/DeviceSettings.h"
#include "text/GbkText.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

namespace {

struct Initial {
    SettingText which;
    const char* key;
    const char* text;
};

// A setting without a row here starts empty, and the file cannot give it a value either.
constexpr Initial Initials[] = {
    {SettingText::HartStepMQTT, "HartStepMQTT", "300"},
    {SettingText::AddrMQTT, "AddrMQTT", "mqtt.example.com"},
    {SettingText::PortMQTT, "PortMQTT", "1811"},
    {SettingText::UserMQTT, "UserMQTT", "user"},
    {SettingText::PswMQTT, "PswMQTT", "psw"},
    {SettingText::GetMesMQTT, "GetMesMQTT", "sub"},
    {SettingText::SendMesMQTT, "SendMesMQTT", "pub"},
    {SettingText::ClientIDMQTT, "ClientIDMQTT", ""},
    {SettingText::GetMesReqMQTT, "GetMesReqMQTT", "none"},
    {SettingText::HartTCP, "HartTCP", ""},
    {SettingText::HartStepTCP, "HartStepTCP", "0"},
    {SettingText::AddrTCP, "AddrTCP", "tcp.example.com"},
    {SettingText::PortTCP, "PortTCP", "1811"},
    {SettingText::REGPagTCP, "REGPagTCP", "00"},
    {SettingText::AddrZTY, "AddrZTY", "cloud.example.com"},
    {SettingText::PortZTY, "PortZTY", "1811"},
    {SettingText::DeviceIDZTY, "DeviceIDZTY", "test"},
    {SettingText::PswZTY, "PswZTY", "psw"},
};

const Initial* find(SettingText which) {
    for (const auto& i : Initials) {
        if (i.which == which) {
            return &i;
        }
    }
    return nullptr;
}

// Only the credentials may come from the installation's settings; these are
// their fields.
std::optional<TextField> fileField(SettingText which) {
    switch (which) {
    case SettingText::UserMQTT:
        return mqtt::UserMQTT;
    case SettingText::PswMQTT:
        return mqtt::PswMQTT;
    case SettingText::DeviceIDZTY:
        return zty::DeviceIDZTY;
    case SettingText::PswZTY:
        return zty::PswZTY;
    default:
        return std::nullopt;
    }
}

// In the INI file this is a key in the [Defaults] section, such as PswMQTT.
QString groupKey(const Initial& i) {
    return QStringLiteral("Defaults/") + QLatin1String(i.key);
}

// The settings file's value for a credential, or why it cannot be used. No
// value at all is neither.
struct FileValue {
    std::optional<QString> text;
    QString problem;
};

FileValue fileValue(const Initial& i, TextField field) {
    const QString path = settingsFilePath();
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QSettings settings(path, QSettings::IniFormat);
    const QVariant v = settings.value(groupKey(i));
    if (!v.isValid()) {
        return {};
    }
    // QSettings splits an unquoted a,b into a list; "a,b" in quotes arrives as one string.
    if (v.typeId() == QMetaType::QStringList) {
        return {std::nullopt, QStringLiteral("值中含有未加引号的逗号。")};
    }
    const QString text = v.toString();
    bool encodable = true;
    const QByteArray bytes = gbk::encode(text, &encodable);
    if (!encodable) {
        return {std::nullopt, QStringLiteral("含有 GBK 编码无法表示的字符。")};
    }
    for (const char c : bytes) {
        // Plain char may be signed, and the bytes of a Chinese character would then be negative
        // and pass for control characters. Neither byte of a GBK pair falls in the tested range.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return {std::nullopt, QStringLiteral("含有控制字符。")};
        }
    }
    // One byte of the field stays unused: a size of 16 allows 15 bytes, so seven Chinese
    // characters (14 bytes) fit and eight do not.
    const int limit = field.size - 1;
    if (bytes.size() > limit) {
        return {std::nullopt,
                QStringLiteral("太长：该项最多 %1 字节（一个汉字占 2 字节），设置中有 %2 字节。")
                    .arg(limit)
                    .arg(bytes.size())};
    }
    return {text, {}};
}

} // namespace

QString settingsFilePath() {
    // The generic location does not include the application's name, so the path is the same
    // whichever program asks.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/DTUConfig/dtuconfig.conf");
}

QString builtInSettingText(SettingText which) {
    const Initial* i = find(which);
    return i ? QString::fromUtf8(i->text) : QString();
}

QString initialSettingText(SettingText which) {
    const Initial* i = find(which);
    if (!i) {
        return QString();
    }
    if (const auto field = fileField(which)) {
        // Tests that there is a value, not that it has characters: an empty text in the file
        // replaces the built-in one.
        if (const FileValue v = fileValue(*i, *field); v.text) {
            return *v.text;
        }
    }
    return QString::fromUtf8(i->text);
}

QList<IgnoredSetting> ignoredInitialSettings() {
    QList<IgnoredSetting> ignored;
    for (const auto& i : Initials) {
        if (const auto field = fileField(i.which)) {
            const FileValue v = fileValue(i, *field);
            // A missing file or key has no problem text and is not reported.
            if (!v.problem.isEmpty()) {
                ignored.append({groupKey(i), v.problem});
            }
        }
    }
    return ignored;
}
