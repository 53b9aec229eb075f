#pragma once
// A readable form of a project, for review, diffs and building projects from
// text: one JSON object with the program's own names as keys. Only the block
// of the file's protocol is shown; texts are decoded from GBK up to their
// first zero byte.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace projectjson {

// Passwords and device keys are written as null unless withSecrets is set, so
// a project shown on a screen or kept in version control does not carry them
// in the clear; pack refuses a withheld secret rather than guess one.
QJsonObject toJson(const DeviceSettings& settings, const VarTable& table, bool withSecrets);
QByteArray toJsonText(const DeviceSettings& settings, const VarTable& table, bool withSecrets);

struct ParseResult {
    bool ok = false;
    QString error; // names the key at fault, in Chinese
};

// Builds the settings and the table from JSON text. Whatever is left out takes
// the built-in initial value of a fresh window (never the installation's
// settings file, so the same text gives the same project everywhere). Keys
// that appear twice in one object are refused. Nothing is changed unless the
// whole text is accepted.
ParseResult fromJsonText(const QByteArray& text, DeviceSettings& settings, VarTable& table);
ParseResult fromJson(const QJsonObject& object, DeviceSettings& settings, VarTable& table);

} // namespace projectjson
