#include "ui/window/DeviceCommands.h"

#include "device/DownloadPlan.h"
#include "device/DownloadPrefs.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "device/UnitDriver.h"
#include "project/Project.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

const QString PortClosedText = QStringLiteral("请先打开串口！");
const QString NoPortText =
    QStringLiteral("请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！");
const QString CommaInPortText = QStringLiteral("串口名称“%1”中不能含有逗号！");
const QString ConfigOkText = QStringLiteral("成功进入配置模式！");
const QString DownloadText = QStringLiteral("下载配置");
const QString StopText = QStringLiteral("停止下载");
const QString StoppingText = QStringLiteral("正在停止…");

// Holds the window busy for the length of one command; a close asked for
// meanwhile happens when the guard lets go.
class BusyGuard {
public:
    explicit BusyGuard(DeviceCommands& commands)
        : commands_(commands), held_(commands.beginBusy()) {}
    ~BusyGuard() {
        if (held_)
            commands_.endBusy();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool held() const { return held_; }

private:
    DeviceCommands& commands_;
    bool held_;
};

} // namespace

DeviceCommands::DeviceCommands(Project& project, DeviceSession& session, QWidget* window,
                               const DeviceControls& controls)
    : QObject(window), project_(project), session_(session), window_(window),
      ComboBoxDownCom_(controls.ComboBoxDownCom), ButtonOpen_(controls.ButtonOpen),
      ButtonReadVer_(controls.ButtonReadVer), ButtonReadStrong_(controls.ButtonReadStrong),
      Button1_(controls.Button1), ButtonDownload_(controls.ButtonDownload),
      Button2_(controls.Button2), CheckBoxFastDownload_(controls.CheckBoxFastDownload),
      RichEdit1_(controls.RichEdit1), ProgressBar1_(controls.ProgressBar1),
      StatusBar1_(controls.StatusBar1), alsoLocked_(controls.alsoLocked) {
    // The device steps from the keyboard, wherever the focus is: the keys run
    // the buttons' own handlers and are named in the buttons' tooltips.
    auto action = [this](const char* name, const QString& caption, Qt::Key key,
                         void (DeviceCommands::*handler)()) {
        auto* a = new QAction(caption, window_);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, handler);
        window_->addAction(a);
        return a;
    };
    NOpenPort_ = action("NOpenPort", QStringLiteral("打开串口"), Qt::Key_F5,
                        &DeviceCommands::ButtonOpenClick);
    NEnterConfig_ = action("NEnterConfig", QStringLiteral("进入配置"), Qt::Key_F6,
                           &DeviceCommands::Button1Click);
    NDownload_ =
        action("NDownload", DownloadText, Qt::Key_F7, &DeviceCommands::ButtonDownloadClick);
    ButtonOpen_->setToolTip(keyTip(QStringLiteral("打开或关闭串口"), NOpenPort_));
    Button1_->setToolTip(keyTip(QStringLiteral("进入配置"), NEnterConfig_));
    ButtonDownload_->setToolTip(keyTip(DownloadText, NDownload_));

    // Beside the download step: unticked at first, then as the user left it.
    CheckBoxFastDownload_->setChecked(LoadDownloadOptions().mode == AckMode::Fast);
    connect(CheckBoxFastDownload_, &QCheckBox::toggled, this, &SaveFastDownload);

    connect(ButtonReadVer_, &QPushButton::clicked, this, &DeviceCommands::ButtonReadVerClick);
    connect(ButtonReadStrong_, &QPushButton::clicked, this, &DeviceCommands::ButtonReadStrongClick);
    connect(Button1_, &QPushButton::clicked, this, &DeviceCommands::Button1Click);
    connect(ButtonDownload_, &QPushButton::clicked, this, &DeviceCommands::ButtonDownloadClick);
    connect(Button2_, &QPushButton::clicked, this, &DeviceCommands::Button2Click);

    connect(&session_, &DeviceSession::busyChanged, this, &DeviceCommands::sessionBusyChanged);
    connect(&session_, &DeviceSession::portLost, this, &DeviceCommands::sessionPortLost);
    session_.realWaiter().setLetThrough(
        [this](QObject* receiver, QEvent* event) { return letThroughDuringWait(receiver, event); });

    // The port button's caption follows the port as the session reports it.
    connect(&session_, &DeviceSession::openChanged, this, &DeviceCommands::showPortState);

    connect(ComboBoxDownCom_, &PortComboBox::aboutToDropDown, this,
            &DeviceCommands::ComboBoxDownComDropDown);
    connect(ComboBoxDownCom_, &QComboBox::activated, this, &DeviceCommands::ComboBoxDownComChange);
    connect(ComboBoxDownCom_, &QComboBox::editTextChanged, this, [this] {
        // Typing a port name is a change of choice too; refilling the list is not.
        if (ComboBoxDownCom_->lineEdit() && ComboBoxDownCom_->lineEdit()->hasFocus()) {
            ComboBoxDownComChange();
        }
    });
    connect(ButtonOpen_, &QPushButton::clicked, this, &DeviceCommands::ButtonOpenClick);
}

