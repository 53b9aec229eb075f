#include "ui/UnitMain.h"

#include "ui/SettingsTab.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"
#include "ui/production/ProductionLaunch.h"

#include "device/DeviceSession.h"
#include "device/DownloadPrefs.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "model/Defaults.h"
#include "model/VarRow.h"
#include "project/Project.h"
#include "ui/widgets/AccessibleNames.h"
#include "ui/widgets/BoldFace.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"
#include "ui/widgets/VarListView.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

// Draws each cell, then its right and bottom grid line, as a report view does.
class GridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(QColor(0xd0, 0xd0, 0xd0));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(1, 1);
    }
};

} // namespace

QString TFormMain::mainCaption() {
    return QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置");
}

TFormMain::TFormMain(Project& project, DeviceSession& session, QWidget* parent)
    : QMainWindow(parent), Proj(&project), Vars(project.varTable()),
      Settings(project.deviceSettings()), Session(&session) {
    setObjectName(QStringLiteral("FormMain"));
    installAccessibleNames();
    setWindowTitle(mainCaption());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 9, 6, 6);
    PageControl1 = named(new QTabWidget(central), "PageControl1");
    TabSheet1 = named(new QWidget, "TabSheet1");
    (new QVBoxLayout(TabSheet1))->setContentsMargins(6, 7, 6, 6);
    buildOnFirstShow(TabSheet1, [this] { buildVarTab(); });
    TabSheet3 = named(buildSettingsTab(), "TabSheet3");
    PageControl1->addTab(TabSheet1, QStringLiteral("变量管理"));
    PageControl1->addTab(TabSheet3, QStringLiteral("通讯设置及下载"));
    PageControl1->setCurrentIndex(1);
    // Both tabs always show whole; the tab row is never folded behind arrows.
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideNone);
    layout->addWidget(PageControl1);

    // The port band sits in the tab row.
    auto* band = new QWidget;
    auto* bandLayout = new QHBoxLayout(band);
    // One pixel under the list and the button: the tab row leaves no more
    // without cutting the list's frame.
    bandLayout->setContentsMargins(0, 0, 0, 1);
    Label9 = named(label(QStringLiteral("下载端口")), "Label9");
    ComboBoxDownCom = named(new PortComboBox, "ComboBoxDownCom");
    ComboBoxDownCom->setMinimumWidth(200);
    ComboBoxDownCom->setAccessibleName(QStringLiteral("下载端口"));
    Label9->setBuddy(ComboBoxDownCom);
    ComboBoxDownCom->setCurrentIndex(-1);
    ButtonOpen = named(new QPushButton(QStringLiteral("打开串口")), "ButtonOpen");
    bandLayout->addWidget(Label9);
    bandLayout->addSpacing(12);
    bandLayout->addWidget(ComboBoxDownCom);
    bandLayout->addWidget(ButtonOpen);
    PageControl1->setCornerWidget(band, Qt::TopRightCorner);

    setCentralWidget(central);
    buildMenu();
    buildDeviceActions();
    // Tab takes the device steps in the order they are done: the port list,
    // 打开串口, 进入配置, 下载配置, then the other device commands, then the
    // settings fields.
    const QList<QWidget*> order{
        PageControl1->tabBar(), ComboBoxDownCom, ButtonOpen,    Button1,
        ButtonDownload,         Button2,         ButtonReadVer, ButtonReadStrong,
        CheckBoxFastDownload,   ButtonLog,       RichEdit1};
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    buildLogPanel();

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();

    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormMain::PageControl1Change);
    connect(ComboBoxDownCom, &PortComboBox::aboutToDropDown, this,
            &TFormMain::ComboBoxDownComDropDown);
    connect(ComboBoxDownCom, &QComboBox::activated, this, &TFormMain::ComboBoxDownComChange);
    connect(ComboBoxDownCom, &QComboBox::editTextChanged, this, [this] {
        // Typing a port name is a change of choice too; refilling the list is not.
        if (ComboBoxDownCom->lineEdit() && ComboBoxDownCom->lineEdit()->hasFocus()) {
            ComboBoxDownComChange();
        }
    });
    connect(ButtonOpen, &QPushButton::clicked, this, &TFormMain::ButtonOpenClick);

    setAcceptDrops(true); // a project file dropped on the window opens it
    resize(DefaultWidth, 587 + menuBar()->sizeHint().height());

    // A credential in the settings file that its field cannot hold was not used
    // for the project's initial texts; say so once, when the window is up.
    if (const QList<IgnoredSetting> ignored = ignoredInitialSettings(); !ignored.isEmpty()) {
        QString lines;
        for (const IgnoredSetting& i : ignored) {
            lines += QStringLiteral("\n%1：%2").arg(i.key, i.reason);
        }
        const QString text =
            QStringLiteral("设置文件“%1”中的以下项未被采用，已改用程序内置的初始值：%2")
                .arg(QDir::toNativeSeparators(settingsFilePath()), lines);
        QTimer::singleShot(0, this, [this, text] {
            dialogs::message(this, text, QString(), dialogs::Icon::Warning);
        });
    }
    connectProject();
}

