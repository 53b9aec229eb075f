#include "ui/UnitMain.h"

#include "ui/SettingsTab.h"
#include "ui/production/ProductionLaunch.h"
#include "ui/window/CloudExport.h"
#include "ui/window/DesktopMemory.h"
#include "ui/window/DeviceCommands.h"
#include "ui/window/FileCommands.h"
#include "ui/window/ListCommands.h"
#include "ui/window/LogPanel.h"
#include "ui/window/TableCommands.h"

#include "device/DeviceSession.h"
#include "device/SerialLink.h"
#include "model/Defaults.h"
#include "project/Project.h"
#include "ui/widgets/AccessibleNames.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"
#include "ui/widgets/StepLabel.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* label(const QString& text, QWidget* parent = nullptr) {
    return new QLabel(text, parent);
}

// The fields scroll up and down only: the area is never narrower than they
// need, so where room is short something beside the form gives way (the log
// panel), never its right column.
class VerticalScrollArea : public QScrollArea {
public:
    QSize minimumSizeHint() const override {
        QSize least = QScrollArea::minimumSizeHint();
        if (widget()) {
            least.setWidth(widget()->minimumSizeHint().width() +
                           verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
        }
        return least;
    }
};

// The device commands under the fields: as high as they must be and no
// higher, so every pixel that can be spared goes to the fields above.
class CommandStrip : public QWidget {
public:
    QSize sizeHint() const override {
        return QSize(QWidget::sizeHint().width(), minimumSizeHint().height());
    }
};

// On a small screen the settings fields scroll instead of cutting their texts;
// at the window's usual size they all show with no scroll bar.
QScrollArea* scrolling(QWidget* page, const char* name) {
    auto* area = new VerticalScrollArea;
    area->setObjectName(QLatin1String(name));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Only its fields take the focus: the area itself shows no sign of it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(page);
    return area;
}

} // namespace

QString TFormMain::mainCaption() {
    return QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置");
}

TFormMain::TFormMain(Project& project, DeviceSession& session, QWidget* parent)
    : QMainWindow(parent), project_(project), session_(session) {
    setObjectName(QStringLiteral("FormMain"));
    installAccessibleNames();
    setWindowTitle(mainCaption());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 9, 6, 6);
    PageControl1_ = named(new QTabWidget(central), "PageControl1");
    TabSheet1_ = named(new QWidget, "TabSheet1");
    (new QVBoxLayout(TabSheet1_))->setContentsMargins(6, 7, 6, 6);
    TabSheet3_ = named(buildSettingsTab(), "TabSheet3");
    PageControl1_->addTab(TabSheet1_, QStringLiteral("变量管理"));
    PageControl1_->addTab(TabSheet3_, QStringLiteral("通讯设置及下载"));
    PageControl1_->setCurrentIndex(1);
    // Both tabs always show whole; the tab row is never folded behind arrows.
    PageControl1_->tabBar()->setUsesScrollButtons(false);
    PageControl1_->tabBar()->setElideMode(Qt::ElideNone);
    layout->addWidget(PageControl1_);

    buildPortBand();

    setCentralWidget(central);
    // Where a key refused while the unit is talked to says why.
    StatusBar1_ = named(new QStatusBar, "StatusBar1");
    setStatusBar(StatusBar1_);
    table_ = new TableCommands(project_, this);
    cloud_ = new CloudExport(project_, this);
    buildMenu();

    startDeviceCommands();

    // Tab takes the device steps in the order they are done: the port list,
    // 打开串口, 进入配置, 下载配置, then the other device commands, then the
    // settings fields.
    const QList<QWidget*> order{
        PageControl1_->tabBar(), ComboBoxDownCom_, ButtonOpen_,    Button1_,
        ButtonDownload_,         Button2_,         ButtonReadVer_, ButtonReadStrong_,
        CheckBoxFastDownload_,   ButtonLog_,       RichEdit1_};
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    log_ = new LogPanel(this, session_.log(), ButtonLog_);
    tieStepLabels();
    // The first step of the road to the unit has the keyboard at start: the
    // first key goes to a control, not to the tab row.
    ComboBoxDownCom_->setFocus(Qt::OtherFocusReason);

    connect(PageControl1_, &QTabWidget::currentChanged, this, &TFormMain::PageControl1Change);

    setAcceptDrops(true); // a project file dropped on the window opens it
    resize(DefaultWidth,
           DefaultHeight + menuBar()->sizeHint().height() + StatusBar1_->sizeHint().height());
    desktop_ = new DesktopMemory(this, QSize(DefaultWidth, DefaultHeight), *device_, *log_,
                                 PageControl1_, TabSheet1_);
    warnIgnoredSettings();

    // The project as a document of this window: caption, list, undo.
    connect(&project_, &Project::fileNameChanged, this, &TFormMain::updateCaption);
    connect(&project_, &Project::modifiedChanged, this, &TFormMain::updateCaption);
    list_ = new ListCommands(project_, this, TabSheet1_);
    list_->answerUndoKeysOn(TabSheet3_);
    updateCaption();
}

