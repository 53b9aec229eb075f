#include "ui/window/LogPanel.h"

#include "device/CommLog.h"
#include "ui/widgets/Dialogs.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

LogPanel::LogPanel(QMainWindow* window, CommLog& log, QPushButton* ButtonLog)
    : QObject(window), window_(window), log_(log), ButtonLog_(ButtonLog) {
    DockLog_ = new QDockWidget(QStringLiteral("通讯记录"), window_);
    DockLog_->setObjectName(QStringLiteral("DockLog"));
    DockLog_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
    window_->addDockWidget(Qt::RightDockWidgetArea, DockLog_);
    // Hidden at start, so the window opens as it always has. Its contents are
    // built when it is first shown: most sessions never open it.
    DockLog_->hide();

    connect(ButtonLog_, &QPushButton::clicked, this, &LogPanel::ButtonLogClick);
    connect(DockLog_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            buildBody(); // shown from the window's own dock menu
        }
        // The dock's own close box hides it too; the button follows.
        if (!DockLog_->isVisible() && !window_->isHidden() && ButtonLog_->isChecked()) {
            const QSignalBlocker quiet(ButtonLog_);
            ButtonLog_->setChecked(false);
        }
    });
}

int LogPanel::grownBy() const {
    return DockLog_->isVisible() && !DockLog_->isFloating() ? grownBy_ : 0;
}

void LogPanel::buildBody() {
    if (MemoLog_) {
        return;
    }
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    // The tick box above the two buttons: the panel can then be narrow where
    // the screen leaves it little room beside the form.
    auto* bar = new QHBoxLayout;
    CheckBoxLogHex_ = new QCheckBox(QStringLiteral("显示十六进制"));
    CheckBoxLogHex_->setObjectName(QStringLiteral("CheckBoxLogHex"));
    ButtonLogClear_ = new QPushButton(QStringLiteral("清除"));
    ButtonLogClear_->setObjectName(QStringLiteral("ButtonLogClear"));
    ButtonLogSave_ = new QPushButton(QStringLiteral("保存…"));
    ButtonLogSave_->setObjectName(QStringLiteral("ButtonLogSave"));
    layout->addWidget(CheckBoxLogHex_);
    bar->addStretch(1);
    bar->addWidget(ButtonLogClear_);
    bar->addWidget(ButtonLogSave_);
    layout->addLayout(bar);
    MemoLog_ = new QPlainTextEdit;
    MemoLog_->setAccessibleName(QStringLiteral("通讯记录"));
    MemoLog_->setObjectName(QStringLiteral("MemoLog"));
    MemoLog_->setReadOnly(true);
    MemoLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Two lines per entry at most (the hex goes on a line of its own).
    MemoLog_->setMaximumBlockCount(2 * log_.maxEntries() + 1);
    // It opens 56 characters wide where the screen has room (the window grows
    // by that much) and gives way down to a narrow strip where it has not.
    const int digit = MemoLog_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    MemoLog_->setMinimumWidth(digit * 12);
    logWidth_ = digit * 56;
    layout->addWidget(MemoLog_, 1);
    DockLog_->setWidget(body);
    // What was logged before the panel existed shows at once.
    render();

    connect(ButtonLogClear_, &QPushButton::clicked, this, &LogPanel::ButtonLogClearClick);
    connect(ButtonLogSave_, &QPushButton::clicked, this, &LogPanel::ButtonLogSaveClick);
    connect(CheckBoxLogHex_, &QCheckBox::toggled, this, &LogPanel::render);
    connect(&log_, &CommLog::appended, this, &LogPanel::showEntry);
    connect(&log_, &CommLog::cleared, MemoLog_, &QPlainTextEdit::clear);
}

