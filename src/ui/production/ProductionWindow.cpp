#include "ui/production/ProductionWindow.h"

#include "production/Station.h"
#include "ui/production/StationTile.h"
#include "ui/widgets/Dialogs.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

using namespace production;

ProductionWindow::ProductionWindow(std::unique_ptr<Station> station, QWidget* parent)
    : QMainWindow(parent), station_(std::move(station)) {
    setObjectName(QStringLiteral("ProductionWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    Station& st = *station_;
    setWindowTitle(
        QStringLiteral("生产工位 %1 — %2").arg(st.setup().station, st.projectFileName()));
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);

    LabelProject = new QLabel;
    LabelProject->setObjectName(QStringLiteral("LabelProject"));
    LabelProject->setAccessibleName(QStringLiteral("工程"));
    LabelProject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelProject->setText(QStringLiteral("工程：%1　协议：%2　变量：%3 个　工位名：%4")
                              .arg(st.projectFileName(), st.protocolName())
                              .arg(st.variableCount())
                              .arg(st.setup().station));
    LabelFingerprint = new QLabel(QStringLiteral("下载指纹：%1").arg(st.fingerprint()));
    LabelFingerprint->setObjectName(QStringLiteral("LabelFingerprint"));
    LabelFingerprint->setAccessibleName(QStringLiteral("下载指纹"));
    LabelFingerprint->setToolTip(
        QStringLiteral("下载内容的 SHA-256 的前 8 位：与工单上的指纹对照，相同才开始生产。"));
    LabelFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = LabelFingerprint->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    LabelFingerprint->setFont(big);
    auto* head = new QHBoxLayout;
    head->addWidget(LabelProject, 1);
    head->addWidget(LabelFingerprint);
    v->addLayout(head);

    LabelWarning = new QLabel;
    LabelWarning->setObjectName(QStringLiteral("LabelWarning"));
    LabelWarning->setAccessibleName(QStringLiteral("台账警告"));
    LabelWarning->setWordWrap(true);
    LabelWarning->setStyleSheet(QStringLiteral(
        "QLabel { background: #fef3c7; color: #7c2d12; border: 2px solid #b45309; padding: 6px; "
        "font-weight: bold; }"));
    LabelWarning->hide();
    v->addWidget(LabelWarning);
    LabelProblem = new QLabel;
    LabelProblem->setObjectName(QStringLiteral("LabelProblem"));
    LabelProblem->setAccessibleName(QStringLiteral("提示"));
    LabelProblem->setWordWrap(true);
    LabelProblem->setStyleSheet(
        QStringLiteral("QLabel { color: #b91c1c; border: 1px solid #b91c1c; padding: 4px; }"));
    LabelProblem->hide();
    v->addWidget(LabelProblem);

    auto* bar = new QHBoxLayout;
    ButtonStartAll = new QPushButton(QStringLiteral("全部开始 (F5)"));
    ButtonStartAll->setObjectName(QStringLiteral("ButtonStartAll"));
    ButtonStartAll->setAccessibleName(QStringLiteral("全部开始"));
    ButtonStartAll->setShortcut(QKeySequence(Qt::Key_F5));
    ButtonStopAll = new QPushButton(QStringLiteral("全部停止"));
    ButtonStopAll->setObjectName(QStringLiteral("ButtonStopAll"));
    CheckBoxAutoStart = new QCheckBox(QStringLiteral("自动开始"));
    CheckBoxAutoStart->setObjectName(QStringLiteral("CheckBoxAutoStart"));
    CheckBoxAutoStart->setToolTip(QStringLiteral(
        "每秒询问空闲工位的设备信息，插上一台新设备（IMEI 与上一台不同）即自动开始下载。"));
    CheckBoxAutoStart->setChecked(st.autoStart());
    ButtonOpenRecords = new QPushButton(QStringLiteral("打开记录文件夹"));
    ButtonOpenRecords->setObjectName(QStringLiteral("ButtonOpenRecords"));
    LabelCounters = new QLabel;
    LabelCounters->setObjectName(QStringLiteral("LabelCounters"));
    LabelCounters->setAccessibleName(QStringLiteral("计数"));
    LabelLedger = new QLabel;
    LabelLedger->setObjectName(QStringLiteral("LabelLedger"));
    LabelLedger->setAccessibleName(QStringLiteral("台账"));
    bar->addWidget(ButtonStartAll);
    bar->addWidget(ButtonStopAll);
    bar->addWidget(CheckBoxAutoStart);
    bar->addSpacing(12);
    bar->addWidget(LabelCounters, 1);
    bar->addWidget(LabelLedger);
    bar->addWidget(ButtonOpenRecords);
    v->addLayout(bar);

    auto* tilesArea = new QWidget;
    auto* grid = new QGridLayout(tilesArea);
    const int n = st.slotCount();
    // Two rows at most: 2 x 2 for four slots, four across for more.
    const int columns = n <= 3 ? n : (n == 4 ? 2 : 4);
    for (int i = 0; i < n; ++i) {
        auto* t = new StationTile(i, st.port(i));
        tiles_ << t;
        grid->addWidget(t, i / columns, i % columns);
        connect(t, &StationTile::startRequested, this, [this, i] { station_->start(i); });
        connect(t, &StationTile::stopRequested, this, [this, i] { station_->stop(i); });
    }
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    for (int i = 1; i < n; ++i) {
        setTabOrder(tiles_.at(i - 1), tiles_.at(i));
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScrollTiles"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(tilesArea);
    v->addWidget(scroll, 1);
    setCentralWidget(central);

    connect(ButtonStartAll, &QPushButton::clicked, this, [this] { station_->startAll(); });
    connect(ButtonStopAll, &QPushButton::clicked, this, [this] { station_->stopAll(); });
    connect(CheckBoxAutoStart, &QCheckBox::toggled, this,
            [this](bool on) { station_->setAutoStart(on); });
    connect(ButtonOpenRecords, &QPushButton::clicked, this, [this] {
        QDir().mkpath(station_->recordFolder());
        QDesktopServices::openUrl(QUrl::fromLocalFile(station_->recordFolder()));
    });
    connect(&st, &Station::slotChanged, this, &ProductionWindow::showSlot);
    connect(&st, &Station::announced, this, &ProductionWindow::announce);
    connect(&st, &Station::countersChanged, this, &ProductionWindow::showCounters);
    connect(&st, &Station::problem, this, [this](const QString& text) {
        LabelProblem->setText(QStringLiteral("⚠ ") + text);
        LabelProblem->show();
    });
    connect(&st, &Station::labelWanted, this, [this](int slot, const LabelFields& f) {
        if (!labelSink_) {
            return;
        }
        const QString why = labelSink_(slot, f);
        if (!why.isEmpty()) {
            LabelProblem->setText(
                QStringLiteral("⚠ 工位 %1 的标签未能打印：%2").arg(slot + 1).arg(why));
            LabelProblem->show();
        }
    });
    for (int i = 0; i < n; ++i) {
        showSlot(i);
    }
    showCounters();
    st.begin();
}

ProductionWindow::~ProductionWindow() = default;

void ProductionWindow::setLabelSink(std::function<QString(int, const LabelFields&)> sink) {
    labelSink_ = std::move(sink);
}

void ProductionWindow::showSlot(int slot) {
    tiles_.at(slot)->display(station_->view(slot));
}

void ProductionWindow::announce(int slot, const QString& text) {
    StationTile* t = tiles_.at(slot);
    // The new state is said aloud: the description changed, and an
    // announcement for readers that take one.
    QAccessibleEvent changed(t, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent nameChanged(t->LabelState, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    // An outcome is an alert: readers say it even when the focus is elsewhere.
    const SlotPhase phase = station_->view(slot).phase;
    if (phase == SlotPhase::Succeeded || phase == SlotPhase::Failed ||
        phase == SlotPhase::PortMissing) {
        QAccessibleEvent alert(t->LabelState, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    lastAnnouncement_ = text;
}

void ProductionWindow::showCounters() {
    const Station& st = *station_;
    LabelCounters->setText(
        QStringLiteral("本次：成功 %1　失败 %2　｜　今天（%3）：成功 %4　失败 %5")
            .arg(st.runSucceeded())
            .arg(st.runFailed())
            .arg(st.setup().station)
            .arg(st.todaySucceeded())
            .arg(st.todayFailed()));
    LabelLedger->setVisible(st.hasLedger());
    if (st.hasLedger()) {
        LabelLedger->setText(st.freeIdentities() < 0
                                 ? QStringLiteral("空闲身份：?")
                                 : QStringLiteral("空闲身份：%1").arg(st.freeIdentities()));
    }
    const QString warning = st.identityWarning();
    LabelWarning->setText(QStringLiteral("⚠ ") + warning);
    LabelWarning->setVisible(!warning.isEmpty());
    ButtonStartAll->setEnabled(!st.outOfIdentities());
}

void ProductionWindow::closeEvent(QCloseEvent* event) {
    const QString text =
        station_->anyRunning()
            ? QStringLiteral("还有设备正在下载。离开生产工位将在当前命令之后停止它们。确定离开吗？")
            : QStringLiteral("确定离开生产工位吗？");
    if (!dialogs::question(this, text, QStringLiteral("离开"), QStringLiteral("留下"),
                           QStringLiteral("生产工位"))) {
        event->ignore();
        return;
    }
    station_->setAutoStart(false);
    station_->stopAll();
    event->accept();
}
