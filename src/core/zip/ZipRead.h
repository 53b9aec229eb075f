#pragma once
// Reads the entries of a zip archive (an .xlsx workbook is one), through libzip
// (loaded on first use).
// Used to read workbooks back: our own after writing them, and sheets made by
// other programs on import.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct zip;
struct ZipLib;

class ZipRead {
public:
    ZipRead() = default;
    ~ZipRead();
    ZipRead(const ZipRead&) = delete;
    ZipRead& operator=(const ZipRead&) = delete;

    // Opens the archive read-only and checks its central directory. On failure
    // returns false and puts a Chinese cause in error.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return archive_ != nullptr; }
    void close();

    // The entry names in archive order.
    QStringList names() const;
    bool contains(const QString& name) const;

    // The whole uncompressed entry, read and checked against its CRC. An entry
    // larger than maxBytes is refused (a damaged or hostile archive cannot make
    // us allocate without bound).
    std::optional<QByteArray> entry(const QString& name, QString* error,
                                    qint64 maxBytes = 64 * 1024 * 1024) const;

private:
    const ZipLib* lib_ = nullptr;
    zip* archive_ = nullptr;
};
