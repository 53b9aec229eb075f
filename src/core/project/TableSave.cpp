#include "project/TableSave.h"

#include <QDir>
#include <QSaveFile>

namespace tablesave {

QString exportError(const QString& fileName, const QString& cause) {
    return QStringLiteral("无法导出变量表：\n%1\n\n原因：%2")
        .arg(QDir::toNativeSeparators(fileName), cause);
}

QString saveWhole(const QString& fileName, const QByteArray& bytes) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        return exportError(fileName, out.errorString());
    }
    if (out.write(bytes) != bytes.size()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return exportError(fileName,
                           QStringLiteral("写入文件时出错（%1），磁盘可能已满。").arg(why));
    }
    if (!out.commit()) {
        return exportError(fileName,
                           QStringLiteral("无法把新文件放到原位置（%1）。").arg(out.errorString()));
    }
    return {};
}

} // namespace tablesave
