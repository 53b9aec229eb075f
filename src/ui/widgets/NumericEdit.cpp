#include "ui/widgets/NumericEdit.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <cmath>

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-+(]?[0-9,]*\\)?")), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, [this] { emit valueChanged(); });
    setText(format(0));
}

void NumericEdit::setRange(double minimum, double maximum) {
    min_ = minimum;
    max_ = maximum;
}

void NumericEdit::clearRange() {
    min_.reset();
    max_.reset();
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
