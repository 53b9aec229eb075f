/*
 * Lays out one slot's controls once, then redraws them from a SlotView whenever display() is
 * called. The tile keeps no phase of its own: it remembers its slot, its port and the last state
 * colour, which frameStyle() turns into the border. Requests to start, stop or reprint change
 * nothing here but leave as signals, so the shown state moves only with the next display().
 * Resizing redraws just the port line, and a focus change just the frame.
 */
#include "ui/production/StationTile.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace production;

namespace {

// Returns the same pointer, so that a control is created, named and stored in one expression.
// Without an accessible name a label is read by its own text.
template <typename W> W* named(W* w, const QString& name, const QString& accessible = QString()) {
    w->setObjectName(name);
    if (!accessible.isEmpty()) {
        w->setAccessibleName(accessible);
    }
    return w;
}

} // namespace

// Slots count from 0 but show from 1: slot 0 is titled "工位 1" and named "Tile1". The controls are
// made without a parent; the tile comes to own them when they, or the sub-layout holding them,
// join its layout.
StationTile::StationTile(int slot, const QString& port, QWidget* parent)
    : QGroupBox(QStringLiteral("工位 %1").arg(slot + 1), parent), slot_(slot), port_(port) {
    setObjectName(QStringLiteral("Tile%1").arg(slot + 1));
    setAccessibleName(title());
    setFocusPolicy(Qt::StrongFocus);
    auto* v = new QVBoxLayout(this);
    // Eight tiles share a 1024 x 600 screen: little air between the lines.
    v->setSpacing(3);
    v->setContentsMargins(6, 4, 6, 6);
    // A stable name is long ("/dev/serial/by-path/pci-…-port0"): shown elided
    // in the middle so that its distinct end stays, whole in the tooltip and
    // to a screen reader.
    LabelPort_ = named(new QLabel, QStringLiteral("LabelPort"), port);
    LabelPort_->setToolTip(port);
    // Ignored makes the layout disregard the text's width; otherwise a long port name would push
    // the tile wider instead of being elided.
    LabelPort_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(LabelPort_);
    LabelState_ = named(new QLabel, QStringLiteral("LabelState"));
    QFont big = LabelState_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    LabelState_->setFont(big);
    // "成功 ✓ 结果暂存本机" on a narrow tile: on two lines rather than cut.
    LabelState_->setWordWrap(true);
    v->addWidget(LabelState_);
    Bar_ = named(new QProgressBar, QStringLiteral("Bar"), QStringLiteral("下载进度"));
    Bar_->setTextVisible(true);
    v->addWidget(Bar_);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    // `value` refers to the member pointer itself, so the call fills in the member. The caption is
    // returned for a row that has to be hidden whole.
    const auto row = [&](int r, const QString& caption, QLabel*& value, const char* name) {
        auto* c = new QLabel(caption);
        // Read by its text after its caption (the buddy).
        value = named(new QLabel, QLatin1String(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        c->setBuddy(value);
        grid->addWidget(c, r, 0);
        grid->addWidget(value, r, 1);
        return c;
    };
    row(0, QStringLiteral("身份："), LabelIdentity_, "LabelIdentity");
    row(1, QStringLiteral("IMEI："), LabelImei_, "LabelImei");
    row(2, QStringLiteral("用时："), LabelTime_, "LabelTime");
    // Shown only with a scan: most stations scan nothing.
    scanCaption_ = row(3, QStringLiteral("扫描："), LabelScan_, "LabelScan");
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    LabelAdvice_ = named(new QLabel, QStringLiteral("LabelAdvice"));
    LabelAdvice_->setWordWrap(true);
    QFont bold = LabelAdvice_->font();
    bold.setBold(true);
    LabelAdvice_->setFont(bold);
    v->addWidget(LabelAdvice_);
    LabelDetails_ = named(new QLabel, QStringLiteral("LabelDetails"));
    LabelDetails_->setWordWrap(true);
    LabelDetails_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelDetails_->hide();
    v->addWidget(LabelDetails_);
    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // The tile itself takes the keys; its buttons are for the mouse and are
    // left out of the Tab chain, so that Tab goes from tile to tile.
    const auto button = [&](const QString& text, const char* name) {
        auto* b = named(new QPushButton(text), QLatin1String(name), text);
        // Under the Ignored policy the buttons stretch to share the row; the minimum, the
        // caption's width plus 16 pixels, keeps the caption readable.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 16);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::ClickFocus);
        buttons->addWidget(b);
        return b;
    };
    ButtonStart_ = button(QStringLiteral("开始"), "ButtonStart");
    ButtonStop_ = button(QStringLiteral("停止"), "ButtonStop");
    ButtonRetry_ = button(QStringLiteral("重试"), "ButtonRetry");
    ButtonDetails_ = button(QStringLiteral("详情"), "ButtonDetails");
    ButtonDetails_->setCheckable(true);
    ButtonReprint_ = button(QStringLiteral("重印标签"), "ButtonReprint");
    ButtonReprint_->hide();
    connect(ButtonReprint_, &QPushButton::clicked, this, &StationTile::reprintRequested);
    v->addLayout(buttons);
    connect(ButtonStart_, &QPushButton::clicked, this, &StationTile::startRequested);
    connect(ButtonRetry_, &QPushButton::clicked, this, &StationTile::startRequested);
    connect(ButtonStop_, &QPushButton::clicked, this, &StationTile::stopRequested);
    // The button's checked state drives the label, so unchecking it from display() hides the
    // details too.
    connect(ButtonDetails_, &QPushButton::toggled, LabelDetails_, &QWidget::setVisible);
    // Must come after every control is made, since it writes to them; it shows a default view
    // until the first real one arrives.
    display(SlotView{});
    showPort();
}

QString StationTile::stateText() const {
    return LabelState_->text();
}

// Sets texts, visibility and enabled states afresh, whatever was shown before. Only opened details
// stay open, as long as the new view has some.
void StationTile::display(const SlotView& v) {
    const QString text = PhaseText(v);
    const QString colour = PhaseColour(v.phase);
    LabelState_->setText(v.phase == SlotPhase::Succeeded || v.phase == SlotPhase::Failed
                             ? text
                             : PhaseSymbol(v.phase) + QLatin1Char(' ') + text);
    // A style sheet polishes the whole tile again: set only when the colour
    // changes, not at every acknowledged command.
    if (colour != colour_) {
        // Stored first because frameStyle() reads it.
        colour_ = colour;
        LabelState_->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        setStyleSheet(frameStyle());
    }
    const bool running = v.phase == SlotPhase::Querying || v.phase == SlotPhase::Downloading;
    // A range of 0 to 0 would turn the bar into an endless busy indicator, so the maximum is at
    // least 1. With 3 of 7 done it stands at 3; a success fills it whatever `done` says, even with
    // a total of 0 (1 of 1).
    Bar_->setRange(0, qMax(1, v.total));
    Bar_->setValue(v.phase == SlotPhase::Succeeded ? qMax(1, v.total) : v.done);
    Bar_->setVisible(running || v.phase == SlotPhase::Succeeded || v.phase == SlotPhase::Failed);
    LabelIdentity_->setText(v.identity.isEmpty() ? QStringLiteral("—") : v.identity);
    LabelImei_->setText(v.imei.isEmpty() ? QStringLiteral("—") : v.imei);
    LabelScan_->setText(v.scan);
    LabelScan_->setVisible(!v.scan.isEmpty());
    scanCaption_->setVisible(!v.scan.isEmpty());
    // A success marked `earlier` gets a dash instead of a time. Otherwise 12.34 seconds on the
    // second attempt reads "12.3 秒（共 2 次）", and on the first just "12.3 秒".
    const bool result =
        (v.phase == SlotPhase::Succeeded && !v.earlier) || v.phase == SlotPhase::Failed;
    LabelTime_->setText(
        !result ? QStringLiteral("—")
        : v.attempt > 1
            ? QStringLiteral("%1 秒（共 %2 次）").arg(v.seconds, 0, 'f', 1).arg(v.attempt)
            : QStringLiteral("%1 秒").arg(v.seconds, 0, 'f', 1));
    LabelAdvice_->setText(v.advice);
    LabelAdvice_->setVisible(!v.advice.isEmpty());
    LabelDetails_->setText(v.details);
    ButtonDetails_->setEnabled(!v.details.isEmpty());
    if (v.details.isEmpty()) {
        // Disabling the button alone would leave an opened label standing empty.
        ButtonDetails_->setChecked(false);
    }
    // After a failure 重试 takes over from 开始; both send startRequested, and they are not enabled
    // together.
    ButtonStart_->setEnabled(!running && v.phase != SlotPhase::Failed);
    ButtonRetry_->setEnabled(v.phase == SlotPhase::Failed);
    ButtonStop_->setEnabled(running);
    ButtonReprint_->setEnabled(v.phase == SlotPhase::Succeeded && !v.earlier);
    // What a screen reader says for the tile: its state, then what to do.
    setAccessibleDescription(v.advice.isEmpty() ? text : text + QStringLiteral("，") + v.advice);
}

// Visibility is set here and the enabled state in display(), so neither call undoes the other.
void StationTile::setReprintShown(bool shown) {
    ButtonReprint_->setVisible(shown);
}

// Elides from the full port_ rather than the label's text, so a tile that grows again regains the
// cut part. The floor of 40 pixels covers a very narrow label.
void StationTile::showPort() {
    LabelPort_->setText(LabelPort_->fontMetrics().elidedText(port_, Qt::ElideMiddle,
                                                             qMax(40, LabelPort_->width())));
}

void StationTile::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    showPort();
}

// The signals go out whatever the phase, even while the matching button is disabled, so a receiver
// cannot take one as proof that the phase fits.
bool StationTile::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key starts once; its repeats are swallowed here.
            if (!key->isAutoRepeat()) {
                emit startRequested();
            }
            return true;
        case Qt::Key_Escape:
            emit stopRequested();
            return true;
        default:
            // A scanner types into whatever has the focus: its code goes to
            // the scan field, for this tile.
            if (!key->text().isEmpty() && key->text().at(0).isLetterOrNumber() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Carries the text of this one key press. Shift is let through for capitals, while
                // Tab falls to the base class, which moves the focus.
                emit typed(key->text());
                return true;
            }
            break;
        }
    }
    return QGroupBox::event(event);
}

// The selector names the class, so labels and buttons inside get no border. The top margin makes
// room for the title, which is placed in it.
QString StationTile::frameStyle() const {
    // The focused tile is shaded as well as framed in its state's colour.
    return QStringLiteral("StationTile { border: 3px solid %1; border-radius: 6px; "
                          "margin-top: 1.4em; padding: 2px; %2} "
                          "StationTile::title { subcontrol-origin: margin; left: 8px; }")
        .arg(colour_,
             hasFocus() ? QStringLiteral("background: palette(alternate-base); ") : QString());
}

void StationTile::focusInEvent(QFocusEvent* event) {
    QGroupBox::focusInEvent(event);
    // hasFocus() already gives the new answer here, so rebuilding the sheet adds the shading;
    // focusOutEvent() drops it the same way.
    setStyleSheet(frameStyle());
}

void StationTile::focusOutEvent(QFocusEvent* event) {
    QGroupBox::focusOutEvent(event);
    setStyleSheet(frameStyle());
}
