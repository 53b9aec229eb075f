#pragma once
// The bold red step labels under the device commands (第一步, 第二步, 第三步).
// Pure red is too faint to read on a light window and on a dark one; the red is
// chosen against the window colour behind the label, so its text stands out at
// a contrast of 4.5:1 or more on any palette, and it follows a palette change.

#include <QColor>
#include <QLabel>

// The contrast ratio of two colours as the Web Content Accessibility
// Guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// A red that reaches `ratio` against `background`: darker on a light ground,
// lighter (towards pink) on a dark one.
QColor readableRed(const QColor& background, double ratio = 4.5);

class StepLabel : public QLabel {
public:
    explicit StepLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followPalette();
};
