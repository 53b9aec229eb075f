#include "text/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace gbk {

namespace {

// GBK keeps the ASCII range as it is, one byte per character. Plain ASCII text
// (addresses, ports, most names) needs no converter: opening the GBK converter
// loads the toolkit's conversion tables, which a start-up with ASCII texts only
// never has to do.
bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A surrogate without its partner is half a character. The converter keeps a
// high surrogate at the very end as pending state and reports no error, so the
// half would be dropped without a word; a lone one anywhere is refused here.
bool hasLoneSurrogate(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            return true;
        }
        if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray encode(const QString& text, bool* ok) {
    if (isAscii(text)) {
        if (ok) {
            *ok = true;
        }
        return text.toLatin1();
    }
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    if (ok) {
        *ok = encoder.isValid() && !encoder.hasError() && !hasLoneSurrogate(text);
    }
    return bytes;
}

QString decode(const QByteArray& bytes) {
    if (isAscii(bytes)) {
        return QString::fromLatin1(bytes);
    }
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

bool canEncode(const QString& text) {
    bool ok = false;
    encode(text, &ok);
    return ok;
}

int byteLength(const QString& text) {
    bool ok = false;
    const QByteArray bytes = encode(text, &ok);
    return ok ? static_cast<int>(bytes.size()) : -1;
}

QByteArray clip(const QByteArray& bytes, int maxBytes) {
    if (maxBytes <= 0) {
        return {};
    }
    if (bytes.size() <= maxBytes) {
        return bytes;
    }
    // Walk the characters so that a lead byte is never left without its trail.
    int i = 0;
    while (i < maxBytes) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const int len = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
        if (i + len > maxBytes) {
            break;
        }
        i += len;
    }
    return bytes.left(i);
}

void writeField(char* field, int size, const QByteArray& bytes) {
    if (size <= 0) {
        return;
    }
    const QByteArray text = clip(bytes, size - 1);
    std::memcpy(field, text.constData(), static_cast<size_t>(text.size()));
    field[text.size()] = '\0';
}

void writeField(QByteArray& block, int offset, int size, const QByteArray& bytes) {
    Q_ASSERT(offset >= 0 && offset + size <= block.size());
    writeField(block.data() + offset, size, bytes);
}

QByteArray readField(const char* field, int size) {
    const char* end = static_cast<const char*>(std::memchr(field, 0, static_cast<size_t>(size)));
    return QByteArray(field, end ? static_cast<int>(end - field) : size);
}

QByteArray readField(const QByteArray& block, int offset, int size) {
    if (offset < 0 || offset >= block.size()) {
        return {};
    }
    return readField(block.constData() + offset, std::min(size, int(block.size()) - offset));
}

} // namespace gbk
