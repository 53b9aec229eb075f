// Feeds arbitrary bytes as the program's settings file (the user's own, or one
// an installation ships) to everything that reads it: the recent projects, the
// last port, the dialog folders, the window's place, the download choices and
// the initial texts of the credentials. A value that is not used says why and
// leaves the built-in text in place; what is used comes back the same once the
// program writes it and reads it again.

#include "FuzzSupport.h"
#include "desktop/DesktopState.h"
#include "device/DownloadPrefs.h"
#include "model/Defaults.h"
#include "model/DeviceSettings.h"
#include "text/GbkText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace {

struct Credential {
    SettingText which;
    const char* key;
    TextField field;
};

const Credential Credentials[] = {
    {SettingText::UserMQTT, "Defaults/UserMQTT", mqtt::UserMQTT},
    {SettingText::PswMQTT, "Defaults/PswMQTT", mqtt::PswMQTT},
    {SettingText::DeviceIDZTY, "Defaults/DeviceIDZTY", zty::DeviceIDZTY},
    {SettingText::PswZTY, "Defaults/PswZTY", zty::PswZTY},
};

// The settings live under a home folder of the fuzzer's own (test mode), never
// the user's. They are read under an application object as the window reads
// them: a value the file holds as a stored picture (an "@Variant" of an icon)
// needs one to be read at all.
QString settingsFile() {
    static const QString path = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_settingsfile";
        static char* argv[] = {name, nullptr};
        static const QGuiApplication* const app = new QGuiApplication(argc, argv);
        Q_UNUSED(app);
        qputenv("HOME", QFile::encodeName(fuzz::scratch().path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fuzz::scratch().filePath("config")));
        QStandardPaths::setTestModeEnabled(true);
        const QString p = settingsFilePath();
        FUZZ_CHECK(QDir().mkpath(QFileInfo(p).path()));
        return p;
    }();
    return path;
}

// Puts the bytes in place as a person editing the file would. Each file gets a
// time of its own, so the settings' cache never takes it for the one before.
void writeSettings(const QString& path, const QByteArray& bytes) {
    static qint64 stamp = 1'000'000'000;
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
    FUZZ_CHECK(
        f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime));
}

bool usable(const QString& text, const TextField& field) {
    bool ok = true;
    const QByteArray bytes = gbk::encode(text, &ok);
    if (!ok || bytes.size() > field.size - 1) {
        return false;
    }
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = settingsFile();
    writeSettings(path, fuzz::bytesOf(data, size));

    // The credentials: used when the field can hold them, else named with a reason.
    QSet<QString> ignored;
    for (const IgnoredSetting& i : ignoredInitialSettings()) {
        FUZZ_CHECK(!i.reason.isEmpty());
        FUZZ_CHECK(i.key.startsWith(QLatin1String("Defaults/")));
        ignored.insert(i.key);
    }
    QStringList used;
    for (const Credential& c : Credentials) {
        const QString text = initialSettingText(c.which);
        if (ignored.contains(QLatin1String(c.key))) {
            FUZZ_CHECK(text == builtInSettingText(c.which));
        } else {
            FUZZ_CHECK(usable(text, c.field));
        }
        used << text;
    }
    for (int t = 0; t < SettingTextCount; ++t) {
        const auto which = SettingText(t);
        if (which != SettingText::UserMQTT && which != SettingText::PswMQTT &&
            which != SettingText::DeviceIDZTY && which != SettingText::PswZTY) {
            FUZZ_CHECK(initialSettingText(which) == builtInSettingText(which));
        }
    }

    // What the window keeps between runs.
    const QStringList recent = desktop::recentProjects();
    FUZZ_CHECK(recent.size() <= desktop::RecentCap);
    FUZZ_CHECK(QSet<QString>(recent.cbegin(), recent.cend()).size() == recent.size());
    for (const QString& name : recent) {
        FUZZ_CHECK(!name.isEmpty() && QDir::isAbsolutePath(name));
        FUZZ_CHECK(QDir::cleanPath(name) == name);
    }
    const QString port = desktop::lastPort();
    const desktop::WindowPlacement placement = desktop::windowPlacement();
    for (const auto which :
         {desktop::Folder::Open, desktop::Folder::Save, desktop::Folder::Export}) {
        FUZZ_CHECK(!desktop::startFolder(which).isEmpty());
    }
    const AckOptions ack = LoadDownloadOptions();
    FUZZ_CHECK(ack.settleMs >= fastexchange::MinSettleMs &&
               ack.settleMs <= fastexchange::MaxSettleMs);

    // Written back by the program and read again: the same values.
    desktop::clearRecentProjects();
    for (auto it = recent.crbegin(); it != recent.crend(); ++it) {
        desktop::addRecentProject(*it);
    }
    desktop::setLastPort(port);
    desktop::setWindowPlacement(placement);
    {
        QSettings s(path, QSettings::IniFormat);
        for (int i = 0; i < int(std::size(Credentials)); ++i) {
            s.setValue(QLatin1String(Credentials[i].key), used[i]);
        }
    }
    FUZZ_CHECK(desktop::recentProjects() == recent);
    FUZZ_CHECK(desktop::lastPort() == port);
    const desktop::WindowPlacement placed = desktop::windowPlacement();
    FUZZ_CHECK(placed.frame == placement.frame && placed.client == placement.client &&
               placed.maximized == placement.maximized);
    FUZZ_CHECK(ignoredInitialSettings().isEmpty());
    for (int i = 0; i < int(std::size(Credentials)); ++i) {
        FUZZ_CHECK(initialSettingText(Credentials[i].which) == used[i]);
    }
    return 0;
}
