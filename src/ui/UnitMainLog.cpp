// The communication log panel beside the settings tab, and the state of the
// window's controls while a command runs: everything that cannot be used then
// is shown disabled, and a lost port is reported when it happens.
#include "device/CommLog.h"
#include "device/DeviceSession.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "ui/SettingsTab.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const char* const GrownBy = "dtuGrownBy";
// The width the log panel asks for where there is room.
const char* const LogWidth = "dtuLogWidth";
} // namespace

void TFormMain::buildLogPanel() {
    DockLog = new QDockWidget(QStringLiteral("通讯记录"), this);
    DockLog->setObjectName(QStringLiteral("DockLog"));
    DockLog->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                         QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, DockLog);
    // Hidden at start, so the window opens as it always has. Its contents are
    // built when it is first shown: most sessions never open it.
    DockLog->hide();

    connect(ButtonLog, &QPushButton::clicked, this, &TFormMain::ButtonLogClick);
    connect(DockLog, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            buildLogBody(); // shown from the window's own dock menu
        }
        // The dock's own close box hides it too; the button follows.
        if (!DockLog->isVisible() && !isHidden() && ButtonLog->isChecked()) {
            const QSignalBlocker quiet(ButtonLog);
            ButtonLog->setChecked(false);
        }
    });
    connect(Session, &DeviceSession::busyChanged, this, &TFormMain::SessionBusyChanged);
    connect(Session, &DeviceSession::portLost, this, &TFormMain::SessionPortLost);
    Session->realWaiter().setLetThrough(
        [this](QObject* receiver, QEvent*) { return letThroughDuringWait(receiver); });
}

void TFormMain::buildLogBody() {
    if (MemoLog) {
        return;
    }
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    // The tick box above the two buttons: the panel can then be narrow where
    // the screen leaves it little room beside the form.
    auto* bar = new QHBoxLayout;
    CheckBoxLogHex = new QCheckBox(QStringLiteral("显示十六进制"));
    CheckBoxLogHex->setObjectName(QStringLiteral("CheckBoxLogHex"));
    ButtonLogClear = new QPushButton(QStringLiteral("清除"));
    ButtonLogClear->setObjectName(QStringLiteral("ButtonLogClear"));
    ButtonLogSave = new QPushButton(QStringLiteral("保存…"));
    ButtonLogSave->setObjectName(QStringLiteral("ButtonLogSave"));
    layout->addWidget(CheckBoxLogHex);
    bar->addStretch(1);
    bar->addWidget(ButtonLogClear);
    bar->addWidget(ButtonLogSave);
    layout->addLayout(bar);
    MemoLog = new QPlainTextEdit;
    MemoLog->setAccessibleName(QStringLiteral("通讯记录"));
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Two lines per entry at most (the hex goes on a line of its own).
    MemoLog->setMaximumBlockCount(2 * Session->log().maxEntries() + 1);
    // It opens 56 characters wide where the screen has room (the window grows
    // by that much) and gives way down to a narrow strip where it has not.
    const int digit = MemoLog->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    MemoLog->setMinimumWidth(digit * 12);
    DockLog->setProperty(LogWidth, digit * 56);
    layout->addWidget(MemoLog, 1);
    DockLog->setWidget(body);
    // What was logged before the panel existed shows at once.
    renderLog();

    connect(ButtonLogClear, &QPushButton::clicked, this, &TFormMain::ButtonLogClearClick);
    connect(ButtonLogSave, &QPushButton::clicked, this, &TFormMain::ButtonLogSaveClick);
    connect(CheckBoxLogHex, &QCheckBox::toggled, this, &TFormMain::renderLog);
    connect(&Session->log(), &CommLog::appended, this, &TFormMain::showLogEntry);
    connect(&Session->log(), &CommLog::cleared, MemoLog, &QPlainTextEdit::clear);
}

void TFormMain::ButtonLogClick() {
    const bool show = ButtonLog->isChecked();
    if (show == DockLog->isVisible()) {
        return;
    }
    if (show) {
        buildLogBody();
    }
    const bool sized = !isMaximized() && !isFullScreen() && !DockLog->isFloating();
    const int before = width();
    DockLog->setVisible(show);
    if (!sized) {
        return;
    }
    // The window's minimum follows the panel only once its layout has run.
    if (layout()) {
        layout()->activate();
    }
    if (show) {
        // The window grows by the panel, so the tabs keep their room, but no
        // wider than the screen, and it moves left where it would reach past
        // the screen's right edge (the panel's buttons are at its right).
        int want = before + std::max(DockLog->property(LogWidth).toInt(),
                                     DockLog->minimumSizeHint().width());
        const QRect screenArea = screen() ? screen()->availableGeometry() : QRect();
        const int frame = frameGeometry().width() - width();
        if (screenArea.isValid()) {
            want = std::min(want, std::max(before, screenArea.width() - frame));
        }
        if (width() < want) {
            resize(want, height());
        }
        setProperty(GrownBy, width() - before);
        // The panel takes what the window grew by, and the form keeps its
        // room: where the screen stopped the growth, the panel is the narrower.
        if (layout()) {
            layout()->activate();
        }
        resizeDocks(
            {DockLog},
            {std::max(DockLog->property(LogWidth).toInt(), DockLog->minimumSizeHint().width())},
            Qt::Horizontal);
        if (screenArea.isValid()) {
            const int over = x() + width() + frame - 1 - screenArea.right();
            if (over > 0) {
                move(std::max(screenArea.left(), x() - over), y());
            }
        }
    } else {
        const int grown = property(GrownBy).toInt();
        setProperty(GrownBy, 0);
        if (grown > 0) {
            resize(std::max(width() - grown, minimumSizeHint().width()), height());
        }
    }
}