TFormMain::~TFormMain() = default;

// The port band sits in the tab row.
void TFormMain::buildPortBand() {
    auto* band = new QWidget;
    auto* bandLayout = new QHBoxLayout(band);
    // One pixel under the list and the button: the tab row leaves no more
    // without cutting the list's frame.
    bandLayout->setContentsMargins(0, 0, 0, 1);
    Label9_ = named(label(QStringLiteral("下载端口")), "Label9");
    ComboBoxDownCom_ = named(new PortComboBox, "ComboBoxDownCom");
    ComboBoxDownCom_->setMinimumWidth(200);
    ComboBoxDownCom_->setAccessibleName(QStringLiteral("下载端口"));
    Label9_->setBuddy(ComboBoxDownCom_);
    ComboBoxDownCom_->setCurrentIndex(-1);
    ButtonOpen_ = named(new QPushButton(QStringLiteral("打开串口")), "ButtonOpen");
    bandLayout->addWidget(Label9_);
    bandLayout->addSpacing(12);
    bandLayout->addWidget(ComboBoxDownCom_);
    bandLayout->addWidget(ButtonOpen_);
    PageControl1_->setCornerWidget(band, Qt::TopRightCorner);
}

// The device commands over their controls; while a command runs, the port's
// settings, the list page and the tabs wait with them.
void TFormMain::startDeviceCommands() {
    DeviceControls controls;
    controls.ComboBoxDownCom = ComboBoxDownCom_;
    controls.ButtonOpen = ButtonOpen_;
    controls.ButtonReadVer = ButtonReadVer_;
    controls.ButtonReadStrong = ButtonReadStrong_;
    controls.Button1 = Button1_;
    controls.ButtonDownload = ButtonDownload_;
    controls.Button2 = Button2_;
    controls.CheckBoxFastDownload = CheckBoxFastDownload_;
    controls.RichEdit1 = RichEdit1_;
    controls.ProgressBar1 = ProgressBar1_;
    controls.StatusBar1 = StatusBar1_;
    // The port's settings wait with the port; the settings tab names them.
    for (const char* name : {"GroupBoxComSet", "RzSpinEditComInt", "GroupBox1"}) {
        if (auto* w = SettingsView_->findChild<QWidget*>(QLatin1String(name))) {
            controls.alsoLocked << w;
        }
    }
    controls.alsoLocked << TabSheet1_ << PageControl1_->tabBar();
    device_ = new DeviceCommands(project_, session_, this, controls);
}

// A credential in the settings file that its field cannot hold was not used for
// the project's initial texts; said once, when the window is up.
void TFormMain::warnIgnoredSettings() {
    const QList<IgnoredSetting> ignored = ignoredInitialSettings();
    if (ignored.isEmpty()) {
        return;
    }
    QString lines;
    for (const IgnoredSetting& i : ignored) {
        lines += QStringLiteral("\n%1：%2").arg(i.key, i.reason);
    }
    const QString text =
        QStringLiteral("设置文件“%1”中的以下项未被采用，已改用程序内置的初始值：%2")
            .arg(QDir::toNativeSeparators(settingsFilePath()), lines);
    QTimer::singleShot(
        0, this, [this, text] { dialogs::message(this, text, QString(), dialogs::Icon::Warning); });
}

