#pragma once
// The keys of a project's settings as `show` prints them, and their rules:
// which text field of which protocol block a key names, which hold a secret,
// and how a value given for one download (--set KEY=VALUE, --set-per-port
// PORT:KEY=VALUE, a field of an identity in the line's ledger) is checked and
// put straight into a unit's settings and variable table, with the limits and
// the words `pack` uses for the same key. The project file is never changed.
// The project's JSON, the ledger (its import, report and download) and the
// command line all read this one table.

#include "model/DeviceSettings.h"
#include "model/SettingText.h"
#include "model/VarTable.h"

#include <QList>
#include <QString>

namespace settingkeys {

// One text field of a protocol block: its key, where it lies in the block,
// and the setting text that gives a fresh window's value.
struct BlockText {
    const char* key;
    TextField field;
    SettingText control;
};

// The TCP block's one number ("RegEnableTCP"), a byte the window shows as a tick.
inline constexpr const char* RegEnableKey = "RegEnableTCP";

// "MqttBlock", "TcpBlock", "ZtyBlock"; nullptr for a protocol without a block.
const char* blockName(quint16 protocol);
// The block's text fields, in block order; empty for none.
QList<BlockText> blockTexts(quint16 protocol);
// The size in bytes of the text field that KEY names in the block BLOCK
// ("ZtyBlock", "DeviceIDZTY"), its terminator included; 0 when it names none.
int textFieldSize(const QString& block, const QString& key);

struct Override {
    QString option; // how the user wrote it, for the messages (secrets masked)
    QString key;
    QString value;
};

// True for the keys of passwords, whose values never reach a message.
bool isSecretKey(const QString& key);

// The block that owns KEY, bare ("DeviceIDZTY") or with its block
// ("ZtyBlock.DeviceIDZTY"): "MqttBlock", "TcpBlock" or "ZtyBlock"; empty for none.
QString blockOf(const QString& key);
// KEY without its block.
QString bareKey(const QString& key);

// A value as a message quotes it: a long one cut, with its length.
QString shownValue(const QString& value);

// "KEY=VALUE" into an override; false with a message when it has no key.
// `option` is how the user gave it ("--set").
bool parseOverride(const QString& option, const QString& text, Override& o, QString* error);

// Puts the overrides, in order (a later one of the same key wins), into a
// unit's settings and table. Each key is first checked for what it names (a
// key of the project's protocol block, a top-level number, a field of an
// existing variable; a block's text leaves room for its terminator, as the
// window's edits do); then every value given is checked against the limits of
// its field, as `pack` checks the same key. False with the reason, and nothing
// changed, when one is refused.
bool applyOverrides(const QList<Override>& overrides, DeviceSettings& settings, VarTable& table,
                    QString* error);

// Why --set would refuse KEY as the name of a field of a unit's identity (not
// a key of a protocol block), or an empty text.
QString checkIdentityColumn(const QString& key);

} // namespace settingkeys
