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
#include <QStringList>
#include <utility>

namespace projectjson {

// Passwords and device keys are written as null unless withSecrets is set, so
// a project shown on a screen or kept in version control does not carry them
// in the clear; pack refuses a withheld secret rather than guess one.
QJsonObject toJson(const DeviceSettings& settings, const VarTable& table, bool withSecrets);
QByteArray toJsonText(const DeviceSettings& settings, const VarTable& table, bool withSecrets);

// What of the project the JSON cannot carry, so that pack would not give back
// the same bytes (a text with bytes that are not GBK, bytes behind a text's
// terminator, reserved bits of a record): one sentence per field, naming it
// by its JSON path, for standard error beside the JSON. Empty for every file
// this program writes itself.
QStringList lossNotes(const DeviceSettings& settings, const VarTable& table);

struct ParseResult {
    ParseResult() = default;
    ParseResult(bool accepted, QString why, QStringList notes = {})
        : ok(accepted), error(std::move(why)), warnings(std::move(notes)) {}

    bool ok = false;
    QString error; // names the key at fault, in Chinese
    // Values a project file can hold but the window would not have let the user
    // enter (a name of other than letters and digits, a repeated name, a register
    // area and data type that do not go together, an unknown protocol): they are
    // taken as they are, so that every shown file packs back to the same bytes,
    // and named here for the user.
    QStringList warnings;
};

// Builds the settings and the table from JSON text. Whatever is left out takes
// the built-in initial value of a fresh window (never the installation's
// settings file, so the same text gives the same project everywhere). Keys
// that appear twice in one object are refused. Nothing is changed unless the
// whole text is accepted.
ParseResult fromJsonText(const QByteArray& text, DeviceSettings& settings, VarTable& table);
ParseResult fromJson(const QJsonObject& object, DeviceSettings& settings, VarTable& table);

} // namespace projectjson
