#pragma once
// Names of serial ports that stay with the socket: the links under
// /dev/serial/by-path (the USB socket the adapter sits in) and /dev/serial/by-id
// (the adapter's make and serial number) point at the tty the kernel gave it
// this time. A slot bound to such a name finds its adapter again after a
// replug, when "ttyUSB3" may have become "ttyUSB4".

#include <QList>
#include <QString>

namespace production {

struct StablePort {
    QString name;        // the stable name, or the tty where the system has none
    QString tty;         // what it points at now ("/dev/ttyUSB0")
    QString description; // the adapter's description, as the port list shows it
};

// The stable name of `tty` under `devDir` ("/dev" on a real system): its
// by-path link, else its by-id link, else `tty` itself.
QString StablePortName(const QString& tty, const QString& devDir = QStringLiteral("/dev"));

// The machine's serial ports under their stable names, with the adapters'
// descriptions, in the port list's order.
QList<StablePort> StablePorts(const QString& devDir = QStringLiteral("/dev"));

} // namespace production
