#pragma once
// The keys of a project's settings as `show` prints them, and their rules:
// which hold a secret, which protocol block owns a key, and how a value given
// for one download (--set KEY=VALUE, --set-per-port PORT:KEY=VALUE, a field of
// an identity in the line's ledger) is checked: the project with its overrides
// is read back as `pack` reads a JSON. The project file is never changed. The
// ledger, its import and report and the command line all read these rules.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace settingkeys {

struct Override {
    QString option; // how the user wrote it, for the messages (secrets masked)
    QString key;
    QString value;
};

// True for the keys of passwords, whose values never reach a message.
bool isSecretKey(const QString& key);

// "KEY=VALUE" into an override; false with a message when it has no key.
// `option` is how the user gave it ("--set").
bool parseOverride(const QString& option, const QString& text, Override& o, QString* error);

// Puts one override into a project's JSON (as projectjson::toJson writes it with
// secrets). Whether the value fits is left to the JSON reader.
bool applyOverride(QJsonObject& root, const Override& o, QString* error);

// A unit's settings and table: the project's JSON with the overrides, read back
// as pack reads a JSON. False with the reason when one is refused.
bool unitValues(const QJsonObject& project, const QList<Override>& overrides,
                DeviceSettings& settings, VarTable& table, QString* error);

// Why --set would refuse KEY as the name of a field of a unit's identity (not
// a key of a protocol block), or an empty text.
QString checkIdentityColumn(const QString& key);

// Why --set KEY=VALUE would refuse the value, checked on a project of the key's
// protocol as pack and the download plan check it; or an empty text.
QString checkIdentityValue(const QString& key, const QString& value);

} // namespace settingkeys
