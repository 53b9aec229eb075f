#include "ui/widgets/PasswordEye.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <algorithm>

namespace {

// Paints the eye at every request in the colour the palette gives text at that
// moment, so a theme or palette change needs nothing redone.
class EyeEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette::ColorGroup group =
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const QColor ink = QGuiApplication::palette().color(group, QPalette::Text);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        const qreal u = std::min(rect.width(), rect.height()) / 16.0;
        painter->setPen(QPen(ink, 1.2 * u));
        painter->setBrush(Qt::NoBrush);
        QPainterPath lid;
        lid.moveTo(1.5 * u, 8 * u);
        lid.quadTo(8 * u, 1 * u, 14.5 * u, 8 * u);
        lid.quadTo(8 * u, 15 * u, 1.5 * u, 8 * u);
        painter->drawPath(lid);
        painter->setBrush(ink);
        painter->drawEllipse(QPointF(8 * u, 8 * u), 2.4 * u, 2.4 * u);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new EyeEngine; }
    QString key() const override { return QStringLiteral("dtuconfig-eye"); }
};

// The edit's own button draws the icon and nothing else; this draws the focus
// frame over it, so that a keyboard user sees where Space will act.
class FocusMark : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button || event->type() != QEvent::Paint || !button->hasFocus()) {
            return false;
        }
        static_cast<QObject*>(button)->event(event); // the icon, as the button draws it
        QPainter painter(button);
        QStyleOptionFocusRect option;
        option.initFrom(button);
        option.backgroundColor = button->palette().color(QPalette::Base);
        button->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, button);
        return true;
    }
};

} // namespace

QIcon eyeIcon() {
    return QIcon(new EyeEngine);
}

void makeSecret(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    auto* reveal = edit->addAction(eyeIcon(), QLineEdit::TrailingPosition);
    reveal->setObjectName(edit->objectName() + QStringLiteral("Reveal"));
    reveal->setCheckable(true);
    reveal->setToolTip(QStringLiteral("显示密码"));
    // The edit draws the eye as a small tool button of its own; a screen reader
    // hears it by this name, and as checked while the text shows. The edit
    // makes it a mouse-only button; it is a Tab stop right behind its edit, so
    // the keyboard reaches it too and Space toggles it. A click still leaves
    // the cursor in the edit.
    for (QToolButton* b : edit->findChildren<QToolButton*>()) {
        if (b->defaultAction() == reveal) {
            b->setAccessibleName(QStringLiteral("显示密码"));
            b->setFocusPolicy(Qt::TabFocus);
            QWidget::setTabOrder(edit, b);
            b->installEventFilter(new FocusMark(b));
        }
    }
    QObject::connect(reveal, &QAction::toggled, edit, [edit](bool on) {
        edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
}
