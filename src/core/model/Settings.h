#pragma once
// The settings tab's values as the project holds them (SettingsForm), the rules
// that tie them together, the names a person knows them by, and the two copies
// between the form and the settings block (DeviceSettings). The project applies
// the rules to every edit; the block is filled from the form where a command
// needs it (save, download, export, opening the port, leaving the tab), so the
// bytes a field keeps behind its terminator depend on those moments only, never
// on each key typed.

#include "model/DeviceSettings.h"
#include "model/SettingText.h"

#include <QString>
#include <QStringList>
#include <array>

struct PlcSideValues;

// The four PLC-side lists. Nothing in the window lets the user change them;
// they follow the project file.
enum class SettingList { Baud, Bits, Check, Stop };

struct SettingsForm {
    // Chosen list items; -1 when a list has no chosen item.
    int baudIndex = 0;
    int bitsIndex = 1;
    int checkIndex = 0;
    int stopIndex = 0;
    int protocolIndex = ProtocolMQTT;
    // The protocol panel on view: the last protocol chosen (a typed text that
    // names no protocol leaves it as it was).
    int shownPanel = ProtocolMQTT;
    // The reply wait as typed (it is brought within 100-2000 when the user
    // leaves its edit), and the command interval that follows it.
    double replyWait = 100;
    double cmdInterval = 200;
    int uploadTime = 8; // always within 8-3000
    std::array<QString, SettingTextCount> texts;
    // The registration byte as stored: any non-zero value shows the box ticked,
    // and it stays as it is until the user ticks or unticks the box.
    quint8 regEnable = 0;
    bool regEditEnabled = false;

    const QString& text(SettingText which) const { return texts[size_t(which)]; }
    bool regTicked() const { return regEnable != 0; }

    bool operator==(const SettingsForm&) const = default;
};

namespace settings {

inline constexpr int ReplyWaitMin = 100;
inline constexpr int ReplyWaitMax = 2000;
inline constexpr int UploadTimeMin = 8;
inline constexpr int UploadTimeMax = 3000;

// The items of the five lists, in list order.
QStringList baudItems();
QStringList bitsItems();
QStringList checkItems();
QStringList stopItems();
QStringList protocolItems();

// The form of a fresh project: every text at its built-in value (the command
// line's), or at the value of the program's settings file (the window's).
SettingsForm builtInForm();
SettingsForm initialForm();

// What a person calls a setting: the label beside its control, without the
// colon ("波特率", "MQTT域名"). The tab's labels and the names of undo steps.
QString settingName(SettingText which);
QString settingName(SettingList list);

// The block field that holds a text.
TextField fieldOf(SettingText which);

// Whether `text` may replace `previous` in its field: it fits (GBK, at most
// N-1 bytes for an N-byte field), or it is no longer than the text it replaces
// and brings no character that GBK cannot hold. A text that arrived longer
// than its field (a full field from a file) can so be shortened step by step.
bool acceptsText(SettingText which, const QString& previous, const QString& text);

// The rules between the controls.
// The reply wait sets the command interval to twice its value.
void setReplyWait(SettingsForm& form, double value);
// A list's chosen item; an index the list does not have leaves no choice.
void setListIndex(SettingsForm& form, SettingList list, int index);
// The upload time is held within 8-3000.
void setUploadTime(SettingsForm& form, int value);
// Choosing protocol 0-2 shows its panel; any other choice leaves the panel.
void setProtocol(SettingsForm& form, int index);
// Ticking enables the registration edit; unticking sets it to "00" and disables
// it. A box already in that state changes nothing: the stored byte (any non-zero
// value shows ticked) and the registration text stay as they are.
void setRegTicked(SettingsForm& form, bool ticked);

// The values that the download sends as the tab shows them.
PlcSideValues plcSide(const SettingsForm& form);
// The upload time as the tab shows it and the download sends it.
QString uploadTimeText(const SettingsForm& form);

} // namespace settings

// Copies the form into the block (only the chosen protocol's block). A text that
// still reads exactly as its field's bytes leaves them as they are.
void StoreSettings(const SettingsForm& form, DeviceSettings& settings);

// Puts the block back into the form, as opening a project file shows it: the
// chosen protocol's texts, the lists, then the reply wait (which doubles into
// the interval) followed by the stored interval, so the stored one is kept.
void LoadSettings(const DeviceSettings& settings, SettingsForm& form);