// --- state, for the dialogs and for tests -------------------------------------

TFormNew* TFormMain::formNew() {
    return list_->formNew();
}

TFormModify* TFormMain::formModify() {
    return list_->formModify();
}

VarTable& TFormMain::varTable() {
    return project_.varTable();
}

DeviceSettings& TFormMain::deviceSettings() {
    return project_.deviceSettings();
}

const QString& TFormMain::currentFileName() const {
    return project_.currentFileName();
}

const QStringList& TFormMain::portNames() const {
    return device_->portNames();
}

CommLink& TFormMain::link() {
    return session_.link();
}

SerialLink& TFormMain::serialLink() {
    return session_.serialLink();
}

void TFormMain::setLinkForTest(CommLink* l) {
    session_.setLinkForTest(l);
}

void TFormMain::setWaiterForTest(Waiter* w) {
    session_.setWaiterForTest(w);
}

Waiter& TFormMain::waiter() {
    return session_.waiter();
}

bool TFormMain::busy() const {
    return session_.busy();
}

QWidget* TFormMain::listPage() {
    list_->build();
    return TabSheet1_;
}

void TFormMain::rebuildVarList() {
    list_->rebuildVarList();
}

bool TFormMain::saveProject() {
    return files_->saveProject();
}

bool TFormMain::openProjectPath(const QString& path) {
    return files_->openProjectPath(path);
}

void TFormMain::restoreDesktopState() {
    desktop_->restore();
}

void TFormMain::rebuildRecentMenu() {
    files_->rebuildRecentMenu();
}

QWidget* TFormMain::buildSettingsTab() {
    // Two parts in one column: the settings fields, which scroll where the
    // screen is short, and below them the device commands, which stay in view
    // (at the usual size nothing scrolls and the tab reads as one page).
    auto* tab = new QWidget;
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* fields = named(new QWidget, "TabSheet3Fields");
    auto* fieldsRow = new QHBoxLayout(fields);
    auto* device = named(new CommandStrip, "PanelDevice");
    auto* deviceRow = new QHBoxLayout(device);
    const QMargins margins = fieldsRow->contentsMargins();
    int spacing = tab->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, tab);
    if (spacing < 0) {
        spacing = tab->style()->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType,
                                              Qt::Vertical, nullptr, tab);
    }
    fieldsRow->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
    deviceRow->setContentsMargins(margins.left(), spacing, margins.right(), margins.bottom());
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    for (QHBoxLayout* row : {fieldsRow, deviceRow}) {
        row->addStretch(1);
    }
    deviceRow->addLayout(column, 6);
    deviceRow->addStretch(1);

    // The settings fields, a view of the project's settings.
    SettingsView_ = new SettingsTab(project_);
    fieldsRow->addWidget(SettingsView_, 6);
    fieldsRow->addStretch(1);
    page->addWidget(scrolling(fields, "TabSheet3Scroll"), 1);
    page->addWidget(device);
    // The commands keep their height; the fields take the rest and scroll
    // only when that is less than they need.
    device->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One page to the eye: the commands on the ground the fields have.
    device->setBackgroundRole(QPalette::Window);
    device->setAutoFillBackground(true);

    buildDeviceStrip(column);
    return tab;
}

