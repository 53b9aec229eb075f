#pragma once
// The machine's serial ports as the port list shows them: a system name to open
// and a friendly name to show, COM ports first by number, the rest after them.

#include <QList>
#include <QString>
#include <utility>

struct PortEntry {
    QString systemName;
    QString friendlyName;
    bool operator==(const PortEntry&) const = default;
};

// "description (systemName)", or the system name alone without a description.
QString PortFriendlyName(const QString& description, const QString& systemName);

// The order of the list: names "COM" + a positive decimal number first, by that
// number; all others after them, by a case-sensitive comparison in the user's
// locale.
bool PortNameLess(const QString& a, const QString& b);

// Sorts by system name and keeps one entry per name (names compared without
// regard to case; the first one met wins).
QList<PortEntry> SortPorts(QList<PortEntry> ports);

// What the system tells of one port.
struct PortFacts {
    QString portName;       // "COM3", "ttyUSB0"
    QString systemLocation; // "\\\\.\\COM3", "/dev/ttyUSB0"
    QString description;    // the adapter's product text, may be empty
    QString serialNumber;   // the adapter's serial number, may be empty
};

// The row of a port on a system whose ports are device files: the full path,
// then the adapter and its serial number where they are known, as in
// "/dev/ttyUSB0 (FT232R USB UART，序列号 A50285BI)".
QString PortRowText(const QString& path, const QString& description, const QString& serialNumber);

// The stable names of the ports: every link in `folder` (the system keeps them
// in /dev/serial/by-id, named after the adapter and its serial number) whose
// target exists, as (link path, resolved target path), sorted by link name.
QList<std::pair<QString, QString>> StablePortNames(const QString& folder);

// The list's entries for the ports found: on a system of device files each
// port by its full path, followed by the stable names that lead to it, and at
// the end stable names whose port was not among those found (a pseudo-terminal
// or a driver the enumeration missed); elsewhere (COMn ports) by port name with
// the friendly name. Choosing an entry opens its system name.
QList<PortEntry> PortEntries(const QList<PortFacts>& ports,
                             const QList<std::pair<QString, QString>>& stableNames);

// The folder of the stable names (tests put a folder of their own in place).
QString StablePortFolder();
void SetStablePortFolderForTest(const QString& folder);

// Enumerates the ports present now.
QList<PortEntry> EnumeratePorts();
