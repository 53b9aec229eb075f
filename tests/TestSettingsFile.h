#pragma once
// The settings file the programs read, as a test sees it: under the private
// standard locations of QStandardPaths test mode, never the user's own. In a
// namespace of its own, apart from the program's settingsFilePath().

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

namespace testsettings {

inline QString settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/DTUConfig/dtuconfig.conf");
}

// Replaces the settings file with `text`, as a user editing it by hand would.
inline void writeSettingsFile(const QByteArray& text) {
    const QString path = settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(text), qint64(text.size()));
}

} // namespace testsettings
