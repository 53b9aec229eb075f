// The platform file operations on Linux and other POSIX systems.
#ifndef _WIN32

#include "files/PlatformFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platformfiles {
namespace {

// Reads errno as it stands, so callers take the text right after the failing call, before a close
// or unlink can overwrite it.
QString reason() {
    return QString::fromLocal8Bit(strerror(errno));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// A single write may take fewer bytes than offered, so the loop goes on from where it stopped: of
// 10 bytes with 4 taken, the next call offers 6 from offset 4. A return of 0 counts as failure, or
// the loop could spin forever.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// The id written into a side file, read back; empty for a file made by an
// older version of the program (it holds nothing).
QString readId(int fd) {
    // Reads at most 63 bytes, which holds the 36 characters of a UUID without braces.
    char buffer[64] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? QString::fromLatin1(buffer, int(n)).trimmed() : QString();
}

} // namespace

QString createPrivateUnique(const QString& stem, QString* why) {
    // mkstemp fills in the X's in this buffer, so afterwards it holds the name of the file made.
    // The file stays on disk, empty, and the caller has to move or remove it.
    QByteArray pattern = native(stem + QStringLiteral("-XXXXXX"));
    const int fd = ::mkstemp(pattern.data()); // mode 0600
    if (fd < 0) {
        *why = reason();
        return {};
    }
    ::close(fd);
    return QFile::decodeName(pattern);
}

bool makePrivate(const QString& path, QString* why) {
    if (::chmod(native(path).constData(), 0600) != 0) {
        *why = reason();
        return false;
    }
    return true;
}

bool canReadWrite(const QString& path, QString* why) {
    if (::access(native(path).constData(), R_OK | W_OK) != 0) {
        *why = reason();
        return false;
    }
    return true;
}

bool canCreateIn(const QString& folder, QString* why) {
    // Making an entry in a folder takes both write and search permission on it.
    if (::access(native(folder).constData(), W_OK | X_OK) != 0) {
        *why = reason();
        return false;
    }
    return true;
}

bool moveNoReplace(const QString& from, const QString& to, bool* existed, QString* why) {
    *existed = false;
    const QByteArray f = native(from);
    const QByteArray t = native(to);
    int rc = ::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // A file system without that rename: a hard link never replaces either.
        rc = ::link(f.constData(), t.constData());
        // Between link and unlink both names lead to the same file, so a crash here leaves an
        // extra name but loses no data.
        if (rc == 0) {
            ::unlink(f.constData());
        }
    }
    if (rc != 0) {
        *existed = errno == EEXIST;
        *why = reason();
        return false;
    }
    return true;
}

bool appendLineSynced(const QString& path, const QByteArray& line, QString* why) {
    // Opened for reading too, because the last byte is looked at below; O_APPEND sends each write
    // to the end of the file.
    const int fd = ::open(native(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = reason();
        return false;
    }
    QByteArray bytes = line;
    struct stat st {};
    // Starts as a newline, so an empty file or a failed read adds no separator.
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        bytes.prepend('\n'); // the line before was cut off
    }
    if (!bytes.endsWith('\n')) {
        bytes += '\n';
    }
    // A failure can leave part of the line behind; the next append then finds no newline at the
    // end and starts a fresh line.
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        *why = reason();
    }
    ::close(fd);
    return ok;
}

// Writes a full copy beside the target and renames it over, so a reader sees either the old
// content or the new. The scratch name is fixed, so callers must keep two replacements of one path
// from running together.
bool replaceSynced(const QString& path, const QByteArray& bytes, QString* why) {
    const QString scratch = path + QStringLiteral(".new");
    const int fd =
        ::open(native(scratch).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = reason();
        return false;
    }
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        *why = reason();
    }
    ::close(fd);
    if (!ok || ::rename(native(scratch).constData(), native(path).constData()) != 0) {
        // After a failed write the reason is already set, and close may have changed errno since.
        if (ok) {
            *why = reason();
        }
        ::unlink(native(scratch).constData());
        return false;
    }
    return true;
}

FileLock::FileLock(const QString& path, QString* why) {
    handle_ = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits until any other holder lets go. The lock belongs to this open, so a second FileLock on
    // the same path blocks even within one process.
    if (handle_ >= 0 && ::flock(handle_, LOCK_EX) == 0) {
        return;
    }
    *why = reason();
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

FileLock::~FileLock() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

ByteLocks::~ByteLocks() {
    close();
}

void ByteLocks::close() {
    // Closing the descriptor also drops the byte locks taken through it.
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
    id_.clear();
}

// Opens the file, or makes it with a fresh id and goes round again to open it. The retries also
// cover a file that vanishes between link and open.
bool ByteLocks::open(const QString& path, QString* why) {
    close();
    const QByteArray target = native(path);
    for (int tries = 0; tries < 3; ++tries) {
        handle_ = ::open(target.constData(), O_RDWR | O_CLOEXEC);
        if (handle_ >= 0) {
            id_ = readId(handle_);
            return true;
        }
        if (errno != ENOENT) {
            break;
        }
        // Made whole beside it and linked into place, so nobody ever opens it
        // before its id is in.
        QString ignored;
        const QString made = createPrivateUnique(path, &ignored);
        if (made.isEmpty()) {
            break;
        }
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const int fd = ::open(native(made).constData(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && writeAll(fd, id) && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        const bool linked = written && ::link(native(made).constData(), target.constData()) == 0;
        // Kept because the unlink below may change errno.
        const int linkError = errno;
        ::unlink(native(made).constData());
        // EEXIST means another process linked its file first; the next try opens that one and
        // takes its id.
        if (!linked && (!written || linkError != EEXIST)) {
            errno = written ? linkError : EIO;
            break;
        }
    }
    *why = reason();
    return false;
}

// Returns at once instead of waiting. The lock belongs to the open file, so asking again for a
// byte this object already holds succeeds, and any error also reads as false.
bool ByteLocks::tryLock(qint64 byte) {
    if (handle_ < 0) {
        return false;
    }
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(byte);
    l.l_len = 1;
    return ::fcntl(handle_, F_OFD_SETLK, &l) == 0;
}

void ByteLocks::unlock(qint64 byte) {
    if (handle_ < 0) {
        return;
    }
    struct flock l {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(byte);
    l.l_len = 1;
    ::fcntl(handle_, F_OFD_SETLK, &l);
}

// Ends traffic both ways but leaves the descriptor open; its owner still has to close it.
void cutSocket(qintptr socket) {
    ::shutdown(int(socket), SHUT_RDWR);
}

// No value means the file could not be opened; an empty text means it opened but gave no id.
std::optional<QString> ByteLocks::idAt(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const QString id = readId(fd);
    ::close(fd);
    return id;
}

} // namespace platformfiles

#endif
