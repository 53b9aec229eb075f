#include "device/PortList.h"

#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

namespace {

// The number of a "COM<n>" name as its digits without leading zeros, so numbers
// of any length compare correctly; empty when the name is not of that form.
QString comNumber(const QString& name) {
    if (name.size() < 4 || !name.startsWith(QLatin1String("COM")))
        return {};
    const QStringView digits = QStringView(name).mid(3);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    if (first == digits.size())
        return {}; // COM0 is not a positive number
    return digits.mid(first).toString();
}

} // namespace

QString PortFriendlyName(const QString& description, const QString& systemName) {
    const QString d = description.trimmed();
    if (d.isEmpty())
        return systemName;
    return QStringLiteral("%1 (%2)").arg(d, systemName);
}

bool PortNameLess(const QString& a, const QString& b) {
    const QString na = comNumber(a);
    const QString nb = comNumber(b);
    if (!na.isEmpty() && !nb.isEmpty()) {
        if (na.size() != nb.size())
            return na.size() < nb.size();
        if (na != nb)
            return na < nb;
        return a < b; // COM7 and COM007: any fixed order will do
    }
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

QList<PortEntry> EnumeratePorts() {
    QList<PortEntry> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports.append({info.portName(), PortFriendlyName(info.description(), info.portName())});
    return SortPorts(std::move(ports));
}
