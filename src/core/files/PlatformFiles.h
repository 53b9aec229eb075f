#pragma once
// The few file operations Qt has no word for, behind one interface: a file
// that is its owner's alone from its first byte, a move that never replaces,
// whole-file and advisory byte locks that the system drops with the process,
// and appends that reach the disk. Each platform has its own implementation
// file; nothing else in the program calls the system for these.

#include <QByteArray>
#include <QString>
#include <optional>

namespace platformfiles {

// Makes a new, empty file beside `stem` ("STEM-XXXXXX"), readable and writable
// by its owner only. The path, or empty with the reason.
QString createPrivateUnique(const QString& stem, QString* why);

// Makes `path` its owner's alone (read and write). False with the reason.
bool makePrivate(const QString& path, QString* why);

// Whether this process may read and write `path` (a file) or create files in
// it (a folder). False with the system's reason.
bool canReadWrite(const QString& path, QString* why);
bool canCreateIn(const QString& folder, QString* why);

// Moves `from` to `to` unless `to` exists. `existed` tells that case from a failure.
bool moveNoReplace(const QString& from, const QString& to, bool* existed, QString* why);

// Appends `line` to `path` (created its owner's alone) and waits until it is
// on the disk. A file whose last line was cut off is first ended, so `line`
// always starts a line of its own.
bool appendLineSynced(const QString& path, const QByteArray& line, QString* why);

// Replaces `path` whole by `bytes` (the new file its owner's alone from its
// first byte, on the disk before it takes the old one's place).
bool replaceSynced(const QString& path, const QByteArray& bytes, QString* why);

// An exclusive lock on a whole file (created when missing), held while the
// object lives.
class FileLock {
public:
    FileLock(const QString& path, QString* why);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return handle_ >= 0; }

private:
    int handle_ = -1;
};

// Advisory locks on single bytes of a side file, held by this object (not by
// the process: closing another descriptor of the file keeps them) and dropped
// by the system when the process ends, however it ends. The file carries an
// id of its own, written when it is made, so that a file removed and made
// again is never taken for the one whose locks it no longer has.
class ByteLocks {
public:
    ByteLocks() = default;
    ~ByteLocks();
    ByteLocks(const ByteLocks&) = delete;
    ByteLocks& operator=(const ByteLocks&) = delete;

    // Opens the file at `path`, making it (with a new id) when missing. False
    // with the reason.
    bool open(const QString& path, QString* why);
    void close();
    bool isOpen() const { return handle_ >= 0; }
    // The open file's id.
    QString id() const { return id_; }

    bool tryLock(qint64 byte);
    void unlock(qint64 byte);

    // The id of the file now at `path`, or nullopt when there is none.
    static std::optional<QString> idAt(const QString& path);

private:
    int handle_ = -1;
    QString id_;
};

// Shuts a connected socket both ways, so that whoever waits on it wakes with
// an error.
void cutSocket(qintptr socket);

} // namespace platformfiles
