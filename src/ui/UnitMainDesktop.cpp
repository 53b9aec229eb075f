// The main window on the desktop: the recent projects, a project dropped on the
// window, and what the window remembers between runs (its place on the screen,
// the last port). The state itself lives in the program's settings file
// (desktop/DesktopState); this file only carries it to and from the widgets.

#include "desktop/DesktopState.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Room left for the title bar when the window's frame is not known yet (before
// its first show): enough for the usual window managers.
constexpr int TitleBarReserve = 36;

// How much the window grew when the log panel opened (set by the log panel's
// button, cleared when the panel closes).
const char* const LogPanelGrowth = "dtuGrownBy";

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

// The one project file among dropped things: a single local file named
// *.rorizo2. Anything else (several files, a folder, a web address) is refused
// at the door rather than half-opened.
QString droppedProject(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) {
        return QString();
    }
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return QString();
    }
    const QString path = urls.constFirst().toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("rorizo2"), Qt::CaseInsensitive) != 0) {
        return QString();
    }
    return path;
}

// A path as a menu shows it: ampersands kept as text, long paths cut in the
// middle so the file name stays readable.
QString menuText(int index, const QString& path, const QFontMetrics& metrics) {
    QString shown = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle,
                                       metrics.averageCharWidth() * 60);
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("&%1 %2").arg(index).arg(shown);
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

// --- recent projects -------------------------------------------------------

void TFormMain::rebuildRecentMenu() {
    RecentMenu->clear();
    const QStringList recent = desktop::recentProjects();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        QAction* a = RecentMenu->addAction(menuText(i + 1, path, RecentMenu->fontMetrics()));
        a->setObjectName(QStringLiteral("NRecent%1").arg(i + 1));
        a->setData(path);
        a->setToolTip(QDir::toNativeSeparators(path));
        connect(a, &QAction::triggered, this, [this, path] { openRecentProject(path); });
    }
    if (!recent.isEmpty()) {
        RecentMenu->addSeparator();
        QAction* clear = RecentMenu->addAction(QStringLiteral("清除列表"));
        clear->setObjectName(QStringLiteral("NRecentClear"));
        connect(clear, &QAction::triggered, this, [] { desktop::clearRecentProjects(); });
    }
    RecentMenu->setToolTipsVisible(true);
    NRecent->setEnabled(!recent.isEmpty());
}

void TFormMain::openRecentProject(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        desktop::removeRecentProject(path);
        rebuildRecentMenu();
        dialogs::message(
            this,
            QStringLiteral(
                "找不到项目文件“%1”，它可能已被移动、改名或删除。已将它从“最近打开”中移除。")
                .arg(QDir::toNativeSeparators(path)),
            QStringLiteral("最近打开"), dialogs::Icon::Warning);
        return;
    }
    if (maybeSaveBeforeDiscard()) {
        openProjectPath(path);
    }
}

// --- a project dropped on the window ---------------------------------------

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    // Nothing opens while the unit is being talked to.
    if (!busy() && !droppedProject(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TFormMain::dropEvent(QDropEvent* event) {
    const QString path = droppedProject(event->mimeData());
    if (busy() || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop has been answered: a message box shown inside the
    // drop would hold the file manager that the file came from.
    QTimer::singleShot(0, this, [this, path] {
        if (maybeSaveBeforeDiscard()) {
            openProjectPath(path);
        }
    });
}

// --- the window's place and the last port ----------------------------------

void TFormMain::restoreDesktopState() {
    const QList<QRect> screens = availableAreas();
    const desktop::WindowPlacement saved = desktop::windowPlacement();
    if (saved.isValid() && !screens.isEmpty()) {
        // The frame minus the size inside it is what the window manager adds.
        // (A hand-edited file may give nonsense; no frame is wider than this.)
        const QSize decoration =
            (saved.frame.size() - saved.client).expandedTo(QSize(0, 0)).boundedTo(QSize(64, 128));
        const QRect frame = desktop::keepOnScreen(saved.frame, screens);
        resize(frame.size() - decoration);
        move(frame.topLeft());
        if (saved.maximized) {
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            // Once framed: where it was, by its real frame, wholly on the screen.
            new FramePlacer(this, [this, frame, screens](const QSize& framed) {
                return desktop::keepOnScreen(QRect(frame.topLeft(), framed),
                                             wholePixels(screens, devicePixelRatioF()));
            });
        }
    } else if (!screens.isEmpty()) {
        // First start: the natural size where the screen has room for it, cut to
        // the screen where it has not, centred.
        const QRect area = screens.constFirst();
        const QSize client = size().boundedTo(area.size() - QSize(0, TitleBarReserve));
        resize(client);
        move(desktop::centredOn(client + QSize(0, TitleBarReserve), area).topLeft());
        // Once framed: the whole frame centred on the screen the window is on.
        new FramePlacer(this, [this, area](const QSize& framed) {
            const QRect on = screen() ? screen()->availableGeometry() : area;
            return desktop::centredOn(framed, wholePixels({on}, devicePixelRatioF()).constFirst());
        });
    }

    const QString port = desktop::lastPort();
    if (!port.isEmpty()) {
        // Shown as a typed name is: "打开串口" opens it, nothing opens it now.
        ComboBoxDownCom->setCurrentIndex(-1);
        ComboBoxDownCom->setEditText(port);
    }
}

void TFormMain::saveDesktopState() const {
    desktop::WindowPlacement p;
    // The place of the window when it is not maximized, so that leaving the
    // maximized state next time brings it back there.
    QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The log panel starts hidden, so the width kept is the one the window has
    // without it: what closing the panel would have given back.
    const int grownByLog = DockLog && DockLog->isVisible() && !DockLog->isFloating()
                               ? property(LogPanelGrowth).toInt()
                               : 0;
    if (grownByLog > 0) {
        // Bounded by what the form needs, not by the window's minimum now: with
        // the panel open that minimum includes the panel's.
        normal.setWidth(
            std::max(normal.width() - grownByLog, centralWidget()->minimumSizeHint().width()));
    }
    const QPoint offset = geometry().topLeft() - frameGeometry().topLeft();
    const QSize decoration = frameGeometry().size() - geometry().size();
    p.client = normal.size();
    p.frame = QRect(normal.topLeft() - offset, normal.size() + decoration);
    p.maximized = isMaximized();
    desktop::setWindowPlacement(p);

    // The port as "打开串口" would open it: the system name of a chosen row, or
    // the text typed over the list.
    const int row = ComboBoxDownCom->currentIndex();
    const QString shown = ComboBoxDownCom->currentText();
    if (row >= 0 && row < portNames().size() && shown == ComboBoxDownCom->itemText(row)) {
        desktop::setLastPort(portNames()[row]);
    } else {
        desktop::setLastPort(shown.trimmed());
    }
}
