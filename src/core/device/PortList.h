#pragma once
// The machine's serial ports as the port list shows them: a system name to open
// and a friendly name to show, COM ports first by number, the rest after them.

#include <QList>
#include <QString>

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

// Enumerates the ports present now.
QList<PortEntry> EnumeratePorts();
