#include "ui/widgets/GbkLineEdit.h"

#include "text/GbkText.h"

GbkValidator::GbkValidator(int maxBytes, bool lettersAndDigitsOnly, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes), alnumOnly_(lettersAndDigitsOnly) {}

static bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

QValidator::State GbkValidator::validate(QString& input, int& pos) const {
    if (alnumOnly_) {
        // Filter, as the key filter does for typed characters: whatever is not a
        // letter or digit is dropped, pasted text included.
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (isAsciiAlnum(input[i])) {
                kept.append(input[i]);
            } else if (i < pos) {
                --newPos;
            }
        }
        input = kept;
        pos = std::max(0, newPos);
    }
    const int len = gbk::byteLength(input);
    if (len < 0) {
        return Invalid;
    }
    if (maxBytes_ >= 0 && len > maxBytes_) {
        return Invalid;
    }
    return Acceptable;
}

GbkLineEdit::GbkLineEdit(int maxBytes, bool lettersAndDigitsOnly, QWidget* parent)
    : QLineEdit(parent), maxBytes_(maxBytes) {
    setValidator(new GbkValidator(maxBytes, lettersAndDigitsOnly, this));
}
