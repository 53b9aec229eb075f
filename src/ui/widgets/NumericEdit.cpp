#include "ui/widgets/NumericEdit.h"

#include <QLineEdit>
#include <QLocale>
#include <QValidator>
#include <cmath>

namespace {

// Accepts what the display format and typing can make: an optional sign or
// opening parenthesis, digits and group commas, an optional closing
// parenthesis. Every beginning of such a text is such a text, so nothing is
// ever only half-way.
class NumericTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        qsizetype i = 0;
        const qsizetype n = input.size();
        if (i < n && (input[i] == u'-' || input[i] == u'+' || input[i] == u'(')) {
            ++i;
        }
        while (i < n && ((input[i] >= u'0' && input[i] <= u'9') || input[i] == u',')) {
            ++i;
        }
        if (i < n && input[i] == u')') {
            ++i;
        }
        return i == n ? Acceptable : Invalid;
    }
};

} // namespace

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new NumericTextValidator(this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, [this] { emit valueChanged(); });
    connect(this, &QLineEdit::textEdited, this, [this] { emit valueEdited(); });
    setText(format(0));
}

void NumericEdit::setRange(double minimum, double maximum) {
    min_ = minimum;
    max_ = maximum;
}

double NumericEdit::minimum() const {
    return min_.value_or(0);
}

QString NumericEdit::format(double v) {
    const double whole = std::trunc(v);
    // Group separators every three digits, whatever the user's locale says.
    QString digits = QString::number(static_cast<qlonglong>(std::fabs(whole)));
    for (auto i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return whole < 0 ? QStringLiteral("(%1)").arg(digits) : digits;
}

std::optional<double> NumericEdit::parse(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2);
    } else if (t.startsWith(QLatin1Char('('))) {
        negative = true;
        t = t.mid(1);
    }
    t.remove(QLatin1Char(','));
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

double NumericEdit::value() const {
    const auto v = parse(text());
    return v ? std::trunc(*v) : minimum();
}

void NumericEdit::setValue(double v) {
    setText(format(v));
}

void NumericEdit::bringWithinRange() {
    double v = value();
    if (min_ && v < *min_) {
        v = *min_;
    }
    if (max_ && v > *max_) {
        v = *max_;
    }
    const QString shown = format(v);
    if (shown != text()) {
        setText(shown);
        emit valueEdited();
    }
}

void NumericEdit::focusOutEvent(QFocusEvent* event) {
    bringWithinRange();
    QLineEdit::focusOutEvent(event);
}

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    // Only the buttons change it; the text goes to the unit as it stands.
    lineEdit()->setReadOnly(true);
    setGroupSeparatorShown(false);
    setLocale(QLocale::c());
    setAccelerated(true);
}
