/*
 * Shows one production station and passes the operator's actions on to it. The constructor builds
 * the widgets, wires them to the Station it owns, paints the first state and only then begins the
 * station. From there control goes out as calls on station_ and comes back as signals that repaint
 * a tile, the counters or the message bands. Stopping all units, switching auto-start off and
 * leaving pass through supervised() and the PIN panel first. Slots count from 0 in the code and
 * from 1 in the texts shown.
 */
#include "ui/production/ProductionWindow.h"

#include "production/Station.h"
#include "production/SupervisorPin.h"
#include "ui/production/PinPanel.h"
#include "ui/production/ShiftPanel.h"
#include "ui/production/StationTile.h"
#include "ui/widgets/Announcer.h"
#include "ui/widgets/Dialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

using namespace production;

namespace {
// The longest leaving waits for the units' commands in flight to end.
constexpr int LeaveWaitMs = 60000;
} // namespace

ProductionWindow::ProductionWindow(std::unique_ptr<Station> station, QWidget* parent)
    : QMainWindow(parent), station_(std::move(station)) {
    setObjectName(QStringLiteral("ProductionWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    Station& st = *station_;
    setWindowTitle(
        QStringLiteral("生产工位 %1 — %2").arg(st.setup().station, st.projectFileName()));
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);
    v->addLayout(buildHead());
    buildBands();
    v->addWidget(LabelSameIdentity_);
    PanelPin_ = new PinPanel;
    v->addWidget(PanelPin_);
    v->addWidget(LabelWarning_);
    v->addWidget(LabelProblem_);
    v->addLayout(buildBar());
    v->addWidget(buildTiles(), 1);
    setCentralWidget(central);
    // The build calls above must all have run: connectStation(), showSlot() and showCounters() use
    // the widgets they create without a null check.
    connectStation();
    for (int i = 0; i < st.slotCount(); ++i) {
        showSlot(i);
    }
    showCounters();
    // Handed over by hand, because the text put into the field by buildHead() emits no
    // editingFinished.
    st.setOperatorName(EditOperator_->text());
    if (EditOperator_->text().trimmed().isEmpty()) {
        EditOperator_->setFocus();
    } else if (st.setup().scan != ScanMode::Off) {
        EditScan_->setFocus();
    }
    // Comes last, so that whatever the station signals from here on finds its handlers connected
    // and its tiles in place.
    st.begin();
}

// The project, as the operator compares it with the work order.
QLayout* ProductionWindow::buildHead() {
    const Station& st = *station_;
    LabelProject_ = new QLabel;
    LabelProject_->setObjectName(QStringLiteral("LabelProject"));
    LabelProject_->setAccessibleName(QStringLiteral("工程"));
    LabelProject_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelProject_->setText(QStringLiteral("工程：%1　协议：%2　变量：%3 个　工位名：%4")
                               .arg(st.projectFileName(), st.protocolName())
                               .arg(st.variableCount())
                               .arg(st.setup().station));
    LabelFingerprint_ = new QLabel(QStringLiteral("下载指纹：%1").arg(st.fingerprint()));
    LabelFingerprint_->setToolTip(
        QStringLiteral("每台设备收到的全部字节的 SHA-256 的前 8 位；台账给各台设备的身份字段"
                       "以列名代替，不计入。请与工单核对（dtuconfig-cli fingerprint 工程 "
                       "--ledger 台账 打印同一指纹）。"));
    LabelFingerprint_->setObjectName(QStringLiteral("LabelFingerprint"));
    LabelFingerprint_->setAccessibleName(QStringLiteral("下载指纹"));
    LabelFingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = LabelFingerprint_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    LabelFingerprint_->setFont(big);
    // Who works the station, kept in each unit's record; offered from the
    // last shift, asked for (focused) when there is none.
    EditOperator_ = new QLineEdit(st.setup().lastOperator);
    EditOperator_->setObjectName(QStringLiteral("EditOperator"));
    EditOperator_->setAccessibleName(QStringLiteral("操作员"));
    EditOperator_->setPlaceholderText(QStringLiteral("请输入操作员"));
    EditOperator_->setMaximumWidth(160);
    auto* operatorCaption = new QLabel(QStringLiteral("操作员(&O)："));
    operatorCaption->setBuddy(EditOperator_);
    auto* head = new QHBoxLayout;
    head->addWidget(LabelProject_, 1);
    head->addWidget(operatorCaption);
    head->addWidget(EditOperator_);
    head->addWidget(LabelFingerprint_);
    // The scan field: a barcode scanner types a line and Enter into it.
    EditScan_ = new QLineEdit;
    EditScan_->setObjectName(QStringLiteral("EditScan"));
    EditScan_->setAccessibleName(QStringLiteral("扫描"));
    EditScan_->setPlaceholderText(st.setup().scan == ScanMode::Required
                                      ? QStringLiteral("先扫描设备的条码，再插上设备")
                                      : QStringLiteral("可扫描设备的条码"));
    LabelScan_ = new QLabel;
    LabelScan_->setObjectName(QStringLiteral("LabelScan"));
    auto* caption = new QLabel(QStringLiteral("扫描(&C)："));
    caption->setBuddy(EditScan_);
    auto* scan = new QHBoxLayout;
    scan->addWidget(caption);
    scan->addWidget(EditScan_, 1);
    scan->addWidget(LabelScan_, 1);
    const bool scanning = st.setup().scan != ScanMode::Off;
    // The casts give the braced list one element type; with three different pointer types `auto`
    // could not deduce it.
    for (QWidget* w : {static_cast<QWidget*>(caption), static_cast<QWidget*>(EditScan_),
                       static_cast<QWidget*>(LabelScan_)}) {
        // Hiding the field also switches scanning off elsewhere: the tiles' typed handler and
        // announce() test EditScan_->isVisible() before they move the focus to it.
        w->setVisible(scanning);
    }
    auto* v = new QVBoxLayout;
    v->addLayout(head);
    v->addLayout(scan);
    return v;
}

// The ledger's warning and the station's problems, hidden until there is one.
void ProductionWindow::buildBands() {
    // Without a ledger, for as long as the station is open: every unit gets
    // the one identity of the project.
    LabelSameIdentity_ = new QLabel;
    LabelSameIdentity_->setObjectName(QStringLiteral("LabelSameIdentity"));
    LabelSameIdentity_->setAccessibleName(QStringLiteral("身份"));
    LabelSameIdentity_->setWordWrap(true);
    LabelSameIdentity_->setStyleSheet(QStringLiteral(
        "QLabel { background: #fef3c7; color: #7c2d12; border: 1px solid #b45309; padding: 4px; "
        "}"));
    const QString same = station_->sameIdentityNote();
    LabelSameIdentity_->setText(QStringLiteral("⚠ ") + same);
    // Set once here. showCounters() refreshes the ledger's warning below but not this note.
    LabelSameIdentity_->setVisible(!same.isEmpty());
    LabelWarning_ = new QLabel;
    LabelWarning_->setObjectName(QStringLiteral("LabelWarning"));
    LabelWarning_->setAccessibleName(QStringLiteral("台账警告"));
    LabelWarning_->setWordWrap(true);
    LabelWarning_->setStyleSheet(QStringLiteral(
        "QLabel { background: #fef3c7; color: #7c2d12; border: 2px solid #b45309; padding: 6px; "
        "font-weight: bold; }"));
    LabelWarning_->hide();
    LabelProblem_ = new QLabel;
    LabelProblem_->setObjectName(QStringLiteral("LabelProblem"));
    LabelProblem_->setAccessibleName(QStringLiteral("提示"));
    LabelProblem_->setWordWrap(true);
    LabelProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    LabelProblem_->setStyleSheet(
        QStringLiteral("QLabel { color: #b91c1c; border: 1px solid #b91c1c; padding: 4px; }"));
    // Shared by the station's problems, failed labels, refused reprints and the record folder's
    // path. The newest message replaces the one before it, and nothing in this class hides the
    // band again once it is shown.
    LabelProblem_->hide();
}

// 全部开始, 全部停止, 自动开始, the counters and the records.
QLayout* ProductionWindow::buildBar() {
    auto* bar = new QHBoxLayout;
    ButtonStartAll_ = new QPushButton(QStringLiteral("全部开始 (F5)"));
    ButtonStartAll_->setObjectName(QStringLiteral("ButtonStartAll"));
    ButtonStartAll_->setAccessibleName(QStringLiteral("全部开始"));
    ButtonStartAll_->setShortcut(QKeySequence(Qt::Key_F5));
    ButtonStopAll_ = new QPushButton(QStringLiteral("全部停止"));
    ButtonStopAll_->setObjectName(QStringLiteral("ButtonStopAll"));
    CheckBoxAutoStart_ = new QCheckBox(QStringLiteral("自动开始"));
    CheckBoxAutoStart_->setObjectName(QStringLiteral("CheckBoxAutoStart"));
    CheckBoxAutoStart_->setToolTip(QStringLiteral(
        "每秒询问空闲工位的设备信息，插上一台新设备（IMEI 与上一台不同）即自动开始下载。"));
    // Set before connectStation() connects toggled, so showing the station's present state does
    // not count as the operator switching it.
    CheckBoxAutoStart_->setChecked(station_->autoStart());
    ButtonShift_ = new QPushButton(QStringLiteral("今日统计(&T)"));
    ButtonShift_->setObjectName(QStringLiteral("ButtonShift"));
    ButtonShift_->setAccessibleName(QStringLiteral("今日统计"));
    ButtonOpenRecords_ = new QPushButton(QStringLiteral("打开记录文件夹"));
    ButtonOpenRecords_->setObjectName(QStringLiteral("ButtonOpenRecords"));
    LabelCounters_ = new QLabel;
    LabelCounters_->setObjectName(QStringLiteral("LabelCounters"));
    LabelCounters_->setAccessibleName(QStringLiteral("计数"));
    LabelLastOutcome_ = new Announcer;
    LabelLastOutcome_->setObjectName(QStringLiteral("LabelLastOutcome"));
    LabelLedger_ = new QLabel;
    LabelLedger_->setObjectName(QStringLiteral("LabelLedger"));
    LabelLedger_->setAccessibleName(QStringLiteral("台账"));
    bar->addWidget(ButtonStartAll_);
    bar->addWidget(ButtonStopAll_);
    bar->addWidget(CheckBoxAutoStart_);
    bar->addSpacing(12);
    bar->addWidget(LabelCounters_, 1);
    bar->addWidget(LabelLastOutcome_);
    bar->addWidget(LabelLedger_);
    bar->addWidget(ButtonShift_);
    bar->addWidget(ButtonOpenRecords_);
    return bar;
}

// A tile per slot, Tab moving from one to the next.
QWidget* ProductionWindow::buildTiles() {
    auto* tilesArea = new QWidget;
    auto* grid = new QGridLayout(tilesArea);
    const Station& st = *station_;
    const int n = st.slotCount();
    // Two rows at most: 2 x 2 for four slots, four across for more.
    const int columns = n <= 3 ? n : (n == 4 ? 2 : 4);
    for (int i = 0; i < n; ++i) {
        auto* t = new StationTile(i, st.port(i));
        tiles_ << t;
        // Slots fill row by row: with six slots there are four columns, so slot 5 lands in row 5 /
        // 4 = 1, column 5 % 4 = 1. tiles_ is filled in the same order, which lets showSlot() use
        // the slot number as its index.
        grid->addWidget(t, i / columns, i % columns);
        connect(t, &StationTile::startRequested, this, [this, i] { station_->start(i); });
        connect(t, &StationTile::stopRequested, this, [this, i] { station_->stop(i); });
        t->setReprintShown(st.setup().label.enabled);
        connect(t, &StationTile::reprintRequested, this, [this, i] {
            if (!station_->reprintLabel(i)) {
                LabelProblem_->setText(QStringLiteral("⚠ 工位 %1 没有可重印的标签。").arg(i + 1));
                LabelProblem_->show();
            }
        });
        // Typing on a tile starts a scan meant for that slot. The tile received the keys, so its
        // text is inserted by hand or the start of the code would be lost; with the focus moved,
        // the rest goes straight into the field.
        connect(t, &StationTile::typed, this, [this, i](const QString& text) {
            if (!EditScan_->isVisible()) {
                return;
            }
            // Stays set until takeScan() has passed it on with the finished line.
            scanSlot_ = i;
            EditScan_->setFocus();
            EditScan_->insert(text);
        });
    }
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    for (int i = 1; i < n; ++i) {
        // Done after the grid has taken the tiles: setTabOrder() needs both widgets in the same
        // window.
        setTabOrder(tiles_.at(i - 1), tiles_.at(i));
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScrollTiles"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from the bar straight to 工位 1: the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(tilesArea);
    return scroll;
}

// Ends a scan on Enter. The field is emptied before the station judges the code, so the next scan
// starts clean whether this one is taken or refused.
void ProductionWindow::takeScan() {
    const QString code = EditScan_->text();
    EditScan_->clear();
    QString why;
    // scanSlot_ is the tile the code was typed on, or -1 when it was typed into the field itself.
    // A negative result is a refusal explained by `why`; a result of 2 for the code “A1” reads
    // “A1”→ 工位 3.
    const int slot = station_->scanned(code, scanSlot_, &why);
    // The chosen tile counts for one scan only; otherwise the next code would be tied to the same
    // slot.
    scanSlot_ = -1;
    LabelScan_->setText(slot < 0
                            ? QStringLiteral("⚠ ") + why
                            : QStringLiteral("“%1”→ 工位 %2").arg(code.trimmed()).arg(slot + 1));
}

void ProductionWindow::connectStation() {
    connect(EditScan_, &QLineEdit::returnPressed, this, &ProductionWindow::takeScan);
    connect(ButtonShift_, &QPushButton::clicked, this, [this] {
        ShiftPanel* p = shiftPanel();
        p->show();
        p->raise();
        p->activateWindow();
    });
    // The figures follow each unit.
    connect(station_.get(), &Station::countersChanged, this, [this] {
        // Null until the panel is first asked for; a change of the counters does not create it.
        if (shift_) {
            shift_->refresh();
        }
    });
    connect(EditOperator_, &QLineEdit::editingFinished, this, [this] {
        station_->setOperatorName(EditOperator_->text());
        // Offered again at the next start of this station.
        StationSetup remembered = LoadSetup(station_->setup().station);
        // editingFinished also comes when the field loses the focus, so the setup is written only
        // if the name differs. It is loaded afresh so that only the operator's name changes in
        // what was saved, whatever setup this station was opened with.
        if (remembered.lastOperator != station_->operatorName()) {
            remembered.lastOperator = station_->operatorName();
            SaveSetup(remembered);
        }
    });
    connect(station_.get(), &Station::unitFailed, this, [this] {
        if (station_->setup().failureSound) {
            QApplication::beep();
        }
    });
    connect(ButtonStartAll_, &QPushButton::clicked, this, [this] { station_->startAll(); });
    // 全部停止, 自动开始 off and leaving are the supervisor's; a tile's own
    // start, stop and retry stay the operator's.
    connect(ButtonStopAll_, &QPushButton::clicked, this,
            [this] { supervised(QStringLiteral("全部停止"), [this] { station_->stopAll(); }); });
    // Switching on takes effect at once. Switching off is put back first and carried out only by
    // the supervised action, so after a cancelled PIN the box is still ticked and still agrees
    // with the station.
    connect(CheckBoxAutoStart_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            station_->setAutoStart(true);
            return;
        }
        if (!station_->autoStart()) {
            return;
        }
        // Stays on until the PIN is given.
        const QSignalBlocker still(CheckBoxAutoStart_);
        // Signals are blocked here, or ticking the box again would re-enter this handler and call
        // setAutoStart(true).
        CheckBoxAutoStart_->setChecked(true);
        // Without a PIN set, this action runs inside the call, while `still` is alive. The nested
        // blocker is harmless then: each one restores the state it found, so signals resume when
        // the outer one ends.
        supervised(QStringLiteral("关闭自动开始"), [this] {
            const QSignalBlocker quiet(CheckBoxAutoStart_);
            CheckBoxAutoStart_->setChecked(false);
            station_->setAutoStart(false);
        });
    });
    connect(ButtonOpenRecords_, &QPushButton::clicked, this, [this] {
        const QString folder = QDir::toNativeSeparators(station_->recordFolder());
        // The folder may not exist yet; mkpath() creates the missing parents too and leaves an
        // existing folder as it is.
        QDir().mkpath(station_->recordFolder());
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(station_->recordFolder()))) {
            // No file manager to show it: the path, to copy.
            QGuiApplication::clipboard()->setText(folder);
            LabelProblem_->setText(
                QStringLiteral("记录文件夹：%1（无法打开文件管理器；路径已复制到剪贴板）")
                    .arg(folder));
            LabelProblem_->show();
        }
    });
    connect(station_.get(), &Station::slotChanged, this, &ProductionWindow::showSlot);
    connect(station_.get(), &Station::announced, this, &ProductionWindow::announce);
    connect(station_.get(), &Station::countersChanged, this, &ProductionWindow::showCounters);
    connect(station_.get(), &Station::problem, this, [this](const QString& text) {
        LabelProblem_->setText(QStringLiteral("⚠ ") + text);
        LabelProblem_->show();
    });
    connect(station_.get(), &Station::labelWanted, this, [this](int slot, const LabelFields& f) {
        // The sink is set after construction, when the station has already begun. Until then a
        // wanted label is passed over without a message.
        if (!labelSink_) {
            return;
        }
        // The sink runs within this handler and answers with the reason for a failure; an empty
        // text means there is nothing to report.
        const QString why = labelSink_(slot, f);
        if (!why.isEmpty()) {
            LabelProblem_->setText(
                QStringLiteral("⚠ 工位 %1 的标签未能打印：%2").arg(slot + 1).arg(why));
            LabelProblem_->show();
        }
    });
}

