/*
 * Replaces a file as a whole or not at all, and words the messages for a failed export. saveWhole
 * first has targetProblem check the target, then writes through a QSaveFile, which leaves the old
 * file alone until commit.
 */
#include "project/TableSave.h"

#include "files/FileErrors.h"

#include <QDir>
#include <QSaveFile>
#include <cerrno>

namespace tablesave {

QString exportError(const QString& fileName, const QString& cause) {
    return QStringLiteral("无法导出变量表：\n%1\n\n原因：%2")
        .arg(QDir::toNativeSeparators(fileName), cause);
}

QString targetProblem(const QString& fileName) {
    const QString why = fileerrors::notRegularFile(fileName);
    if (why.isEmpty()) {
        return {};
    }
    return exportError(fileName, why + QStringLiteral("。没有写入任何内容。"));
}

QString saveWhole(const QString& fileName, const QByteArray& bytes) {
    if (const QString problem = targetProblem(fileName); !problem.isEmpty()) {
        return problem;
    }
    QSaveFile out(fileName);
    // Unbuffered, so a short write (disk full, size limit) is seen here and
    // not lost inside a flush that still lets the cut file be committed.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return exportError(fileName, fileerrors::causeOf(out, errno) + QStringLiteral("。"));
    }
    // A write may take only part: of 10 bytes with 6 taken, the next pass offers the 4 from offset
    // 6. Empty input skips the loop and commits an empty file.
    qint64 done = 0;
    while (done < bytes.size()) {
        // Cleared before each call, so that causeOf is not handed a code left by an earlier one.
        errno = 0;
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure too; otherwise the loop would never end.
        if (n <= 0) {
            const QString why = fileerrors::causeOf(out, errno);
            out.cancelWriting();
            return exportError(fileName,
                               QStringLiteral("写入文件时出错：%1。原有的文件没有改变。").arg(why));
        }
        done += n;
    }
    errno = 0;
    if (!out.commit()) {
        return exportError(fileName,
                           QStringLiteral("无法把新文件放到原位置：%1。原有的文件没有改变。")
                               .arg(fileerrors::causeOf(out, errno)));
    }
    return {};
}

} // namespace tablesave
