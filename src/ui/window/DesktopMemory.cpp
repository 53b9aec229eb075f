#include "ui/window/DesktopMemory.h"

#include "desktop/DesktopState.h"
#include "ui/widgets/VarListView.h"
#include "ui/window/DeviceCommands.h"
#include "ui/window/LogPanel.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int TitleBarReserve = DesktopMemory::TitleBarReserve;

// The available areas of the screens, the primary one first.
QList<QRect> availableAreas() {
    QList<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        areas << primary->availableGeometry();
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary) {
            areas << s->availableGeometry();
        }
    }
    return areas;
}

// Areas a frame can fill without reaching past a screen's last pixel. At a
// fractional scale a logical pixel is not a whole number of the screen's, and
// an area rounded up to whole logical pixels can be one screen pixel too large.
QList<QRect> wholePixels(QList<QRect> areas, qreal devicePixelRatio) {
    if (devicePixelRatio != std::floor(devicePixelRatio)) {
        for (QRect& area : areas) {
            area.adjust(0, 0, -1, -1);
        }
    }
    return areas;
}

// Puts a window's frame where it belongs once the window manager has framed
// it. Before the first show nobody knows how large the title bar and borders
// will be, and a window system may then place the client area where the frame
// was meant to go, leaving the title bar above the screen. So once the window
// is shown its frame is looked at until the window manager has put it around
// the window (or, with none, for a while), and the window is fitted and moved
// by its real frame: `target` gives the frame rectangle for a frame of a size.
// The frame may still change as the window manager settles it; it is placed
// again then, but a window the user moves is left where it is put.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget* window, std::function<QRect(const QSize& frame)> target)
        : QObject(window), window_(window), target_(std::move(target)) {
        window->installEventFilter(this);
        poll_.setInterval(PollMs);
        connect(&poll_, &QTimer::timeout, this, &FramePlacer::look);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !poll_.isActive()) {
            started_.start();
            poll_.start();
        }
        return false;
    }

private:
    static constexpr int PollMs = 25;
    // A window manager frames a window within moments of its showing (a few
    // seconds on a busy machine); with none the frame is the window itself and
    // nothing needs mending.
    static constexpr int GiveUpMs = 10000;
    // How long a placed frame is watched for a change of its borders.
    static constexpr int SettleMs = 1500;

    void look() {
        if (window_->isMaximized() || window_->isFullScreen() || started_.hasExpired(GiveUpMs)) {
            deleteLater();
            return;
        }
        const QRect frame = window_->frameGeometry();
        const QRect client = window_->geometry();
        const QMargins decoration(client.left() - frame.left(), client.top() - frame.top(),
                                  frame.right() - client.right(), frame.bottom() - client.bottom());
        if (placed_.isValid() && placed_.hasExpired(SettleMs)) {
            deleteLater();
            return;
        }
        if (frame == client || (placed_.isValid() && decoration == decoration_)) {
            return;
        }
        decoration_ = decoration;
        placed_.start();
        const QRect wanted = target_(frame.size());
        const QSize inside = wanted.size().shrunkBy(decoration).expandedTo(QSize(1, 1));
        if (inside != window_->size()) {
            window_->resize(inside);
        }
        // A window's position is its frame's.
        window_->move(wanted.topLeft());
    }

    QWidget* window_;
    std::function<QRect(const QSize& frame)> target_;
    QTimer poll_;
    QElapsedTimer started_;
    QElapsedTimer placed_;
    QMargins decoration_;
};

} // namespace

DesktopMemory::DesktopMemory(QMainWindow* window, QSize defaultClient, DeviceCommands& device,
                             const LogPanel& log, QTabWidget* PageControl1, QWidget* TabSheet1)
    : QObject(window), window_(window), defaultClient_(defaultClient), device_(device), log_(log),
      PageControl1_(PageControl1), TabSheet1_(TabSheet1) {}

// --- the window's place and the last port ----------------------------------