// Defined where Station.h is included, because unique_ptr needs the complete type to delete the
// station.
ProductionWindow::~ProductionWindow() = default;

// Creates the panel on first use and returns the same one afterwards. It keeps the record folder
// and station name read at that moment.
ShiftPanel* ProductionWindow::shiftPanel() {
    if (!shift_) {
        shift_ = new ShiftPanel(station_->recordFolder(), station_->setup().station, this);
    }
    return shift_;
}

void ProductionWindow::setLabelSink(std::function<QString(int, const LabelFields&)> sink) {
    labelSink_ = std::move(sink);
}

// Repaints the whole tile from the station's current view, so no change has to be tracked here.
// The slot must be below slotCount(), since at() does not accept an index out of range.
void ProductionWindow::showSlot(int slot) {
    tiles_.at(slot)->display(station_->view(slot));
}

void ProductionWindow::announce(int slot, const QString& text) {
    // An outcome is an alert: readers say it even when the focus is elsewhere.
    // The tile's own state label and description tell the other changes.
    const SlotPhase phase = station_->view(slot).phase;
    // The decision rests on the slot's phase at this moment, not on the text. Announcements in
    // other phases are not spoken and leave the focus alone.
    if (phase == SlotPhase::Succeeded || phase == SlotPhase::Failed ||
        phase == SlotPhase::PortMissing) {
        LabelLastOutcome_->say(text);
        // Ready for the next scan, unless the operator is on a tile.
        if (EditScan_->isVisible() && !qobject_cast<StationTile*>(QApplication::focusWidget())) {
            EditScan_->setFocus();
        }
    }
    // Kept for every announcement, including those not spoken above.
    lastAnnouncement_ = text;
}

