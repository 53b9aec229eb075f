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
        // Filter what is being typed or pasted, as the key filter does: the
        // letters and digits pass, everything else is dropped. Text already in
        // the edit (a name read from a project file) is left as it is.
        const QString& before = previous_;
        qsizetype head = 0;
        while (head < before.size() && head < input.size() && before[head] == input[head]) {
            ++head;
        }
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < input.size() - head &&
               before[before.size() - 1 - tail] == input[input.size() - 1 - tail]) {
            ++tail;
        }
        QString kept = input.left(head);
        int newPos = pos;
        for (qsizetype i = head; i < input.size() - tail; ++i) {
            if (isAsciiAlnum(input[i])) {
                kept.append(input[i]);
            } else if (i < pos) {
                --newPos;
            }
        }
        kept.append(input.right(tail));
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
    auto* validator = new GbkValidator(maxBytes, lettersAndDigitsOnly, this);
    setValidator(validator);
    // The validator needs the text as it was before an edit to tell what is new.
    connect(this, &QLineEdit::textChanged, validator, &GbkValidator::setPrevious);
}
