/*
 * Lists the machine's serial ports under names that survive a replug. StablePorts asks
 * StablePortName about each port Qt reports; that searches the link directories under devDir
 * through linkTo and falls back to the tty. Nothing is cached, so each call reads the links as
 * they are then.
 */
#include "production/StablePorts.h"

#include "device/PortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace production {

namespace {

// The link in `dir` that points at `tty`, or an empty text.
QString linkTo(const QString& dir, const QString& tty) {
    const QString target = QFileInfo(tty).canonicalFilePath();
    // A dangling link also resolves to an empty path and would match an empty target.
    if (target.isEmpty()) {
        return QString();
    }
    const QDir d(dir);
    // Sorted, so that the same machine always gives the same name.
    for (const QFileInfo& link : d.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (link.isSymLink() && link.canonicalFilePath() == target) {
            return link.absoluteFilePath();
        }
    }
    return QString();
}

} // namespace

QString StablePortName(const QString& tty, const QString& devDir) {
    // The socket's link is tried first, so the name stays when another adapter is put in that
    // socket.
    for (const char* kind : {"serial/by-path", "serial/by-id"}) {
        const QString link = linkTo(devDir + QLatin1Char('/') + QLatin1String(kind), tty);
        if (!link.isEmpty()) {
            return link;
        }
    }
    return tty;
}

QList<StablePort> StablePorts(const QString& devDir) {
    QList<StablePort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        StablePort p;
        p.tty = info.systemLocation();
        p.name = StablePortName(p.tty, devDir);
        p.description = info.description();
        if (p.description.isEmpty()) {
            p.description = info.manufacturer();
        }
        ports << p;
    }
    // Ordered by tty, not by the stable name.
    std::sort(ports.begin(), ports.end(),
              [](const StablePort& a, const StablePort& b) { return PortNameLess(a.tty, b.tty); });
    return ports;
}

} // namespace production
