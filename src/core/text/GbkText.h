#pragma once
// Every text the unit or a project file sees is GBK (code page 936). These helpers
// are the one place where QString meets those bytes.

#include <QByteArray>
#include <QString>

namespace gbk {

// Encodes to GBK. Sets *ok to false when a character has no GBK form; the
// returned bytes are then not to be stored.
QByteArray encode(const QString& text, bool* ok = nullptr);
QString decode(const QByteArray& bytes);

// True when every character of the text has a GBK form.
bool canEncode(const QString& text);

// Byte length of the text in GBK, or -1 when it cannot be encoded.
int byteLength(const QString& text);

// Fixed-size fields. A field holds the text's bytes and one terminating zero;
// whatever stood behind the terminator stays as it was.
// Writes at most size - 1 bytes, never splitting a two-byte character.
void writeField(char* field, int size, const QByteArray& bytes);
void writeField(QByteArray& block, int offset, int size, const QByteArray& bytes);
// Reads up to the first zero byte, never past the end of the field.
QByteArray readField(const char* field, int size);
QByteArray readField(const QByteArray& block, int offset, int size);

// Cuts bytes to at most maxBytes without splitting a GBK double-byte character.
QByteArray clip(const QByteArray& bytes, int maxBytes);

} // namespace gbk
