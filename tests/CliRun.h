#pragma once
// dtuconfig-cli run as a user runs it: the program named by DTUCONFIG_CLI started
// with arguments, its exit status and what it wrote to standard output and error.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Run {
    int code = -1; // -1 when the program crashed or did not finish
    QString out;
    QString err;
};

// Waits at most `timeoutMs`; a program still running then is killed and the run
// reads "timed out" on its standard error. `env`, when given, replaces the
// environment the program inherits.
inline Run cli(const QStringList& args, int timeoutMs = 60000,
               const QProcessEnvironment& env = QProcessEnvironment()) {
    QProcess p;
    if (!env.isEmpty()) {
        p.setProcessEnvironment(env);
    }
    p.start(qEnvironmentVariable("DTUCONFIG_CLI"), args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