// The device commands, their step labels, the reply box beside them and the
// download's bar below, in the strip under the settings fields.
void TFormMain::buildDeviceStrip(QVBoxLayout* column) {
    auto* lower = new QHBoxLayout;
    auto* cmds = new QGridLayout;
    ButtonReadVer_ = named(new QPushButton(QStringLiteral("查询设备信息")), "ButtonReadVer");
    ButtonReadStrong_ = named(new QPushButton(QStringLiteral("查询信号强度")), "ButtonReadStrong");
    Button1_ = named(new QPushButton(QStringLiteral("进入配置")), "Button1");
    ButtonDownload_ = named(new QPushButton(QStringLiteral("下载配置")), "ButtonDownload");
    ButtonDownload_->setToolTip(QStringLiteral("下载配置"));
    Button2_ = named(new QPushButton(QStringLiteral("重启设备")), "Button2");
    auto stepLabel = [](const char* name, const QString& text) {
        return named(new StepLabel(text), name);
    };
    Label11_ = stepLabel("Label11", QStringLiteral("第一步"));
    Label12_ = stepLabel("Label12", QStringLiteral("第二步"));
    Label13_ = stepLabel("Label13", QStringLiteral("第三步"));
    cmds->addWidget(ButtonReadVer_, 0, 0);
    cmds->addWidget(ButtonReadStrong_, 0, 1);
    cmds->addWidget(Button1_, 1, 0);
    cmds->addWidget(ButtonDownload_, 1, 1);
    cmds->addWidget(Button2_, 1, 2);
    cmds->addWidget(Label11_, 2, 0);
    cmds->addWidget(Label12_, 2, 1);
    cmds->addWidget(Label13_, 2, 2);
    // Beside the download step; remembered between runs.
    CheckBoxFastDownload_ =
        named(new QCheckBox(QStringLiteral("快速下载")), "CheckBoxFastDownload");
    CheckBoxFastDownload_->setToolTip(QStringLiteral("收到完整的应答并等线路安静后即发下一条命令；"
                                                     "快速方式未确认的命令改用标准方式重发"));
    cmds->addWidget(CheckBoxFastDownload_, 3, 1, Qt::AlignHCenter);
    // The buttons' columns are at least as wide as the buttons were drawn;
    // a button itself never gets less than its text needs.
    for (int c = 0; c < 3; ++c) {
        cmds->setColumnMinimumWidth(c, 105);
    }
    lower->addLayout(cmds);
    lower->addSpacing(12);
    auto* reply = new QVBoxLayout;
    Label10_ = named(label(QStringLiteral("设备返回信息")), "Label10");
    RichEdit1_ = named(new QTextEdit, "RichEdit1");
    RichEdit1_->setReadOnly(true);
    RichEdit1_->setAcceptRichText(false);
    RichEdit1_->setFixedHeight(64);
    RichEdit1_->setAccessibleName(QStringLiteral("设备返回信息"));
    Label10_->setBuddy(RichEdit1_);
    auto* replyHead = new QHBoxLayout;
    ButtonLog_ = named(new QPushButton(QStringLiteral("通讯记录")), "ButtonLog");
    ButtonLog_->setCheckable(true);
    ButtonLog_->setToolTip(QStringLiteral("显示或隐藏与设备往来的全部数据"));
    replyHead->addWidget(Label10_);
    replyHead->addStretch(1);
    replyHead->addWidget(ButtonLog_);
    reply->addLayout(replyHead);
    reply->addWidget(RichEdit1_);
    lower->addLayout(reply, 1);
    column->addLayout(lower);

    ProgressBar1_ = named(new QProgressBar, "ProgressBar1");
    ProgressBar1_->setRange(0, 100);
    ProgressBar1_->setValue(0);
    ProgressBar1_->setTextVisible(false);
    QSizePolicy barPolicy = ProgressBar1_->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ProgressBar1_->setSizePolicy(barPolicy);
    ProgressBar1_->hide();
    ProgressBar1_->setAccessibleName(QStringLiteral("下载进度"));
    column->addWidget(ProgressBar1_);
}