QString DeviceCommands::keyTip(const QString& text, const QAction* action) {
    return QStringLiteral("%1 (%2)").arg(text,
                                         action->shortcut().toString(QKeySequence::NativeText));
}

QString DeviceCommands::keyTip(const QString& text, Qt::Key key) {
    return QStringLiteral("%1 (%2)").arg(text,
                                         QKeySequence(key).toString(QKeySequence::NativeText));
}

void DeviceCommands::announce(QWidget* outcome) {
    QAccessibleEvent event(outcome, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// --- the port ---------------------------------------------------------------

void DeviceCommands::ComboBoxDownComDropDown() {
    const QList<PortEntry> ports = EnumeratePorts();
    // Refilling the rows is no change of choice: the open port stays open.
    const QSignalBlocker blocker(ComboBoxDownCom_);
    ComboBoxDownCom_->clear();
    if (portNames_.size() < ports.size())
        portNames_.resize(ports.size());
    for (qsizetype i = 0; i < ports.size(); ++i) {
        ComboBoxDownCom_->addItem(ports[i].friendlyName, ports[i].systemName);
        portNames_[i] = ports[i].systemName;
    }
    // The rows name whole device paths and adapters: the drop-down list is as
    // wide as its longest row, wider than the box where it must be.
    QAbstractItemView* rows = ComboBoxDownCom_->view();
    rows->setMinimumWidth(rows->sizeHintForColumn(0) + 2 * rows->frameWidth() +
                          rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // Adding the first row would choose it; the list starts with no choice.
    ComboBoxDownCom_->setCurrentIndex(-1);
    ComboBoxDownCom_->clearEditText();
}

void DeviceCommands::ComboBoxDownComChange() {
    // The port stays as it is while the unit is being talked to (the restart's
    // wait keeps the window live, and the list is disabled meanwhile).
    if (busy())
        return;
    session_.close();
}

QString DeviceCommands::chosenPort() const {
    const int row = ComboBoxDownCom_->currentIndex();
    const QString shown = ComboBoxDownCom_->currentText();
    if (row >= 0 && row < portNames_.size() && shown == ComboBoxDownCom_->itemText(row))
        return portNames_[row];
    return shown.trimmed();
}

void DeviceCommands::showPort(const QString& port) {
    ComboBoxDownCom_->setCurrentIndex(-1);
    ComboBoxDownCom_->setEditText(port);
}

void DeviceCommands::ButtonOpenClick() {
    if (busy())
        return;
    project_.fillSettingsBlock();
    const QString parity = uart::parityLetter(project_.deviceSettings().UartWord);

    if (session_.serialLink().Active()) {
        session_.close();
        return;
    }

    // A chosen row opens its port; text typed over the list (a port name or a
    // device path) is opened as it stands.
    const QString name = chosenPort();
    if (name.isEmpty()) {
        dialogs::message(window_, NoPortText);
        return;
    }
    if (name.contains(QLatin1Char(','))) {
        // The parameters text is split at commas; such a name would open the
        // wrong port with the wrong settings.
        dialogs::message(window_, CommaInPortText.arg(name));
        return;
    }

    // The port opens with the serial values the settings tab shows.
    const PlcSideValues plc = project_.plcSideValues();
    const QString params = MakePortParams(name, plc.baudText, parity, plc.bitsText, plc.stopText);
    QString why;
    if (!session_.open(params, &why))
        dialogs::message(window_, why, QString(), dialogs::Icon::Error);
}

void DeviceCommands::showPortState() {
    ButtonOpen_->setText(session_.link().Active() ? QStringLiteral("关闭串口")
                                                  : QStringLiteral("打开串口"));
}

// --- the commands that talk to the unit directly ----------------------------

bool DeviceCommands::readyForCommand() {
    if (busy())
        return false;
    if (!session_.link().Active()) {
        dialogs::message(window_, PortClosedText);
        return false;
    }
    return true;
}

void DeviceCommands::Button1Click() {
    if (!readyForCommand())
        return;
    const BusyGuard guard(*this);
    const ExchangeResult r = session_.enterConfig();
    if (r.acknowledged)
        dialogs::message(window_, ConfigOkText, QString(), dialogs::Icon::Information);
    else
        dialogs::message(window_, EnterConfigFailureText(r, session_.portName()), QString(),
                         r.linkLost ? dialogs::Icon::Error : dialogs::Icon::Warning);
}

void DeviceCommands::runQuery(DeviceSession::Query which) {
    if (!readyForCommand())
        return;
    const BusyGuard guard(*this);
    // An answer left from an earlier command must not pass for this one's.
    RichEdit1_->clear();
    const DeviceSession::QueryOutcome o = session_.query(which);
    if (o.linkLost) {
        // The port went away during the wait: nothing was read, and an empty box
        // would look like a silent unit.
        dialogs::message(window_, SerialLink::lostText(session_.portName()), QString(),
                         dialogs::Icon::Error);
        return;
    }
    RichEdit1_->setPlainText(ReplyBoxText(o.answer));
    // The answer is the outcome of the command, as a box is for the others: a
    // screen reader speaks it as it speaks a box.
    announce(RichEdit1_);
    if (o.silent)
        dialogs::message(window_, NoAnswerText, QString(), dialogs::Icon::Warning);
}

void DeviceCommands::ButtonReadVerClick() {
    runQuery(DeviceSession::Query::Info);
}

void DeviceCommands::ButtonReadStrongClick() {
    runQuery(DeviceSession::Query::Signal);
}

void DeviceCommands::Button2Click() {
    runQuery(DeviceSession::Query::Reboot);
}

// --- the download -------------------------------------------------------------

// The whole configuration goes to the unit as one acknowledged AT command
// after another, with the bar showing how far it got. While it runs the button
// reads "停止下载" and stops it after the command in flight.
void DeviceCommands::ButtonDownloadClick() {
    if (session_.downloading()) {
        // The button is the stop button now; the run ends after the command in flight.
        session_.requestCancel();
        ButtonDownload_->setText(StoppingText);
        ButtonDownload_->setEnabled(false);
        return;
    }
    if (busy()) {
        return;
    }
    UnitJob job;
    if (!prepareDownload(job)) {
        return;
    }
    // Refusals above leave the window as it was; from here on the unit is talked to.
    if (!beginBusy()) {
        return;
    }
    runDownload(job);
    endBusy();
}

// Every command is built before the first goes out, so a text the unit cannot
// take stops the download with nothing sent; false when it does not start.
bool DeviceCommands::prepareDownload(UnitJob& job) {
    const VarTable& vars = project_.varTable();
    const DeviceSettings& settings = project_.deviceSettings();
    // Worked out before anything else, from the table as it stands at the click.
    const int step = DownloadStep(vars.VarCount);

    project_.fillSettingsBlock();
    if (!session_.link().Active()) {
        dialogs::message(window_, PortClosedText);
        return false;
    }

    // The PLC-side values go out as the settings tab shows them.
    const PlcSideValues plc = project_.plcSideValues();

    job.port = session_.portName();
    job.plan = PlanDownload(vars, settings, plc);
    if (!job.plan.ok()) {
        dialogs::message(window_, job.plan.error, QString(), dialogs::Icon::Warning);
        return false;
    }
    Q_ASSERT(job.plan.step == step);
    // A unit downloaded with the placeholder identity would log in to the cloud
    // as every other such unit does: asked first, with 取消 for Enter.
    const QStringList placeholders = PlaceholderIdentityNotes(settings);
    if (!placeholders.isEmpty() &&
        !dialogs::question(
            window_, placeholders.join(QStringLiteral("，")) + QStringLiteral("，确定下载吗？"),
            QStringLiteral("下载"), QStringLiteral("取消"), DownloadText)) {
        return false;
    }
    job.options = LoadDownloadOptions();
    job.options.mode = CheckBoxFastDownload_->isChecked() ? AckMode::Fast : AckMode::Standard;
    return true;
}

void DeviceCommands::runDownload(const UnitJob& job) {
    const int total = int(job.plan.commands.size());

    ButtonDownload_->setText(StopText);
    ButtonDownload_->setToolTip(keyTip(StopText, Qt::Key_Escape));
    ButtonDownload_->setEnabled(true);
    // The stop button takes the keyboard for the length of the run: Space or
    // Enter on it, or Escape anywhere in the window, stops the download.
    ButtonDownload_->setFocus(Qt::OtherFocusReason);
    ProgressBar1_->setValue(0);
    ProgressBar1_->setFormat(QStringLiteral("0/%1").arg(total));
    ProgressBar1_->setTextVisible(true);
    ProgressBar1_->show();
    UnitEvents events;
    events.position = [this](const QString&, int position) { ProgressBar1_->setValue(position); };
    events.progress = [this](const QString&, int done, int all) {
        ProgressBar1_->setFormat(QStringLiteral("%1/%2").arg(done).arg(all));
    };
    events.fallback = [this](const QString&, const QByteArray& head) {
        ProgressBar1_->setFormat(QStringLiteral("%1 改用标准方式重发").arg(QLatin1String(head)));
    };
    // The port is open already: the driver uses it as it is and leaves it open.
    const UnitResult result = RunUnit(session_, job, events);
    ButtonDownload_->setText(DownloadText);
    ButtonDownload_->setToolTip(keyTip(DownloadText, NDownload_));

    if (result.ok()) {
        // The count's steps are rounded down and never reach the end; a download
        // that is done shows a full bar beside its message.
        ProgressBar1_->setValue(ProgressBar1_->maximum());
        dialogs::message(window_, QStringLiteral("下载成功！"), QString(),
                         dialogs::Icon::Information);
    } else {
        dialogs::message(window_, result.failure, QString(),
                         result.linkLost || result.outcome == UnitOutcome::PortFailed
                             ? dialogs::Icon::Error
                             : dialogs::Icon::Warning);
    }
    ProgressBar1_->hide();
}

// --- waiting on the unit ----------------------------------------------------

bool DeviceCommands::busy() const {
    return session_.busy();
}

bool DeviceCommands::beginBusy() {
    return session_.beginCommand();
}

void DeviceCommands::endBusy() {
    session_.endCommand();
    if (closeRequested_) {
        closeRequested_ = false;
        QTimer::singleShot(0, window_, &QWidget::close);
    }
}

bool DeviceCommands::holdClose() {
    if (!busy()) {
        return false;
    }
    if (!session_.downloading()) {
        // Held until the command in progress has ended (a few seconds at most).
        closeRequested_ = true;
        return true;
    }
    // A download can take half a minute: the user decides whether it stops.
    if (!closeRequested_ &&
        dialogs::question(window_,
                          QStringLiteral("正在下载配置。\n停止下载并关闭窗口吗？正在发送的命令"
                                         "会先完成，其余命令不再发送。"),
                          QStringLiteral("停止下载"), QStringLiteral("继续下载"))) {
        closeRequested_ = true;
        session_.requestCancel();
    }
    return true;
}

void DeviceCommands::sessionBusyChanged(bool isBusy) {
    if (isBusy) {
        // Disabling the button that started the command sends the focus on to
        // the next control; it comes back when the command is over, so the next
        // key press goes where the user left it, not to whatever came next
        // (the download mode's tick box).
        focusBeforeCommand_ = window_->focusWidget();
        // An answer left from an earlier command must not pass for this one's.
        RichEdit1_->clear();
        disabledDuringCommand_.clear();
        if (StatusBar1_) {
            StatusBar1_->clearMessage();
        }
        QList<QObject*> all{ComboBoxDownCom_, ButtonOpen_,     ButtonReadVer_, ButtonReadStrong_,
                            Button1_,         ButtonDownload_, Button2_};
        for (QWidget* w : std::as_const(alsoLocked_)) {
            all << w;
        }
        // Menu items and their shortcuts, whoever added them.
        for (QAction* a : window_->findChildren<QAction*>()) {
            all << a;
        }
        for (QObject* o : all) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isEnabled()) {
                w->setEnabled(false);
                disabledDuringCommand_ << o;
            } else if (auto* a = qobject_cast<QAction*>(o); a && a->isEnabled()) {
                a->setEnabled(false);
                disabledDuringCommand_ << o;
            }
        }
        return;
    }
    // Only what was enabled before the command is enabled again.
    for (QObject* o : std::as_const(disabledDuringCommand_)) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            w->setEnabled(true);
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->setEnabled(true);
        }
    }
    disabledDuringCommand_.clear();
    if (StatusBar1_) {
        StatusBar1_->clearMessage();
    }
    if (focusBeforeCommand_ && focusBeforeCommand_->isEnabled() &&
        focusBeforeCommand_->isVisibleTo(window_)) {
        focusBeforeCommand_->setFocus(Qt::OtherFocusReason);
    }
    focusBeforeCommand_ = nullptr;
}

