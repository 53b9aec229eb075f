#include "zip/ZipRead.h"

#include "sheetlibs/SheetLibs.h"
#include <QFile>

ZipRead::~ZipRead() {
    close();
}

void ZipRead::close() {
    if (Archive) {
        Lib->zip_discard(Archive);
        Archive = nullptr;
    }
}

bool ZipRead::open(const QString& path, QString* error) {
    close();
    Lib = zipLib(error);
    if (!Lib) {
        return false;
    }
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    Archive = Lib->zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!Archive) {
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
    if (!Archive)
        return list;
    const zip_int64_t count = Lib->zip_get_num_entries(Archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = Lib->zip_get_name(Archive, static_cast<zip_uint64_t>(i), 0);
        if (name)
            list << QString::fromUtf8(name);
    }
    return list;
}

bool ZipRead::contains(const QString& name) const {
    return Archive && Lib->zip_name_locate(Archive, name.toUtf8().constData(), 0) >= 0;
}

std::optional<QByteArray> ZipRead::entry(const QString& name, QString* error,
                                         qint64 maxBytes) const {
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!Archive)
        return fail(QStringLiteral("文件未打开"));
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t st;
    Lib->zip_stat_init(&st);
    if (Lib->zip_stat(Archive, utf8.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("缺少 %1").arg(name));
    if (static_cast<qint64>(st.size) > maxBytes)
        return fail(QStringLiteral("%1 过大").arg(name));
    zip_file_t* file = Lib->zip_fopen(Archive, utf8.constData(), 0);
    if (!file)
        return fail(QStringLiteral("无法读取 %1").arg(name));
    QByteArray data;
    data.resize(static_cast<qsizetype>(st.size));
    zip_int64_t got = 0;
    while (got < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t n =
            Lib->zip_fread(file, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
        if (n <= 0)
            break;
        got += n;
    }
    // Reading to the end lets libzip check the entry's CRC.
    char extra = 0;
    const zip_int64_t tail =
        got == static_cast<zip_int64_t>(st.size) ? Lib->zip_fread(file, &extra, 1) : -1;
    Lib->zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.size) || tail != 0)
        return fail(QStringLiteral("%1 已损坏").arg(name));
    return data;
}
