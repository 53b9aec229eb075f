#pragma once
// dtuconfig-cli's commands run inside the test's own process (cli::run with
// both streams caught in texts), and the small file helpers those tests share.

#include "Cli.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

struct Run {
    int code = -1;
    QString out;
    QString err;
};

inline Run inProcess(const QStringList& args) {
    Run r;
    r.code = cli::run(args, r.out, r.err);
    return r;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
