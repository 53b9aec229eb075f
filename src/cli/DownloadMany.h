#pragma once
// `download` for the production line: fast acknowledgement, several ports at
// once, values overridden for one download, and a record of every unit.

#include "device/DownloadRun.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;
class QCommandLineOption;

namespace downloadmany {

// True when the words after "download" ask for any of this: --set,
// --set-per-port, --report, --ledger, or more than one --port.
bool wanted(const QStringList& words);

// Runs the download; returns the exit status (0 only when every unit succeeded,
// 1 when one failed, 2 for bad arguments or input, refused before anything is sent).
int run(const QStringList& words);

// The options' lines for `download --help`.
QString helpText();

// Reads --fast and --settle MS into `options`. False, with the reason on standard
// error, when --settle comes without --fast or is not a whole number of
// milliseconds in the range the fast acknowledgement allows.
bool readAckOptions(const QCommandLineParser& p, const QCommandLineOption& fast,
                    const QCommandLineOption& settle, DownloadOptions& options);

// A password field ("PswZTY", "MqttBlock.PswMQTT"): masked wherever it is shown.
bool isSecretKey(const QString& key);

// Why --set would refuse KEY as the name of a field of the unit's identity
// (unknown, the protocol, a variable), or an empty text.
QString checkIdentityColumn(const QString& key);

// Why --set KEY=VALUE would refuse the value, checked on a project of the
// key's protocol as pack and the download plan check it; or an empty text.
QString checkIdentityValue(const QString& key, const QString& value);

} // namespace downloadmany
