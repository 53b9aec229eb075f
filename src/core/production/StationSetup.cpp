/*
 * Checks a station's setup and keeps it in the program's settings, one group per station name.
 * LoadSetup and SaveSetup mirror each other key by key, and values that are missing or out of
 * range are mended on loading. SetupProblem is the gate before a setup is used, and returns the
 * first problem as text for the operator. The last station used is stored beside the groups, so it
 * can be read before any setup is loaded.
 */
#include "production/StationSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

namespace production {

namespace {

// QSettings can't be copied; returning it by value works because the object is built directly in
// the caller's variable.
QSettings programSettings() {
    return QSettings(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
}

// A station's group: its name percent-encoded, so that a "/" in a name never
// reaches into another key.
QString groupOf(const QString& station) {
    // The name "A/B" becomes "Production/A%2FB", one group and not two nested ones. The encoded
    // form is plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("Production/") + QString::fromLatin1(QUrl::toPercentEncoding(station));
}

} // namespace

// Empty means usable. The checks read names and the file system but open no port, so a port that
// is unplugged now still passes.
QString SetupProblem(const StationSetup& s) {
    if (s.project.trimmed().isEmpty()) {
        return QStringLiteral("请选择工程文件。");
    }
    if (s.ports.isEmpty()) {
        return QStringLiteral("请至少为一个工位选择端口。");
    }
    if (s.ports.size() > MaxSlots) {
        return QStringLiteral("最多 %1 个工位。").arg(MaxSlots);
    }
    // `seen` and `real` grow together, so an index found in one names the same port in the other.
    QStringList seen;
    QStringList real; // where each port's name leads (a link to its tty)
    for (int i = 0; i < s.ports.size(); ++i) {
        const QString& port = s.ports.at(i);
        if (port.trimmed().isEmpty()) {
            return QStringLiteral("工位 %1 没有端口。").arg(i + 1);
        }
        if (port.contains(QLatin1Char(','))) {
            return QStringLiteral("串口名称“%1”中不能含有逗号！").arg(port);
        }
        if (seen.contains(port)) {
            return QStringLiteral("端口“%1”给了两个工位：一个端口只能接一台设备。").arg(port);
        }
        // Follows links, so a by-id name and /dev/ttyUSB0 leading to the same device are caught
        // although their names differ. The result is empty for a path that doesn't exist; such a
        // port is compared by name alone.
        const QString target = QFileInfo(port).canonicalFilePath();
        if (const qsizetype j = target.isEmpty() ? -1 : real.indexOf(target); j >= 0) {
            return QStringLiteral("端口“%1”和“%2”是同一个串口（%3）：一个端口只能接一台设备。")
                .arg(seen.at(j), port, target);
        }
        seen << port;
        // Added even when empty, to keep the two lists in step. The isEmpty test above keeps two
        // absent ports from matching each other.
        real << target;
    }
    // Sizes count only while labels are on; 10 and 300 themselves are allowed.
    if (s.label.enabled && (s.label.widthMm < 10 || s.label.heightMm < 10 ||
                            s.label.widthMm > 300 || s.label.heightMm > 300)) {
        return QStringLiteral("标签尺寸须在 10–300 毫米之间。");
    }
    return QString();
}

// Resolves relative paths against the current folder, so a saved setup still finds its files when
// the program starts elsewhere. From /work/line, "../p/a" becomes "/work/p/a". An empty path stays
// empty, since an empty ledger means there is none.
void AbsolutePaths(StationSetup& s) {
    if (!s.project.isEmpty()) {
        s.project = QDir::cleanPath(QFileInfo(s.project).absoluteFilePath());
    }
    // A database address stays as it is; a ledger file is a path.
    if (!s.ledger.isEmpty() && !s.ledger.contains(QLatin1String("://"))) {
        s.ledger = QDir::cleanPath(QFileInfo(s.ledger).absoluteFilePath());
    }
}

// A station never saved gives a setup with its name and defaults. Fields passed as their own
// fallback keep the value StationSetup starts with.
StationSetup LoadSetup(const QString& station) {
    StationSetup s;
    s.station = station;
    QSettings q = programSettings();
    q.beginGroup(groupOf(station));
    s.project = q.value(QStringLiteral("Project")).toString();
    s.ledger = q.value(QStringLiteral("Ledger")).toString();
    s.sameIdentity = q.value(QStringLiteral("SameIdentity"), s.sameIdentity).toBool();
    s.enterConfig = q.value(QStringLiteral("EnterConfig"), s.enterConfig).toBool();
    s.reboot = q.value(QStringLiteral("Reboot"), s.reboot).toBool();
    s.fast = q.value(QStringLiteral("Fast"), s.fast).toBool();
    s.autoStart = q.value(QStringLiteral("AutoStart"), s.autoStart).toBool();
    s.freeWarning = q.value(QStringLiteral("FreeWarning"), s.freeWarning).toInt();
    // A stored -1 becomes 0, and a number above MaxLooseRetries is cut to it.
    s.looseRetries =
        qBound(0, q.value(QStringLiteral("LooseRetries"), s.looseRetries).toInt(), MaxLooseRetries);
    s.ports = q.value(QStringLiteral("Ports")).toStringList().mid(0, MaxSlots);
    s.resultCommand = q.value(QStringLiteral("ResultCommand")).toString();
    // Clamped before the cast, so a stored 7 becomes 2. The number is the enum's own value, so
    // reordering ScanMode would change the meaning of saved setups.
    s.scan = ScanMode(qBound(0, q.value(QStringLiteral("Scan"), 0).toInt(), 2));
    s.failureSound = q.value(QStringLiteral("FailureSound"), false).toBool();
    s.lastOperator = q.value(QStringLiteral("LastOperator")).toString();
    s.pinHash = q.value(QStringLiteral("PinHash")).toString();
    s.label.enabled = q.value(QStringLiteral("Label/Enabled"), false).toBool();
    s.label.widthMm = q.value(QStringLiteral("Label/WidthMm"), s.label.widthMm).toDouble();
    s.label.heightMm = q.value(QStringLiteral("Label/HeightMm"), s.label.heightMm).toDouble();
    s.label.qrTemplate = q.value(QStringLiteral("Label/Template"), s.label.qrTemplate).toString();
    s.label.printer = q.value(QStringLiteral("Label/Printer")).toString();
    s.label.pdfFolder = q.value(QStringLiteral("Label/PdfFolder")).toString();
    return s;
}

// Each key must match the one LoadSetup reads; a field added to one and not the other is lost at
// the next start.
void SaveSetup(const StationSetup& s) {
    QSettings q = programSettings();
    q.beginGroup(groupOf(s.station));
    // The group's name is percent-encoded, so the readable name is stored too; RememberedStations
    // lists stations from it.
    q.setValue(QStringLiteral("Name"), s.station);
    q.setValue(QStringLiteral("Project"), s.project);
    q.setValue(QStringLiteral("Ledger"), s.ledger);
    q.setValue(QStringLiteral("SameIdentity"), s.sameIdentity);
    q.setValue(QStringLiteral("EnterConfig"), s.enterConfig);
    q.setValue(QStringLiteral("Reboot"), s.reboot);
    q.setValue(QStringLiteral("Fast"), s.fast);
    q.setValue(QStringLiteral("AutoStart"), s.autoStart);
    q.setValue(QStringLiteral("FreeWarning"), s.freeWarning);
    q.setValue(QStringLiteral("LooseRetries"), s.looseRetries);
    q.setValue(QStringLiteral("Scan"), int(s.scan));
    q.setValue(QStringLiteral("FailureSound"), s.failureSound);
    q.setValue(QStringLiteral("LastOperator"), s.lastOperator);
    q.setValue(QStringLiteral("ResultCommand"), s.resultCommand);
    q.setValue(QStringLiteral("PinHash"), s.pinHash);
    q.setValue(QStringLiteral("Ports"), s.ports);
    q.setValue(QStringLiteral("Label/Enabled"), s.label.enabled);
    q.setValue(QStringLiteral("Label/WidthMm"), s.label.widthMm);
    q.setValue(QStringLiteral("Label/HeightMm"), s.label.heightMm);
    q.setValue(QStringLiteral("Label/Template"), s.label.qrTemplate);
    q.setValue(QStringLiteral("Label/Printer"), s.label.printer);
    q.setValue(QStringLiteral("Label/PdfFolder"), s.label.pdfFolder);
}

QString LastStation() {
    const QString name =
        programSettings().value(QStringLiteral("Production/LastStation")).toString();
    // Before any station has been remembered, the computer's host name serves as the name.
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

void SetLastStation(const QString& station) {
    QSettings q = programSettings();
    q.setValue(QStringLiteral("Production/LastStation"), station);
}

QStringList RememberedStations() {
    QSettings q = programSettings();
    q.beginGroup(QStringLiteral("Production"));
    QStringList names;
    // Only groups are listed, so the LastStation value beside them doesn't turn up as a station.
    for (const QString& g : q.childGroups()) {
        names << q.value(g + QStringLiteral("/Name")).toString();
    }
    // A group without a stored name reads as an empty string and is left out.
    names.removeAll(QString());
    names.sort();
    return names;
}

} // namespace production
