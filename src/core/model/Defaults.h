#pragma once
// Initial texts of the settings tab. The placeholder credentials are not kept in
// the code alone: an installation may set its own in the "Defaults" group of the
// program's settings (same keys as the fields); without one, the placeholders
// below are used.

#include "model/SettingsControls.h"

#include <QString>

QString initialSettingText(SettingText which);
