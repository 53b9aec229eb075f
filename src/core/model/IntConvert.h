#pragma once
// The runtime's integer conversion (StrToInt) that the variable dialogs use for
// the address and station address texts. It is strict on purpose: the user sees
// a refusal rather than a number guessed from a half-typed text.
//
//   - leading blanks (spaces) are skipped;
//   - an optional sign '+' or '-';
//   - hexadecimal after '$', 'x', 'X', '0x' or '0X', decimal otherwise;
//   - anything else is refused: an empty text, a sign or prefix without digits,
//     blanks after the sign, trailing blanks, any other character;
//   - values beyond 32 bits are refused: decimal outside -2147483648..2147483647,
//     hexadecimal beyond 8 digits' worth (FFFFFFFF). A hexadecimal value from
//     80000000 to FFFFFFFF is the 32-bit pattern read as signed, as the runtime
//     does ($FFFFFFFF is -1).

#include <QString>
#include <QtGlobal>
#include <optional>

namespace intconv {

// The number, or nullopt when the text is refused.
std::optional<qint32> StrToInt(const QString& text);

// The runtime's message for a refused text: "'<text>' is not a valid integer value".
QString notAnIntegerMessage(const QString& text);

} // namespace intconv