TFormMain::~TFormMain() = default;

TFormNew* TFormMain::formNew() {
    if (!FormNew) {
        FormNew = new TFormNew(Vars, this);
    }
    return FormNew;
}

TFormModify* TFormMain::formModify() {
    if (!FormModify) {
        FormModify = new TFormModify(Vars, this);
    }
    return FormModify;
}

CommLink& TFormMain::link() {
    return Session->link();
}

SerialLink& TFormMain::serialLink() {
    return Session->serialLink();
}
void TFormMain::setLinkForTest(CommLink* l) {
    Session->setLinkForTest(l);
}
void TFormMain::setWaiterForTest(Waiter* w) {
    Session->setWaiterForTest(w);
}
Waiter& TFormMain::waiter() {
    return Session->waiter();
}
bool TFormMain::busy() const {
    return Session->busy();
}

void TFormMain::buildMenu() {
    auto action = [this](const char* name, const QString& caption, void (TFormMain::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Each caption carries its Alt key as Chinese desktop programs write it,
    // "文件(&F)": the toolkit shows the letter underlined and reads the caption
    // as "文件" without the bracket.
    auto* file = new QMenu(QStringLiteral("文件(&F)"), bar);
    file->setObjectName(QStringLiteral("N1Menu"));
    N1 = file->menuAction();
    N1->setObjectName(QStringLiteral("N1"));
    NNew = action("NNew", QStringLiteral("新建(&N)"), &TFormMain::NNewClick);
    NOpen = action("NOpen", QStringLiteral("打开(&O)"), &TFormMain::NOpenClick);
    NSave = action("NSave", QStringLiteral("保存(&S)"), &TFormMain::NSaveClick);
    NSaveas = action("NSaveas", QStringLiteral("另存为(&A)"), &TFormMain::NSaveasClick);
    NExport = action("NExport", QStringLiteral("导出云文件(&E)"), &TFormMain::NExportClick);
    NImportTable =
        action("NImportTable", QStringLiteral("导入变量表(&I)…"), &TFormMain::NImportTableClick);
    NExportTable =
        action("NExportTable", QStringLiteral("导出变量表(&T)…"), &TFormMain::NExportTableClick);
    NExit = action("NExit", QStringLiteral("退出(&X)"), &TFormMain::NExitClick);
    // The desktop's usual keys, shown beside the items. The bar's own "新建" and
    // "保存" carry none: one key may run only one item.
    NNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    NOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    NSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NSaveas->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    NExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    NImportTable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    NExportTable->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    NExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    RecentMenu = new QMenu(QStringLiteral("最近打开(&R)"), file);
    RecentMenu->setObjectName(QStringLiteral("NRecentMenu"));
    NRecent = RecentMenu->menuAction();
    NRecent->setObjectName(QStringLiteral("NRecent"));
    file->addActions(
        {NNew, NOpen, NSave, NSaveas, NRecent, NExport, NImportTable, NExportTable, NExit});
    connect(file, &QMenu::aboutToShow, this, &TFormMain::rebuildRecentMenu);
    bar->addMenu(file);
    N2 = action("N2", QStringLiteral("新建(&N)"), &TFormMain::NNewClick);
    N3 = action("N3", QStringLiteral("保存(&S)"), &TFormMain::NSaveClick);
    // The letter inside the bracket that the caption already has.
    excel2 =
        action("excel2", QStringLiteral("导出云平台变量文件(&excel)"), &TFormMain::NExportClick);
    N4 = action("N4", QStringLiteral("关于(&A)"), &TFormMain::N4Click);
    N4->setShortcut(QKeySequence(Qt::Key_F1));
    bar->addAction(N2);
    bar->addAction(N3);
    bar->addAction(excel2);
    bar->addAction(N4);
    // The production station, a window of its own. Its menu stands at the
    // bar's right end, beside the items above, which keep their places.
    auto* production = new QMenu(QStringLiteral("生产"), this);
    production->setObjectName(QStringLiteral("NProductionMenu"));
    NProduction = production->menuAction();
    NProduction->setObjectName(QStringLiteral("NProduction"));
    NProductionStation = action("NProductionStation", QStringLiteral("生产工位…"),
                                &TFormMain::NProductionStationClick);
    production->addAction(NProductionStation);
    auto* productionButton = new QToolButton(bar);
    productionButton->setObjectName(QStringLiteral("ButtonProduction"));
    productionButton->setText(QStringLiteral("生产"));
    productionButton->setAccessibleName(QStringLiteral("生产"));
    productionButton->setMenu(production);
    productionButton->setPopupMode(QToolButton::InstantPopup);
    productionButton->setAutoRaise(true);
    productionButton->setFocusPolicy(Qt::TabFocus);
    bar->setCornerWidget(productionButton, Qt::TopRightCorner);
}

void TFormMain::NProductionStationClick() {
    productionui::setUpAndOpen(this, currentFileName());
}

void TFormMain::buildDeviceActions() {
    // The device steps from the keyboard, wherever the focus is: the keys run
    // the buttons' own handlers and are named in the buttons' tooltips.
    auto action = [this](const char* name, const QString& caption, Qt::Key key,
                         void (TFormMain::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
        return a;
    };
    NOpenPort =
        action("NOpenPort", QStringLiteral("打开串口"), Qt::Key_F5, &TFormMain::ButtonOpenClick);
    NEnterConfig =
        action("NEnterConfig", QStringLiteral("进入配置"), Qt::Key_F6, &TFormMain::Button1Click);
    NDownload = action("NDownload", QStringLiteral("下载配置"), Qt::Key_F7,
                       &TFormMain::ButtonDownloadClick);
    ButtonOpen->setToolTip(keyTip(QStringLiteral("打开或关闭串口"), NOpenPort));
    Button1->setToolTip(keyTip(QStringLiteral("进入配置"), NEnterConfig));
    ButtonDownload->setToolTip(keyTip(QStringLiteral("下载配置"), NDownload));
}

QString TFormMain::keyTip(const QString& text, const QAction* action) {
    return QStringLiteral("%1 (%2)").arg(text,
                                         action->shortcut().toString(QKeySequence::NativeText));
}

void TFormMain::buildVarTab() {
    if (ListView1.isBuilt()) {
        return;
    }
    auto* v = static_cast<QVBoxLayout*>(TabSheet1->layout());
    ListView1 = named(new VarListView, "ListView1");
    ListView1->setAccessibleName(QStringLiteral("变量列表"));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSortingEnabled(false);
    ListView1->setAllColumnsShowFocus(true);
    // Grid lines between the cells, as a report view draws them; the selected
    // row keeps the palette's selection colours.
    ListView1->setItemDelegate(new GridLineDelegate(ListView1));
    const auto& columns = varListColumns();
    QStringList headers;
    for (const auto& c : columns) {
        headers << QString::fromUtf8(c.header);
    }
    ListView1->setHeaderLabels(headers);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    // The given widths, widened where the header or the longest text the column
    // can show would otherwise be cut.
    const QList<int> widths = varListColumnWidths(ListView1->style());
    for (int i = 0; i < VarRowColumns; ++i) {
        ListView1->headerItem()->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
        ListView1->setColumnWidth(i, widths[i]);
    }
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ButtonModifyClick(); });
    v->addWidget(ListView1, 1);

    auto* buttons = new QHBoxLayout;
    ButtonNew = named(new QPushButton(QStringLiteral("新建变量")), "ButtonNew");
    ButtonModify = named(new QPushButton(QStringLiteral("编辑变量")), "ButtonModify");
    ButtonDel = named(new QPushButton(QStringLiteral("删除变量")), "ButtonDel");
    buttons->addStretch(2);
    for (QPushButton* b : {ButtonNew.get(), ButtonModify.get(), ButtonDel.get()}) {
        b->setMinimumWidth(129);
        buttons->addWidget(b);
        buttons->addStretch(2);
    }
    v->addLayout(buttons);
    connect(ButtonNew, &QPushButton::clicked, this, &TFormMain::ButtonNewClick);
    connect(ButtonModify, &QPushButton::clicked, this, &TFormMain::ButtonModifyClick);
    connect(ButtonDel, &QPushButton::clicked, this, &TFormMain::ButtonDelClick);
    attachListActions();
    rebuildVarList();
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
    SettingsView = new SettingsTab(*Proj);
    fieldsRow->addWidget(SettingsView, 6);
    fieldsRow->addStretch(1);
    page->addWidget(scrolling(fields, "TabSheet3Scroll"), 1);
    page->addWidget(device);
    // The commands keep their height; the fields take the rest and scroll
    // only when that is less than they need.
    device->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One page to the eye: the commands on the ground the fields have.
    device->setBackgroundRole(QPalette::Window);
    device->setAutoFillBackground(true);

    // The device commands, their step labels, and the reply box beside them.
    auto* lower = new QHBoxLayout;
    auto* cmds = new QGridLayout;
    ButtonReadVer = named(new QPushButton(QStringLiteral("查询设备信息")), "ButtonReadVer");
    ButtonReadStrong = named(new QPushButton(QStringLiteral("查询信号强度")), "ButtonReadStrong");
    Button1 = named(new QPushButton(QStringLiteral("进入配置")), "Button1");
    ButtonDownload = named(new QPushButton(QStringLiteral("下载配置")), "ButtonDownload");
    ButtonDownload->setToolTip(QStringLiteral("下载配置"));
    Button2 = named(new QPushButton(QStringLiteral("重启设备")), "Button2");
    auto stepLabel = [](const char* name, const QString& text) {
        auto* l = named(new QLabel(text), name);
        // Font and palette rather than a style sheet: a style sheet would bring
        // in the style-sheet engine at start-up for three labels.
        l->setFont(boldOnRegularChineseFace(l->font()));
        QPalette red = l->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(red);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    Label11 = stepLabel("Label11", QStringLiteral("第一步"));
    Label12 = stepLabel("Label12", QStringLiteral("第二步"));
    Label13 = stepLabel("Label13", QStringLiteral("第三步"));
    cmds->addWidget(ButtonReadVer, 0, 0);
    cmds->addWidget(ButtonReadStrong, 0, 1);
    cmds->addWidget(Button1, 1, 0);
    cmds->addWidget(ButtonDownload, 1, 1);
    cmds->addWidget(Button2, 1, 2);
    cmds->addWidget(Label11, 2, 0);
    cmds->addWidget(Label12, 2, 1);
    cmds->addWidget(Label13, 2, 2);
    // Beside the download step: unticked at first, then as the user left it.
    CheckBoxFastDownload = named(new QCheckBox(QStringLiteral("快速下载")), "CheckBoxFastDownload");
    CheckBoxFastDownload->setToolTip(QStringLiteral("收到完整的应答并等线路安静后即发下一条命令；"
                                                    "快速方式未确认的命令改用标准方式重发"));
    CheckBoxFastDownload->setChecked(LoadDownloadOptions().mode == AckMode::Fast);
    connect(CheckBoxFastDownload, &QCheckBox::toggled, this, &SaveFastDownload);
    cmds->addWidget(CheckBoxFastDownload, 3, 1, Qt::AlignHCenter);
    // The buttons' columns are at least as wide as the buttons were drawn;
    // a button itself never gets less than its text needs.
    for (int c = 0; c < 3; ++c) {
        cmds->setColumnMinimumWidth(c, 105);
    }
    lower->addLayout(cmds);
    lower->addSpacing(12);
    auto* reply = new QVBoxLayout;
    Label10 = named(label(QStringLiteral("设备返回信息")), "Label10");
    RichEdit1 = named(new QTextEdit, "RichEdit1");
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setFixedHeight(64);
    RichEdit1->setAccessibleName(QStringLiteral("设备返回信息"));
    Label10->setBuddy(RichEdit1);
    auto* replyHead = new QHBoxLayout;
    ButtonLog = named(new QPushButton(QStringLiteral("通讯记录")), "ButtonLog");
    ButtonLog->setCheckable(true);
    ButtonLog->setToolTip(QStringLiteral("显示或隐藏与设备往来的全部数据"));
    replyHead->addWidget(Label10);
    replyHead->addStretch(1);
    replyHead->addWidget(ButtonLog);
    reply->addLayout(replyHead);
    reply->addWidget(RichEdit1);
    lower->addLayout(reply, 1);
    column->addLayout(lower);

    ProgressBar1 = named(new QProgressBar, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    QSizePolicy barPolicy = ProgressBar1->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(barPolicy);
    ProgressBar1->hide();
    ProgressBar1->setAccessibleName(QStringLiteral("下载进度"));
    column->addWidget(ProgressBar1);

    connect(ButtonReadVer, &QPushButton::clicked, this, &TFormMain::ButtonReadVerClick);
    connect(ButtonReadStrong, &QPushButton::clicked, this, &TFormMain::ButtonReadStrongClick);
    connect(Button1, &QPushButton::clicked, this, &TFormMain::Button1Click);
    connect(ButtonDownload, &QPushButton::clicked, this, &TFormMain::ButtonDownloadClick);
    connect(Button2, &QPushButton::clicked, this, &TFormMain::Button2Click);
    return tab;
}

// --- small handlers of the settings tab and the shell ----------------------

void TFormMain::PageControl1Change() {
    // Leaving the settings tab fills the settings block, as saving does.
    if (PageControl1->currentIndex() != 1) {
        Proj->fillSettingsBlock();
    }
}

void TFormMain::N4Click() {
    dialogs::message(this, QStringLiteral("版本V2.0 20210618"));
}

void TFormMain::NExitClick() {
    close();
}

void TFormMain::setCaptionToFile() {
    updateCaption();
}

// --- waiting on the unit ---------------------------------------------------

bool TFormMain::beginBusy() {
    return Session->beginCommand();
}

void TFormMain::endBusy() {
    Session->endCommand();
    if (CloseRequested) {
        CloseRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        if (!Session->downloading()) {
            // Held until the command in progress has ended (a few seconds at most).
            CloseRequested = true;
            return;
        }
        // A download can take half a minute: the user decides whether it stops.
        if (!CloseRequested &&
            dialogs::question(this,
                              QStringLiteral("正在下载配置。\n停止下载并关闭窗口吗？正在发送的命令"
                                             "会先完成，其余命令不再发送。"),
                              QStringLiteral("停止下载"), QStringLiteral("继续下载"))) {
            CloseRequested = true;
            Session->requestCancel();
        }
        return;
    }
    if (!maybeSaveBeforeDiscard()) {
        event->ignore();
        return;
    }
    Session->close();
    saveDesktopState();
    QMainWindow::closeEvent(event);
}