// Reads all figures anew from the station; runs once from the constructor and then on each
// countersChanged.
void ProductionWindow::showCounters() {
    const Station& st = *station_;
    LabelCounters_->setText(
        QStringLiteral("本次：成功 %1　失败 %2　｜　今天（%3）：成功 %4　失败 %5")
            .arg(st.runSucceeded())
            .arg(st.runFailed())
            .arg(st.setup().station)
            .arg(st.todaySucceeded())
            .arg(st.todayFailed()));
    LabelLedger_->setVisible(st.hasLedger());
    if (st.hasLedger()) {
        // A negative count is shown as “?”, which keeps it apart from a real 0, meaning none left.
        LabelLedger_->setText(st.freeIdentities() < 0
                                  ? QStringLiteral("空闲身份：?")
                                  : QStringLiteral("空闲身份：%1").arg(st.freeIdentities()));
    }
    const QString warning = st.identityWarning();
    LabelWarning_->setText(QStringLiteral("⚠ ") + warning);
    LabelWarning_->setVisible(!warning.isEmpty());
    // Evaluated on each refresh, so the button comes back by itself once the station is no longer
    // out of identities.
    ButtonStartAll_->setEnabled(!st.outOfIdentities());
}

// Runs `act` at once when no PIN is needed, otherwise after the PIN is accepted, possibly long
// after this call has returned. The panel keeps the gate's address meanwhile, so the gate behind
// GateFor()'s reference must live that long, and `act` must not capture the caller's locals by
// reference.
void ProductionWindow::supervised(const QString& what, std::function<void()> act) {
    PanelPin_->ask(&GateFor(station_->setup().pinHash), what, std::move(act));
}