void LogPanel::ButtonLogClick() {
    const bool show = ButtonLog_->isChecked();
    if (show == DockLog_->isVisible()) {
        return;
    }
    if (show) {
        buildBody();
    }
    QMainWindow& w = *window_;
    const bool sized = !w.isMaximized() && !w.isFullScreen() && !DockLog_->isFloating();
    const int before = w.width();
    if (show && !DockLog_->isFloating()) {
        placeBesideOrBelow();
    }
    DockLog_->setVisible(show);
    if (!sized || (show && w.dockWidgetArea(DockLog_) == Qt::BottomDockWidgetArea)) {
        // Below the form the panel takes its room from the page's height,
        // within the window as it is.
        return;
    }
    // The window's minimum follows the panel only once its layout has run.
    if (w.layout()) {
        w.layout()->activate();
    }
    if (!show) {
        const int grown = std::exchange(grownBy_, 0);
        if (grown > 0) {
            w.resize(std::max(w.width() - grown, w.minimumSizeHint().width()), w.height());
        }
        return;
    }
    // The window grows by the panel, so the tabs keep their room, but no wider
    // than the screen, and it moves left where it would reach past the screen's
    // right edge (the panel's buttons are at its right).
    const auto panelWidth = [this] {
        return std::max(logWidth_, DockLog_->minimumSizeHint().width());
    };
    int want = before + panelWidth();
    const QRect screenArea = w.screen() ? w.screen()->availableGeometry() : QRect();
    const int frame = w.frameGeometry().width() - w.width();
    if (screenArea.isValid()) {
        want = std::min(want, std::max(before, screenArea.width() - frame));
    }
    if (w.width() < want) {
        w.resize(want, w.height());
    }
    grownBy_ = w.width() - before;
    // The panel takes what the window grew by, and the form keeps its room:
    // where the screen stopped the growth, the panel is the narrower.
    if (w.layout()) {
        w.layout()->activate();
    }
    w.resizeDocks({DockLog_}, {panelWidth()}, Qt::Horizontal);
    if (screenArea.isValid()) {
        const int over = w.x() + w.width() + frame - 1 - screenArea.right();
        if (over > 0) {
            w.move(std::max(screenArea.left(), w.x() - over), w.y());
        }
    }
}

// Beside the form where the screen has room for both side by side; below it
// where it has not (a small screen, large fonts) but has the height for it.
// With room for neither it stays beside, and the window, which is never wider
// than the screen, lets the form scroll sideways.
void LogPanel::placeBesideOrBelow() {
    QMainWindow& w = *window_;
    const QRect screenArea = w.screen() ? w.screen()->availableGeometry() : QRect();
    if (!screenArea.isValid() || !w.centralWidget()) {
        return;
    }
    const QSize frame = (w.frameGeometry().size() - w.size()).expandedTo(QSize(0, 0));
    const int separator = w.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &w);
    const QSize form = w.centralWidget()->minimumSizeHint();
    const QSize panel = DockLog_->minimumSizeHint();
    const int bars = w.height() - w.centralWidget()->height();
    const bool roomBeside =
        form.width() + separator + panel.width() <= screenArea.width() - frame.width();
    const bool roomBelow =
        bars + form.height() + separator + panel.height() <= screenArea.height() - frame.height();
    const Qt::DockWidgetArea want =
        roomBeside || !roomBelow ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea;
    if (w.dockWidgetArea(DockLog_) != want) {
        w.addDockWidget(want, DockLog_);
    }
}

void LogPanel::ButtonLogClearClick() {
    log_.clear();
}

void LogPanel::ButtonLogSaveClick() {
    dialogs::FileDialogOptions o;
    o.title = QStringLiteral("保存通讯记录");
    o.filter = QStringLiteral("通讯记录 (*.txt *.log);;所有文件 (*)");
    o.defaultSuffix = QStringLiteral("txt");
    o.directory = QStringLiteral("通讯记录.txt");
    const QString path = dialogs::getSaveFileName(window_, o);
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    const bool hex = CheckBoxLogHex_ && CheckBoxLogHex_->isChecked();
    const QByteArray text = log_.toText(hex).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        dialogs::message(window_,
                         QStringLiteral("通讯记录未能保存到“%1”：%2").arg(path, file.errorString()),
                         QString(), dialogs::Icon::Error);
    }
}

void LogPanel::showEntry(const CommLogEntry& entry) {
    QScrollBar* bar = MemoLog_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    MemoLog_->appendPlainText(CommLog::formatEntry(entry, CheckBoxLogHex_->isChecked()));
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}

void LogPanel::render() {
    const QString text = log_.toText(CheckBoxLogHex_->isChecked());
    MemoLog_->setPlainText(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    MemoLog_->verticalScrollBar()->setValue(MemoLog_->verticalScrollBar()->maximum());
}