void TFormMain::buildMenu() {
    auto action = [this](const char* name, const QString& caption, auto* receiver, auto handler) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, receiver, handler);
        return a;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Each caption carries its Alt key as Chinese desktop programs write it,
    // "文件(&F)": the toolkit shows the letter underlined and reads the caption
    // as "文件" without the bracket.
    auto* file = new QMenu(QStringLiteral("文件(&F)"), bar);
    file->setObjectName(QStringLiteral("N1Menu"));
    N1_ = file->menuAction();
    N1_->setObjectName(QStringLiteral("N1"));
    RecentMenu_ = new QMenu(QStringLiteral("最近打开(&R)"), file);
    RecentMenu_->setObjectName(QStringLiteral("NRecentMenu"));
    NRecent_ = RecentMenu_->menuAction();
    NRecent_->setObjectName(QStringLiteral("NRecent"));
    files_ = new FileCommands(project_, session_, this, RecentMenu_);
    NNew_ = action("NNew", QStringLiteral("新建(&N)"), files_, &FileCommands::NNewClick);
    NOpen_ = action("NOpen", QStringLiteral("打开(&O)"), files_, &FileCommands::NOpenClick);
    NSave_ = action("NSave", QStringLiteral("保存(&S)"), files_, &FileCommands::NSaveClick);
    NSaveas_ = action("NSaveas", QStringLiteral("另存为(&A)"), files_, &FileCommands::NSaveasClick);
    NExport_ =
        action("NExport", QStringLiteral("导出云文件(&E)"), cloud_, &CloudExport::NExportClick);
    NImportTable_ = action("NImportTable", QStringLiteral("导入变量表(&I)…"), table_,
                           &TableCommands::NImportTableClick);
    NExportTable_ = action("NExportTable", QStringLiteral("导出变量表(&T)…"), table_,
                           &TableCommands::NExportTableClick);
    NExit_ = action("NExit", QStringLiteral("退出(&X)"), this, &QWidget::close);
    // The desktop's usual keys, shown beside the items. The bar's own "新建" and
    // "保存" carry none: one key may run only one item.
    NNew_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    NOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    NSave_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NSaveas_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    NExport_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    NImportTable_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    NExportTable_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    NExit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    file->addActions({NNew_, NOpen_, NSave_, NSaveas_, NRecent_, NExport_, NImportTable_,
                      NExportTable_, NExit_});
    connect(file, &QMenu::aboutToShow, files_, &FileCommands::rebuildRecentMenu);
    bar->addMenu(file);
    N2_ = action("N2", QStringLiteral("新建(&N)"), files_, &FileCommands::NNewClick);
    N3_ = action("N3", QStringLiteral("保存(&S)"), files_, &FileCommands::NSaveClick);
    // The letter inside the bracket that the caption already has.
    excel2_ = action("excel2", QStringLiteral("导出云平台变量文件(&excel)"), cloud_,
                     &CloudExport::NExportClick);
    N4_ = action("N4", QStringLiteral("关于(&A)"), this, &TFormMain::N4Click);
    N4_->setShortcut(QKeySequence(Qt::Key_F1));
    bar->addAction(N2_);
    bar->addAction(N3_);
    bar->addAction(excel2_);
    bar->addAction(N4_);
    // The production station, a window of its own. Its menu stands at the
    // bar's right end, beside the items above, which keep their places.
    auto* production = new QMenu(QStringLiteral("生产"), this);
    production->setObjectName(QStringLiteral("NProductionMenu"));
    NProduction_ = production->menuAction();
    NProduction_->setObjectName(QStringLiteral("NProduction"));
    NProductionStation_ = action("NProductionStation", QStringLiteral("生产工位…"), this,
                                 &TFormMain::NProductionStationClick);
    production->addAction(NProductionStation_);
    auto* productionButton = new QToolButton(bar);
    productionButton->setObjectName(QStringLiteral("ButtonProduction"));
    productionButton->setText(QStringLiteral("生产"));
    productionButton->setAccessibleName(QStringLiteral("生产"));
    productionButton->setMenu(production);
    productionButton->setPopupMode(QToolButton::InstantPopup);
    productionButton->setAutoRaise(true);
    productionButton->setFocusPolicy(Qt::TabFocus);
    bar->setCornerWidget(productionButton, Qt::TopRightCorner);
    // A command run from the bar with its Alt key leaves the keyboard where it
    // was; a screen reader, which followed the highlight into the bar, is told
    // where the focus is again.
    connect(bar, &QMenuBar::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (QWidget* w = focusWidget(); w && isActiveWindow()) {
                QAccessibleEvent focus(w, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        });
    });
}

