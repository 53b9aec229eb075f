/*
 * Builds the rows of the serial port list, pairing the name that opens a port with the text that
 * shows it. EnumeratePorts gathers Qt's port facts and the links of the stable folder, and
 * PortEntries merges the two. PortEntries hands the ports to SortPorts, which drops repeated names
 * and orders the rest by PortNameLess, and only then puts the links in beside their ports. The
 * folder path is the one piece of shared state, read afresh at each enumeration.
 */
#include "device/PortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

namespace {

// The number of a "COM<n>" name as its digits without leading zeros, so numbers
// of any length compare correctly; empty when the name is not of that form.
QString comNumber(const QString& name) {
    // The prefix is matched in capitals only, and at least one character must follow it, so "com3"
    // and a bare "COM" both count as names without a number.
    if (name.size() < 4 || !name.startsWith(QLatin1String("COM")))
        return {};
    const QStringView digits = QStringView(name).mid(3);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    // "COM010" gives "10". The digits stay text, so a very long number cannot overflow an integer.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    if (first == digits.size())
        return {}; // COM0 is not a positive number
    return digits.mid(first).toString();
}

QString stableFolder = QStringLiteral("/dev/serial/by-id");

} // namespace

QString PortFriendlyName(const QString& description, const QString& systemName) {
    const QString d = description.trimmed();
    if (d.isEmpty())
        return systemName;
    // Both values go in with one arg call, so a "%2" inside the description is shown as it stands
    // and not filled in.
    return QStringLiteral("%1 (%2)").arg(d, systemName);
}

bool PortNameLess(const QString& a, const QString& b) {
    const QString na = comNumber(a);
    const QString nb = comNumber(b);
    if (!na.isEmpty() && !nb.isEmpty()) {
        // Without leading zeros the longer number is the larger: COM9 comes before COM10 because 1
        // digit is less than 2. At equal length the text order is the number order, as with "12"
        // and "13".
        if (na.size() != nb.size())
            return na.size() < nb.size();
        if (na != nb)
            return na < nb;
        return a < b; // COM7 and COM007: any fixed order will do
    }
    // Exactly one of the two names has a COM number here, and that one comes first.
    if (!na.isEmpty() || !nb.isEmpty())
        return !na.isEmpty();
    const int c = QString::localeAwareCompare(a, b);
    if (c != 0)
        return c < 0;
    // Names the locale holds equal still need a fixed order.
    return a < b;
}

QList<PortEntry> SortPorts(QList<PortEntry> ports) {
    QList<PortEntry> unique;
    QSet<QString> seen;
    for (PortEntry& p : ports) {
        // Repeats are dropped before sorting, while the input order still tells which entry was
        // met first. With "COM3" followed by "com3", the first stays and the second is skipped.
        const QString key = p.systemName.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(std::move(p));
    }
    std::stable_sort(unique.begin(), unique.end(), [](const PortEntry& a, const PortEntry& b) {
        return PortNameLess(a.systemName, b.systemName);
    });
    return unique;
}

QString PortRowText(const QString& path, const QString& description, const QString& serialNumber) {
    QStringList known;
    if (!description.trimmed().isEmpty())
        known << description.trimmed();
    if (!serialNumber.trimmed().isEmpty())
        known << QStringLiteral("序列号 %1").arg(serialNumber.trimmed());
    if (known.isEmpty())
        return path;
    return QStringLiteral("%1 (%2)").arg(path, known.join(QStringLiteral("，")));
}

QList<std::pair<QString, QString>> StablePortNames(const QString& folder) {
    QList<std::pair<QString, QString>> names;
    // QDir takes an empty path as the current directory, so without this check links from there
    // could be listed as ports.
    if (folder.isEmpty())
        return names;
    // QDir::System is needed because Qt counts device files as system files, and links leading to
    // them would be left out without it.
    const QFileInfoList links = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink())
            continue;
        // A link whose port is gone leads nowhere: it is not offered.
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            names.append({link.absoluteFilePath(), target});
    }
    return names;
}

QList<PortEntry> PortEntries(const QList<PortFacts>& ports,
                             const QList<std::pair<QString, QString>>& stableNames) {
    QList<PortEntry> found;
    for (const PortFacts& p : ports) {
        // A device file is opened and shown by its full path: "ttyUSB0" alone
        // does not tell the user which of several adapters it is.
        if (p.systemLocation.startsWith(QLatin1Char('/')))
            found.append(
                {p.systemLocation, PortRowText(p.systemLocation, p.description, p.serialNumber)});
        else
            found.append({p.portName, PortFriendlyName(p.description, p.portName)});
    }
    const auto stableRow = [](const QString& link, const QString& target) {
        return PortEntry{link, QStringLiteral("%1 → %2").arg(link, target)};
    };
    QList<PortEntry> entries;
    QSet<QString> placed;
    // Sorting is finished before links are added. A sort over both would tear the links away from
    // their ports, since a link's own path has nothing to do with the port's.
    for (const PortEntry& e : SortPorts(std::move(found))) {
        entries.append(e);
        for (const auto& [link, target] : stableNames) {
            // This match works only because device files were entered above by full path, the same
            // form as a resolved link target. Several links to one port all follow it, in the
            // order of stableNames.
            if (target == e.systemName && !placed.contains(link)) {
                entries.append(stableRow(link, target));
                placed.insert(link);
            }
        }
    }
    // With /dev/ttyUSB0 found, link A leading to it and link B leading to /dev/ttyACM9, which was
    // not found, the rows are /dev/ttyUSB0, A, B.
    for (const auto& [link, target] : stableNames) {
        if (!placed.contains(link))
            entries.append(stableRow(link, target));
    }
    return entries;
}

QString StablePortFolder() {
    return stableFolder;
}

void SetStablePortFolderForTest(const QString& folder) {
    stableFolder = folder;
}

QList<PortEntry> EnumeratePorts() {
    QList<PortFacts> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports.append(
            {info.portName(), info.systemLocation(), info.description(), info.serialNumber()});
    return PortEntries(ports, StablePortNames(StablePortFolder()));
}
