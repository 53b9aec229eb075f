// Feeds arbitrary bytes as an archive to the zip layer under the .xlsx reader.
// Every entry either reads whole or is refused with a reason; the entries that
// read are packed into a new archive and read back as the same bytes.

#include "FuzzSupport.h"
#include "zip/ZipRead.h"

#include <QMap>
#include <zip.h>

namespace {

// As much as any part of a variable table's workbook needs, and small enough
// to keep the fuzzer fast; the bound itself is part of what is checked.
constexpr qint64 MaxEntry = 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeScratch(QStringLiteral("in.zip"), fuzz::bytesOf(data, size));
    ZipRead zip;
    QString why;
    if (!zip.open(path, &why)) {
        FUZZ_CHECK(!why.isEmpty());
        FUZZ_CHECK(!zip.isOpen());
        FUZZ_CHECK(zip.names().isEmpty());
        return 0;
    }
    QMap<QString, QByteArray> entries;
    for (const QString& name : zip.names()) {
        if (entries.contains(name)) {
            continue;
        }
        QString error;
        const std::optional<QByteArray> bytes = zip.entry(name, &error, MaxEntry);
        if (!bytes) {
            FUZZ_CHECK(!error.isEmpty());
            continue;
        }
        FUZZ_CHECK(bytes->size() <= MaxEntry);
        FUZZ_CHECK(zip.contains(name));
        entries.insert(name, *bytes);
    }
    zip.close();
    if (entries.isEmpty()) {
        return 0;
    }

    const QString again = fuzz::scratch().filePath(QStringLiteral("again.zip"));
    int code = 0;
    zip_t* out = zip_open(QFile::encodeName(again).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    FUZZ_CHECK(out);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        zip_source_t* src =
            zip_source_buffer(out, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        FUZZ_CHECK(src);
        const QByteArray name = it.key().toUtf8();
        const zip_int64_t index = zip_file_add(out, name.constData(), src, ZIP_FL_ENC_UTF_8);
        FUZZ_CHECK(index >= 0);
        zip_set_file_compression(out, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    FUZZ_CHECK(zip_close(out) == 0);

    ZipRead back;
    FUZZ_CHECK(back.open(again, &why));
    QStringList names = back.names();
    names.sort();
    FUZZ_CHECK(names == entries.keys());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QString error;
        const std::optional<QByteArray> bytes = back.entry(it.key(), &error, MaxEntry);
        FUZZ_CHECK(bytes && *bytes == it.value());
    }
    return 0;
}
