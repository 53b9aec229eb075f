#include "model/Defaults.h"

#include <QSettings>

namespace {

struct Initial {
    SettingText which;
    const char* key;
    const char* text;
};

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

} // namespace

QString initialSettingText(SettingText which) {
    for (const auto& i : Initials) {
        if (i.which == which) {
            const QString fallback = QString::fromUtf8(i.text);
            // Only the credentials may come from the installation's settings.
            if (which == SettingText::PswMQTT || which == SettingText::PswZTY ||
                which == SettingText::UserMQTT || which == SettingText::DeviceIDZTY) {
                QSettings settings(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
                return settings.value(QStringLiteral("Defaults/") + QLatin1String(i.key), fallback)
                    .toString();
            }
            return fallback;
        }
    }
    return QString();
}