// The step labels under 进入配置, 下载配置 and 重启设备 belong to their buttons:
// each label is its button's label, and its text the start of the button's
// description.
void TFormMain::tieStepLabels() {
    const std::pair<QLabel*, QPushButton*> steps[] = {
        {Label11_, Button1_}, {Label12_, ButtonDownload_}, {Label13_, Button2_}};
    for (const auto& [step, button] : steps) {
        step->setBuddy(button);
        const QString tip = button->toolTip();
        button->setAccessibleDescription(tip.isEmpty() ? step->text()
                                                       : step->text() + QStringLiteral("：") + tip);
    }
}

// --- the shell ------------------------------------------------------------------

void TFormMain::PageControl1Change() {
    // Leaving the settings tab fills the settings block, as saving does.
    if (PageControl1_->currentIndex() != 1) {
        project_.fillSettingsBlock();
    }
}

void TFormMain::N4Click() {
    dialogs::message(this, QStringLiteral("版本V2.0 20210618"));
}

void TFormMain::NProductionStationClick() {
    productionui::setUpAndOpen(this, currentFileName());
}

void TFormMain::updateCaption() {
    // The title at start, the project file's full path once one is named, and
    // " *" behind either while the project holds unsaved changes. The title is
    // set whole (no "[*]" placeholder) so that it reads exactly so everywhere.
    QString base =
        project_.currentFileName().isEmpty() ? mainCaption() : project_.currentFileName();
    // A path that holds "[*]" itself is shown as it stands, not taken for Qt's
    // placeholder (Qt shows a doubled one once).
    base.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    const bool modified = project_.isModified();
    setWindowTitle(modified ? base + QStringLiteral(" *") : base);
    // Qt's own modified flag, for the platform and accessibility; set without
    // touching the title, which already carries the mark.
    setAttribute(Qt::WA_WindowModified, modified);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A command talking to the unit holds the window open until it has ended.
    if (device_->holdClose() || !files_->maybeSaveBeforeDiscard()) {
        event->ignore();
        return;
    }
    session_.close();
    desktop_->save();
    QMainWindow::closeEvent(event);
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        desktop_->firstShown();
    }
    fitMinimumToScreen();
}

bool TFormMain::event(QEvent* event) {
    const bool done = QMainWindow::event(event);
    // The contents' needs change with the log panel, the fonts and the page
    // shown; the screen with a move to another one.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ScreenChangeInternal) {
        fitMinimumToScreen();
    }
    return done;
}

// The window is never wider than the screen it is on: where its contents need
// more (large fonts, a small screen), it stays within the screen's width and
// the settings page scrolls sideways, rather than running off the screen's
// edge with 保存 and the title bar's buttons.
void TFormMain::fitMinimumToScreen() {
    const QScreen* on = screen();
    if (!on || !layout()) {
        return;
    }
    // The frame the window manager adds, once it has framed the window; a title
    // bar's worth before that.
    QSize frame = frameGeometry().size() - size();
    if (frame.height() <= 0) {
        frame = QSize(0, DesktopMemory::TitleBarReserve);
    }
    const int room = std::max(1, on->availableGeometry().width() - frame.width());
    const QSize natural = layout()->totalMinimumSize();
    const QSize least(std::min(natural.width(), room), natural.height());
    if (minimumSize() != least) {
        setMinimumSize(least);
    }
    if (!isMaximized() && !isFullScreen() && width() > room) {
        resize(room, height());
    }
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (files_->acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TFormMain::dropEvent(QDropEvent* event) {
    if (files_->drop(event->mimeData())) {
        event->acceptProposedAction();
    }
}