void ProductionWindow::closeEvent(QCloseEvent* event) {
    // Leaving with a PIN takes two close events. The first is ignored and asks for the PIN; the
    // accepted PIN sets leaveAllowed_ and calls close(), whose new event skips this branch and
    // goes on to the confirmation.
    if (!leaveAllowed_ && GateFor(station_->setup().pinHash).needed()) {
        event->ignore();
        supervised(QStringLiteral("离开生产工位"), [this] {
            leaveAllowed_ = true;
            // close() returns false when the operator then chooses 留下. The permission is
            // withdrawn, so the next attempt to leave asks for the PIN again.
            if (!close()) {
                leaveAllowed_ = false;
            }
        });
        return;
    }
    const QString text =
        station_->anyRunning()
            ? QStringLiteral("还有设备正在下载。离开生产工位将在当前命令之后停止它们。确定离开吗？")
            : QStringLiteral("确定离开生产工位吗？");
    if (!dialogs::question(this, text, QStringLiteral("离开"), QStringLiteral("留下"),
                           QStringLiteral("生产工位"))) {
        event->ignore();
        return;
    }
    // Auto-start goes off before the units are stopped; otherwise a slot that has just become idle
    // could start a new unit during the wait below. The PIN and the question are already settled,
    // so the station is called directly.
    station_->setAutoStart(false);
    station_->stopAll();
    // Each unit stops after the command in flight; its outcome goes into the
    // day's record (and the ledger) before the window goes.
    QElapsedTimer waited;
    waited.start();
    // This handler holds up the normal event loop, so events are processed here to let the units'
    // results arrive. The wait ends as soon as nothing runs: a last command ending after 3 seconds
    // costs about 3 seconds, not 60. Once LeaveWaitMs has passed, the window closes even if a unit
    // is still running.
    while (station_->anyRunning() && waited.elapsed() < LeaveWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    event->accept();
}
