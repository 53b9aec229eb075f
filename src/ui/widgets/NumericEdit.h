#pragma once
// A whole-number edit that shows its value with group separators and negative
// numbers in parentheses (",0;(,0)"). While it has the focus its value is what
// has been typed; on leaving, the text is brought within the range and shown in
// the display format. An empty edit reads as its minimum.

#include <QLineEdit>
#include <optional>

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumericEdit(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    double minimum() const;

    double value() const;
    // Sets and shows the value (not clamped: only leaving the edit clamps);
    // raises valueChanged like typing does.
    void setValue(double v);

    static QString format(double v);
    // Reads a text in the display format or as typed; nullopt when not a number.
    static std::optional<double> parse(const QString& text);

signals:
    // Raised whenever the text changes, by typing or by setValue.
    void valueChanged();
    // Raised only for what the user does: typing, and the text brought within
    // the range when the user leaves the edit.
    void valueEdited();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void bringWithinRange();

    std::optional<double> min_;
    std::optional<double> max_;
};

// The upload-time edit: plain digits (no separator), a range, changed only with
// its buttons or from code.
#include <QSpinBox>
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
};