void DeviceCommands::sessionPortLost(const QString& portName) {
    showPortState();
    dialogs::message(window_, SerialLink::lostText(portName), QString(), dialogs::Icon::Error);
}

// The waits of a command take no input, so that nothing held back starts a
// second command. Two things get through all the same: the stop button while a
// download runs (Escape anywhere in the window presses it), and a box that the
// wait itself brought up (the question the close box asks). A key that is
// refused says why in the status bar. Input reaches a window before its widget;
// the window passes it on and the widget is judged.
bool DeviceCommands::letThroughDuringWait(QObject* receiver, QEvent* event) {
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
    if (w->window() != window_) {
        return true;
    }
    const bool stoppable = session_.downloading() && ButtonDownload_->isEnabled();
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (stoppable && key->key() == Qt::Key_Escape) {
            ButtonDownloadClick();
            return false;
        }
        const bool pressesButton = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                                   key->key() == Qt::Key_Enter || key->key() == Qt::Key_Select;
        if (stoppable && w == ButtonDownload_ && pressesButton) {
            return true;
        }
        sayWhyRefused(key);
        return false;
    }
    return stoppable && w == ButtonDownload_;
}

void DeviceCommands::sayWhyRefused(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return; // a modifier on its own starts nothing
    default:
        break;
    }
    if (!StatusBar1_) {
        return;
    }
    const QString why =
        session_.downloading()
            ? (ButtonDownload_->isEnabled()
                   ? QStringLiteral(
                         "正在下载配置，其他操作请等下载结束；按 Esc 或“停止下载”可停止下载。")
                   : QStringLiteral("正在停止下载，请等正在发送的命令完成。"))
            : QStringLiteral("正在与设备通讯，请等当前命令结束。");
    if (StatusBar1_->currentMessage() != why) {
        StatusBar1_->showMessage(why);
    }
}
