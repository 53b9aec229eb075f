#include "model/IntConvert.h"

namespace intconv {

namespace {

int digitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (hex && c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (hex && c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<qint32> StrToInt(const QString& text) {
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && text[i] == u' ') {
        ++i;
    }

    bool negative = false;
    if (i < len && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < len && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < len && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i >= len) {
        return std::nullopt; // nothing, or only a sign or prefix
    }

    // The magnitude is accumulated in 64 bits and checked after every digit, so
    // however long the text no intermediate value can overflow.
    const qint64 limit = hex ? qint64(0xFFFFFFFF) : (negative ? qint64(1) << 31 : 0x7FFFFFFF);
    const int base = hex ? 16 : 10;
    qint64 magnitude = 0;
    for (; i < len; ++i) {
        const int d = digitValue(text[i].unicode(), hex);
        if (d < 0) {
            return std::nullopt; // any other character, trailing blanks included
        }
        magnitude = magnitude * base + d;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }

    // Hexadecimal is a 32-bit pattern; the sign then negates that pattern.
    const auto pattern = static_cast<quint32>(magnitude);
    const quint32 result = negative ? quint32(0) - pattern : pattern;
    return static_cast<qint32>(result);
}

QString notAnIntegerMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace intconv
