#pragma once

#include "model/DeviceSettings.h"
#include "model/SettingsControls.h"

// Copies the settings controls into the block (only the chosen protocol's block).
void GatherSettings(const SettingsControls& controls, DeviceSettings& settings);

// Puts the block back into the controls, in the order that makes the stored
// command interval the one shown.
void ShowSettings(const DeviceSettings& settings, SettingsControls& controls);
