#include "ui/widgets/StepLabel.h"

#include "ui/widgets/BoldFace.h"

#include <QEvent>
#include <cmath>

namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) +
           0.0722 * channel(rgb.blue());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableRed(const QColor& background, double ratio) {
    // On a light ground the red darkens; on a dark one, where even full red is
    // too dark, it takes in green and blue alike and turns to a light red.
    const bool light = luminance(background) > 0.18;
    for (int step = 0; step <= 255; ++step) {
        const QColor c = light ? QColor(255 - step, 0, 0) : QColor(255, step, step);
        if (contrastRatio(c, background) >= ratio) {
            return c;
        }
    }
    return light ? QColor(Qt::black) : QColor(Qt::white);
}

StepLabel::StepLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Font and palette rather than a style sheet: a style sheet would bring in
    // the style-sheet engine at start-up for three labels.
    setFont(boldOnRegularChineseFace(font()));
    setAlignment(Qt::AlignCenter);
    followPalette();
}

void StepLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        followPalette();
    }
}

void StepLabel::followPalette() {
    const QColor red = readableRed(palette().color(QPalette::Window));
    if (palette().color(QPalette::WindowText) != red) {
        // Only the text colour is the label's own; the rest (the window colour
        // the red is chosen against) keeps following the desktop's palette.
        QPalette own;
        own.setColor(QPalette::WindowText, red);
        setPalette(own); // raises PaletteChange once more, which finds it done
    }
}
