/*
 * Turns errno values, QFileDevice error kinds and file types into short Chinese phrases that
 * callers can set into their own messages. The device overload of causeOf hands a saved errno to
 * the plain one and falls back on the device's error kind without one. notRegularFile looks at the
 * path's type without opening it. The signal setting holds for the whole process and has to
 * precede the first oversized write, or EFBIG never gets as far as causeOf.
 */
#include "files/FileErrors.h"

#include <QFile>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#endif

namespace fileerrors {

void ignoreFileSizeSignal() {
#ifdef Q_OS_UNIX
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

QString causeOf(int error) {
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件太大，超出了系统允许的文件大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("所在的文件系统是只读的");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一部分不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EIO:
        return QStringLiteral("读写设备时出错（输入/输出错误）");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同时打开的文件太多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
    case EXDEV:
        return QStringLiteral("不能跨文件系统移动文件");
    case ELOOP:
        return QStringLiteral("符号链接太多层或成环");
    default:
        // An errno without a case keeps its number for diagnosis; zero or less means none was
        // recorded.
        return error > 0 ? QStringLiteral("系统错误（错误号 %1）").arg(error)
                         : QStringLiteral("原因不明");
    }
}

QString causeOf(const QFileDevice& device, int savedErrno) {
    // Errno is the finer source: ENOSPC names a full disk, where WriteError can only suspect one.
    // Callers clear errno before the operation, since a stale value would win here too.
    if (savedErrno > 0) {
        return causeOf(savedErrno);
    }
    switch (device.error()) {
    case QFileDevice::ReadError:
        return QStringLiteral("读取时出错");
    case QFileDevice::WriteError:
        return QStringLiteral("写入时出错，磁盘可能已满");
    case QFileDevice::OpenError:
        return QStringLiteral("无法打开");
    case QFileDevice::PermissionsError:
        return QStringLiteral("没有权限");
    case QFileDevice::ResizeError:
        return QStringLiteral("无法改变文件大小");
    case QFileDevice::RenameError:
        return QStringLiteral("无法把新文件放到原位置");
    case QFileDevice::RemoveError:
        return QStringLiteral("无法删除旧文件");
    case QFileDevice::CopyError:
        return QStringLiteral("无法复制文件");
    case QFileDevice::PositionError:
        return QStringLiteral("无法定位到文件中的位置");
    case QFileDevice::TimeOutError:
        return QStringLiteral("超时");
    default:
        return QStringLiteral("原因不明");
    }
}

QString notRegularFile(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    // stat follows links, so a link to a device counts as the device. A dangling link, like any
    // other stat failure, gives an empty result.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    if (S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return QStringLiteral("已有同名的文件夹");
    }
    if (S_ISFIFO(st.st_mode)) {
        return QStringLiteral("这是一个管道（FIFO），不是普通文件，不能用作输出文件");
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return QStringLiteral("这是一个设备，不是普通文件，不能用作输出文件");
    }
    if (S_ISSOCK(st.st_mode)) {
        return QStringLiteral("这是一个套接字，不是普通文件，不能用作输出文件");
    }
    return QStringLiteral("这不是普通文件，不能用作输出文件");
#else
    Q_UNUSED(path);
    return {};
#endif
}

} // namespace fileerrors
