/*
 * Holds at most one open libzip archive and copies whole entries out of it into memory. open
 * fetches the function table before it sets archive_, so a non-null archive_ means lib_ can be
 * used; the other methods test archive_ first. Failures in open and entry are reported through the
 * return value, with the cause written only if the caller passed an error pointer.
 */
#include "zip/ZipRead.h"

#include "sheetlibs/SheetLibs.h"
#include <QFile>

ZipRead::~ZipRead() {
    close();
}

void ZipRead::close() {
    if (archive_) {
        // Discarding frees the archive without writing anything back. Clearing the pointer
        // afterwards lets the destructor follow an explicit close.
        lib_->zip_discard(archive_);
        archive_ = nullptr;
    }
}

bool ZipRead::open(const QString& path, QString* error) {
    // Releases an earlier archive before its pointer is overwritten; a failed open therefore
    // leaves the object closed.
    close();
    lib_ = zipLib(error);
    if (!lib_) {
        return false;
    }
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    archive_ = lib_->zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive_) {
        if (error) {
            switch (code) {
            case ZIP_ER_NOENT:
                *error = QStringLiteral("文件不存在");
                break;
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
                *error = QStringLiteral("无法读取文件");
                break;
            case ZIP_ER_NOZIP:
                *error = QStringLiteral("不是有效的 xlsx（zip）文件");
                break;
            default:
                *error = QStringLiteral("文件已损坏（zip 结构有误）");
                break;
            }
        }
        return false;
    }
    return true;
}

QStringList ZipRead::names() const {
    QStringList list;
    if (!archive_)
        return list;
    const zip_int64_t count = lib_->zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = lib_->zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (name)
            list << QString::fromUtf8(name);
    }
    return list;
}

bool ZipRead::contains(const QString& name) const {
    // The result is an index, and 0 is the first entry, so only negative values mean absent.
    return archive_ && lib_->zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
}

std::optional<QByteArray> ZipRead::entry(const QString& name, QString* error,
                                         qint64 maxBytes) const {
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!archive_)
        return fail(QStringLiteral("文件未打开"));
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t st;
    lib_->zip_stat_init(&st);
    if (lib_->zip_stat(archive_, utf8.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("缺少 %1").arg(name));
    if (static_cast<qint64>(st.size) > maxBytes)
        return fail(QStringLiteral("%1 过大").arg(name));
    zip_file_t* file = lib_->zip_fopen(archive_, utf8.constData(), 0);
    if (!file)
        return fail(QStringLiteral("无法读取 %1").arg(name));
    QByteArray data;
    data.resize(static_cast<qsizetype>(st.size));
    zip_int64_t got = 0;
    // A read may return less than asked: if 60 of 100 bytes arrive, the next call asks for 40 at
    // offset 60. An empty entry skips the loop.
    while (got < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t n =
            lib_->zip_fread(file, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
        if (n <= 0)
            break;
        got += n;
    }
    // Reading to the end lets libzip check the entry's CRC.
    char extra = 0;
    // A tail of 0 means the data ended exactly at the stated size; 1 means there was more, and a
    // negative value is an error or a short read above.
    const zip_int64_t tail =
        got == static_cast<zip_int64_t>(st.size) ? lib_->zip_fread(file, &extra, 1) : -1;
    lib_->zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.size) || tail != 0)
        return fail(QStringLiteral("%1 已损坏").arg(name));
    return data;
}
