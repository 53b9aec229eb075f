#pragma once
// Starts the simulated unit (path from the DTUSIM environment variable) on a
// pseudo-terminal for a test, with a record file in a temporary folder.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

struct DtuSim {
    // Returns an empty text when the unit is up, else why not.
    QString start(QStringList args = {}) {
        const QString program = qEnvironmentVariable("DTUSIM");
        if (program.isEmpty())
            return QStringLiteral("DTUSIM is not set");
        recordPath = dir.filePath(QStringLiteral("record.json"));
        args << QStringLiteral("--record") << recordPath;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForStarted(5000))
            return QStringLiteral("dtusim did not start: ") + process.errorString();
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(5000))
                return QStringLiteral("dtusim printed no path");
        }
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("bad path: ") + path;
    }

    QJsonObject record() const {
        QFile f(recordPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Stops the unit the way a user does (SIGTERM); true when it exited cleanly.
    bool stop() {
        if (process.state() == QProcess::NotRunning)
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        process.terminate();
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    ~DtuSim() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    QTemporaryDir dir;
    QProcess process;
    QString path;
    QString recordPath;
};
