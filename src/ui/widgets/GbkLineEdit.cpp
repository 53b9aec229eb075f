#include "ui/widgets/GbkLineEdit.h"

#include "text/GbkText.h"

#include <QToolTip>

GbkValidator::GbkValidator(int maxBytes, bool lettersAndDigitsOnly, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes), alnumOnly_(lettersAndDigitsOnly) {}

static bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Characters that have no look of their own in a one-line field (line and
// paragraph breaks included).
static bool isControl(QChar c) {
    const QChar::Category cat = c.category();
    return cat == QChar::Other_Control || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

int GbkValidator::measure(const QString& text) {
    // The encoder puts one substitute byte for a character it cannot encode.
    return static_cast<int>(gbk::encode(text).size());
}

QValidator::State GbkValidator::validate(QString& input, int& pos) const {
    // What the edit added: everything between the common head and the common
    // tail of the text before and after it.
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
    if (alnumOnly_) {
        // Filter what is being typed or pasted, as the key filter does: the
        // letters and digits pass, everything else is dropped. Text already in
        // the edit (a name read from a project file) is left as it is.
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
    // A line feed, a tab or another control character in pasted text would be
    // shown as a blank and stored as itself: it becomes the blank it shows as,
    // so the field holds exactly what it shows.
    bool replaced = false;
    for (qsizetype i = head; i < input.size() - tail; ++i) {
        if (isControl(input[i])) {
            input[i] = u' ';
            replaced = true;
        }
    }
    if (replaced) {
        emit const_cast<GbkValidator*>(this)->controlsReplaced();
    }
    // New characters must have a GBK form.
    const QString added = input.mid(head, input.size() - tail - head);
    if (!added.isEmpty() && !gbk::canEncode(added)) {
        return Invalid;
    }
    // Only growing past the limit is refused: deleting, and replacing without
    // growing, pass even while the text is still over the limit.
    if (maxBytes_ >= 0) {
        const int len = measure(input);
        if (len > maxBytes_ && len > measure(before)) {
            return Invalid;
        }
    }
    return Acceptable;
}

GbkLineEdit::GbkLineEdit(int maxBytes, bool lettersAndDigitsOnly, QWidget* parent)
    : QLineEdit(parent), maxBytes_(maxBytes),
      validator_(new GbkValidator(maxBytes, lettersAndDigitsOnly, this)) {
    setValidator(validator_);
    // The validator needs the text as it was before an edit to tell what is new.
    connect(this, &QLineEdit::textChanged, validator_, &GbkValidator::setPrevious);
    connect(validator_, &GbkValidator::controlsReplaced, this, [this] {
        // Said once per paste, where the user looks, and to a screen reader.
        QToolTip::showText(mapToGlobal(QPoint(0, height())), ControlsReplacedText, this);
        emit notice(ControlsReplacedText);
    });
}

const QString GbkLineEdit::ControlsReplacedText =
    QStringLiteral("粘贴的文字中的换行、制表符等控制字符已换成空格。");

void GbkLineEdit::setText(const QString& text) {
    validator_->setPrevious(text);
    QLineEdit::setText(text);
}
