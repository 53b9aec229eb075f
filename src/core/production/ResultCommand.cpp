/*
 * Starts the configured program anew for each line, hands it the line on standard input and
 * reports the end through a callback. Each send has its own QProcess and timer, so several
 * commands may run side by side. Start failure, exit and time limit all lead to one shared
 * function that reports the first of them and disposes of the process. The signals need a running
 * event loop.
 */
#include "production/ResultCommand.h"

#include <QProcess>
#include <QTimer>

namespace production {

ResultCommand::ResultCommand(const QString& command, QObject* parent) : QObject(parent) {
    QStringList words = QProcess::splitCommand(command);
    if (!words.isEmpty()) {
        program_ = words.takeFirst();
        arguments_ = words;
    }
}

ResultCommand::~ResultCommand() {
    // Commands still running go with the station: ended, not left behind.
    for (QProcess* p : findChildren<QProcess*>()) {
        // Disconnected first, so that the kill does not call `done` of an owner that may itself be
        // going away.
        p->disconnect();
        p->kill();
        p->waitForFinished(1000);
    }
}

void ResultCommand::send(const QByteArray& line, std::function<void(const QString&)> done) {
    auto* p = new QProcess(this);
    auto* limit = new QTimer(p);
    limit->setSingleShot(true);
    // Told once, however the command ends.
    auto told = std::make_shared<bool>(false);
    const auto tell = [p, told, done](const QString& why) {
        if (*told) {
            return;
        }
        *told = true;
        done(why);
        // Deleted later because this may be running inside a signal of the process itself.
        p->deleteLater();
    };
    connect(limit, &QTimer::timeout, p, [p, tell] {
        p->kill();
        tell(QStringLiteral("超过 %1 秒未结束，已中止").arg(LimitMs / 1000));
    });
    connect(p, &QProcess::errorOccurred, p, [this, p, tell](QProcess::ProcessError e) {
        // A failed start brings no finished signal and must be told here; a crash is told by the
        // handler of finished.
        if (e == QProcess::FailedToStart) {
            tell(QStringLiteral("无法启动“%1”：%2").arg(program_, p->errorString()));
        }
    });
    connect(p, &QProcess::finished, p, [p, tell](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit) {
            tell(QStringLiteral("命令异常结束"));
        } else if (code != 0) {
            const QString err = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
            tell(err.isEmpty()
                     ? QStringLiteral("命令的退出码为 %1").arg(code)
                     : QStringLiteral("命令的退出码为 %1：%2").arg(code).arg(err.right(200)));
        } else {
            tell(QString());
        }
    });
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // Discarded, so that a talkative command does not fill memory with output that is not read.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(program_, arguments_);
    // QProcess queues the bytes until the program runs and closes the channel after they are
    // written, so the program gets the whole line and then the end of input.
    p->write(line + '\n');
    p->closeWriteChannel();
    limit->start(LimitMs);
}

} // namespace production
