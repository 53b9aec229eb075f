#pragma once
// Initial texts of the settings tab. The placeholder credentials are not kept in
// the code alone: an installation may set its own in the "Defaults" group of the
// program's settings file (same keys as the fields: UserMQTT, PswMQTT,
// DeviceIDZTY, PswZTY); without one, the placeholders below are used. A value
// there that its field could not hold is not used.

#include "model/SettingText.h"

#include <QList>
#include <QString>

// The built-in initial text; never looks at the settings file. The command line
// builds projects from these, so the same JSON packs to the same bytes anywhere.
QString builtInSettingText(SettingText which);

// The initial text for a fresh window: the settings file's value where it has a
// usable one, else the built-in text.
QString initialSettingText(SettingText which);

// A value of the settings file that was not used, and why (in Chinese).
struct IgnoredSetting {
    QString key; // e.g. "Defaults/UserMQTT"
    QString reason;
};
QList<IgnoredSetting> ignoredInitialSettings();

// Where the settings file is: DTUConfig/dtuconfig.conf in the user's
// configuration folder (~/.config on Linux; a private folder in test mode).
QString settingsFilePath();