void TFormMain::ButtonLogClearClick() {
    Session->log().clear();
}

void TFormMain::ButtonLogSaveClick() {
    dialogs::FileDialogOptions o;
    o.title = QStringLiteral("保存通讯记录");
    o.filter = QStringLiteral("通讯记录 (*.txt *.log);;所有文件 (*)");
    o.defaultSuffix = QStringLiteral("txt");
    o.directory = QStringLiteral("通讯记录.txt");
    const QString path = dialogs::getSaveFileName(this, o);
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    const bool hex = CheckBoxLogHex && CheckBoxLogHex->isChecked();
    const QByteArray text = Session->log().toText(hex).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        dialogs::message(this,
                         QStringLiteral("通讯记录未能保存到“%1”：%2").arg(path, file.errorString()),
                         QString(), dialogs::Icon::Error);
    }
}

void TFormMain::showLogEntry(const CommLogEntry& entry) {
    QScrollBar* bar = MemoLog->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    MemoLog->appendPlainText(CommLog::formatEntry(entry, CheckBoxLogHex->isChecked()));
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}

void TFormMain::renderLog() {
    const QString text = Session->log().toText(CheckBoxLogHex->isChecked());
    MemoLog->setPlainText(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());
}

void TFormMain::SessionBusyChanged(bool isBusy) {
    if (isBusy) {
        // Disabling the button that started the command sends the focus on to
        // the next control; it comes back when the command is over, so the next
        // key press goes where the user left it, not to whatever came next
        // (the download mode's tick box).
        FocusBeforeCommand = focusWidget();
        // An answer left from an earlier command must not pass for this one's.
        RichEdit1->clear();
        DisabledDuringCommand.clear();
        QList<QWidget*> widgets{ComboBoxDownCom,  ButtonOpen, ButtonReadVer,
                                ButtonReadStrong, Button1,    ButtonDownload,
                                Button2,          TabSheet1,  PageControl1->tabBar()};
        widgets += SettingsView->inputParts();
        QList<QObject*> all(widgets.begin(), widgets.end());
        // Menu items and their shortcuts, whoever added them.
        for (QAction* a : findChildren<QAction*>()) {
            all << a;
        }
        for (QObject* o : all) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isEnabled()) {
                w->setEnabled(false);
                DisabledDuringCommand << o;
            } else if (auto* a = qobject_cast<QAction*>(o); a && a->isEnabled()) {
                a->setEnabled(false);
                DisabledDuringCommand << o;
            }
        }
        return;
    }
    // Only what was enabled before the command is enabled again.
    for (QObject* o : std::as_const(DisabledDuringCommand)) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            w->setEnabled(true);
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->setEnabled(true);
        }
    }
    DisabledDuringCommand.clear();
    if (FocusBeforeCommand && FocusBeforeCommand->isEnabled() &&
        FocusBeforeCommand->isVisibleTo(this)) {
        FocusBeforeCommand->setFocus(Qt::OtherFocusReason);
    }
    FocusBeforeCommand = nullptr;
}

void TFormMain::SessionPortLost(const QString& portName) {
    Timer1Timer();
    dialogs::message(this, SerialLink::lostText(portName), QString(), dialogs::Icon::Error);
}

// The waits of a command take no input, so that nothing held back starts a
// second command. Two things get through all the same: the stop button while a
// download runs, and a box that the wait itself brought up (the question the
// close box asks). Input reaches a window before its widget; the window passes
// it on and the widget is judged.
bool TFormMain::letThroughDuringWait(QObject* receiver) const {
    if (receiver->isWindowType()) {
        return true;
    }
    QObject* o = receiver;
    while (o && !o->isWidgetType()) {
        o = o->parent();
    }
    if (!o) {
        return false;
    }
    const auto* w = static_cast<const QWidget*>(o);
    if (w->window() != this) {
        return true;
    }
    return Session->downloading() && w == ButtonDownload && ButtonDownload->isEnabled();
}