void DesktopMemory::restore() {
    QMainWindow& w = *window_;
    const QList<QRect> screens = availableAreas();
    const desktop::WindowPlacement saved = desktop::windowPlacement();
    if (saved.isValid() && !screens.isEmpty()) {
        // The frame minus the size inside it is what the window manager adds.
        // (A hand-edited file may give nonsense; no frame is wider than this.)
        const QSize decoration =
            (saved.frame.size() - saved.client).expandedTo(QSize(0, 0)).boundedTo(QSize(64, 128));
        const QRect frame = desktop::keepOnScreen(saved.frame, screens);
        w.resize(frame.size() - decoration);
        w.move(frame.topLeft());
        if (saved.maximized) {
            w.setWindowState(w.windowState() | Qt::WindowMaximized);
        } else {
            // Once framed: where it was, by its real frame, wholly on the screen.
            new FramePlacer(&w, [&w, frame, screens](const QSize& framed) {
                return desktop::keepOnScreen(QRect(frame.topLeft(), framed),
                                             wholePixels(screens, w.devicePixelRatioF()));
            });
        }
    } else if (!screens.isEmpty()) {
        // First start: the natural size where the screen has room for it, cut to
        // the screen where it has not, centred.
        const QRect area = screens.constFirst();
        const QSize client = w.size().boundedTo(area.size() - QSize(0, TitleBarReserve));
        w.resize(client);
        w.move(desktop::centredOn(client + QSize(0, TitleBarReserve), area).topLeft());
        // Once framed: the whole frame centred on the screen the window is on.
        new FramePlacer(&w, [&w, area](const QSize& framed) {
            const QRect on = w.screen() ? w.screen()->availableGeometry() : area;
            return desktop::centredOn(framed,
                                      wholePixels({on}, w.devicePixelRatioF()).constFirst());
        });
    }

    const QString port = desktop::lastPort();
    if (!port.isEmpty()) {
        device_.showPort(port);
    }
}

void DesktopMemory::save() const {
    const QMainWindow& w = *window_;
    desktop::WindowPlacement p;
    // The place of the window when it is not maximized, so that leaving the
    // maximized state next time brings it back there.
    QRect normal = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
    // The log panel starts hidden, so the width kept is the one the window has
    // without it: what closing the panel would have given back.
    const int grownByLog = log_.grownBy();
    if (grownByLog > 0) {
        // Bounded by what the form needs, not by the window's minimum now: with
        // the panel open that minimum includes the panel's.
        normal.setWidth(
            std::max(normal.width() - grownByLog, w.centralWidget()->minimumSizeHint().width()));
    }
    const QPoint offset = w.geometry().topLeft() - w.frameGeometry().topLeft();
    const QSize decoration = w.frameGeometry().size() - w.geometry().size();
    p.client = normal.size();
    p.frame = QRect(normal.topLeft() - offset, normal.size() + decoration);
    p.maximized = w.isMaximized();
    desktop::setWindowPlacement(p);

    desktop::setLastPort(device_.chosenPort());
}

// --- fitting the contents at the first show -----------------------------------

void DesktopMemory::firstShown() {
    if (fitted_) {
        return;
    }
    fitted_ = true;
    fitWidthToColumns();
    fitHeightToSettings();
}

void DesktopMemory::fitHeightToSettings() {
    // At the size the window opens with by default the settings fields show
    // whole, with no scroll bar: where the fonts need a few pixels more, the
    // window opens that much higher (within the screen, still centred).
    QMainWindow& w = *window_;
    auto* area = w.findChild<QScrollArea*>(QStringLiteral("TabSheet3Scroll"));
    const int bars = w.menuBar()->height() + w.statusBar()->height();
    if (w.height() != defaultClient_.height() + bars || !area || !area->widget()) {
        return;
    }
    const int missing = area->widget()->minimumSizeHint().height() - area->viewport()->height();
    if (missing <= 0) {
        return;
    }
    const QRect frame = w.frameGeometry();
    int top = frame.top() - missing / 2;
    int grow = missing;
    if (const QScreen* screen = w.screen()) {
        const QRect room = screen->availableGeometry();
        top = std::max(top, room.top());
        grow = std::min(grow, room.bottom() + 1 - top - frame.height());
    }
    if (grow > 0) {
        w.move(w.x(), top);
        w.resize(w.width(), w.height() + grow);
    }
}

void DesktopMemory::fitWidthToColumns() {
    // The tab pages share one place; the settings page is the one laid out at
    // start. The list sits in the variable page within its margins.
    // Only the size the window opens with by default is widened: a size the user
    // chose (a restored geometry) stays as it is, and the list scrolls sideways.
    QMainWindow& w = *window_;
    QWidget* page = PageControl1_->currentWidget();
    if (w.width() != defaultClient_.width() || !page || page->width() <= 0) {
        return;
    }
    int left = 0;
    int right = 0;
    TabSheet1_->layout()->getContentsMargins(&left, nullptr, &right, nullptr);
    const int available = page->width() - left - right;
    const int needed = varListWidthForAllColumns(w.style());
    if (needed > available) {
        // Wider fonts than the list was drawn for: the window opens wider
        // rather than cutting a header or hiding a column.
        // It grows on both sides, so a window centred at its first start stays
        // centred, and never past the screen's left edge.
        const int extra = needed - available;
        int x = w.x() - extra / 2;
        if (const QScreen* screen = w.screen()) {
            x = std::max(x, screen->availableGeometry().left());
        }
        w.setGeometry(x, w.y(), w.width() + extra, w.height());
    }
}
