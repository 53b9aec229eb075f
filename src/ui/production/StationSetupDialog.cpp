/*
 * Shows a StationSetup for editing and hands back the edited one. The build functions make the
 * controls, showSetup() writes a setup into them and setup() reads them into a new one, so a field
 * added to one of these two needs its line in the other. The constructor calls showSetup() last,
 * because it touches controls from all the build functions. The PIN's hash and the last operator
 * have no control that shows them and pass through members instead. accept() checks what setup()
 * returns and closes the dialog only when nothing is wrong; the test label is printed from the
 * same values.
 */
#include "ui/production/StationSetupDialog.h"

#include "production/StablePorts.h"
#include "production/SupervisorPin.h"
#include "ui/production/LabelPrinter.h"
#include "ui/widgets/AccessibleNames.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/EditableComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

using namespace production;

namespace {

// A path edit with its 浏览… button beside it; `browse` asks for the path and
// returns it, or an empty text when the user cancelled.
QWidget* withBrowse(QLineEdit* edit, const QString& buttonName,
                    std::function<QString(const QString& current)> browse) {
    auto* button = new QPushButton(QStringLiteral("浏览…"));
    button->setAccessibleName(buttonName);
    // `edit` is the connection's context, so Qt drops the connection when the edit is deleted and
    // the lambda is not left with a dead pointer. `browse` is copied into the lambda and outlives
    // this call.
    QObject::connect(button, &QPushButton::clicked, edit, [edit, browse] {
        const QString path = browse(edit->text());
        // Cancelling gives an empty path, and the text already in the edit stays.
        if (!path.isEmpty()) {
            edit->setText(path);
        }
    });
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(button);
    return w;
}

// Returns the pointer it was given, with its own type, so a control can be made, named and
// assigned in one expression.
template <typename W> W* named(W* w, const char* objectName, const QString& accessible) {
    w->setObjectName(QLatin1String(objectName));
    w->setAccessibleName(accessible);
    return w;
}

} // namespace

StationSetupDialog::StationSetupDialog(const StationSetup& initial, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("StationSetupDialog"));
    setWindowTitle(QStringLiteral("生产工位设置"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    buildFileRows(form);
    buildDownloadRows(form);
    v->addWidget(buildSlots());
    v->addWidget(buildLabelGroup());

    LabelError_ = new QLabel;
    LabelError_->setObjectName(QStringLiteral("LabelError"));
    LabelError_->setWordWrap(true);
    LabelError_->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    // Hidden until accept() or printTestLabel() has something to say, so it takes no room before
    // that.
    LabelError_->hide();
    v->addWidget(LabelError_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("进入生产"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StationSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationSetupDialog::reject);
    v->addWidget(buttons);
    showSetup(initial);
}

void StationSetupDialog::buildFileRows(QFormLayout* form) {
    ComboStation_ = named(new EditableComboBox, "ComboStation", QStringLiteral("工位名"));
    ComboStation_->addItems(RememberedStations());
    form->addRow(QStringLiteral("工位名(&N)："), ComboStation_);
    // Another remembered station's setup comes up as its name is chosen.
    connect(ComboStation_, &QComboBox::textActivated, this, [this](const QString& name) {
        // textActivated comes from the user's choice, not from setCurrentText(), so showSetup()
        // does not lead back here. A name that is not remembered loads nothing and leaves the
        // other fields as typed, which lets the user name a new station after filling in the form.
        if (RememberedStations().contains(name)) {
            showSetup(LoadSetup(name));
        }
    });

    const auto openFile = [this](const QString& title, const QString& filter) {
        // The inner lambda copies title and filter, as it runs at a later click, long after
        // openFile and its arguments are gone. The edit's current text serves as the directory in
        // which the dialog starts.
        return [this, title, filter](const QString& current) {
            dialogs::FileDialogOptions o;
            o.title = title;
            o.filter = filter;
            o.directory = current;
            return dialogs::getOpenFileName(this, o);
        };
    };
    EditProject_ = named(new QLineEdit, "EditProject", QStringLiteral("工程文件"));
    form->addRow(QStringLiteral("工程文件(&P)："),
                 withBrowse(EditProject_, QStringLiteral("浏览工程文件"),
                            openFile(QStringLiteral("选择工程文件"),
                                     QStringLiteral("Project File (*.rorizo2)"))));

    EditLedger_ = named(new QLineEdit, "EditLedger", QStringLiteral("身份台账"));
    EditLedger_->setPlaceholderText(
        QStringLiteral("可不填；台账文件，或 postgresql://用户@主机/数据库"));
    form->addRow(QStringLiteral("身份台账(&L)："),
                 withBrowse(EditLedger_, QStringLiteral("浏览台账文件"),
                            openFile(QStringLiteral("选择身份台账"),
                                     QStringLiteral("台账 (*.ledger);;所有文件 (*)"))));
    // Without a ledger every unit gets the same identity: the engineer says
    // so here, once, before a station hands it out.
    CheckSameIdentity_ = new QCheckBox(QStringLiteral("没有台账时，每台设备都用工程中的同一身份"));
    CheckSameIdentity_->setObjectName(QStringLiteral("CheckSameIdentity"));
    CheckSameIdentity_->setToolTip(
        QStringLiteral("不填身份台账时，每台设备都收到工程中的设备ID和密钥；工程中仍是占位值"
                       "（test/psw）时，须勾选此项才能开始生产。"));
    form->addRow(QString(), CheckSameIdentity_);
    const auto showLedger = [this](const QString& ledger) {
        // Only greyed out, not unticked, when a ledger is given: the tick comes back into use if
        // the ledger is cleared, and setup() reads it in either state.
        CheckSameIdentity_->setEnabled(ledger.trimmed().isEmpty());
    };
    connect(EditLedger_, &QLineEdit::textChanged, this, showLedger);
}

void StationSetupDialog::buildDownloadRows(QFormLayout* form) {
    CheckEnterConfig_ = new QCheckBox(QStringLiteral("下载前先进入配置模式"));
    CheckReboot_ = new QCheckBox(QStringLiteral("下载成功后重启设备"));
    CheckFast_ = new QCheckBox(QStringLiteral("快速下载"));
    CheckAutoStart_ = new QCheckBox(QStringLiteral("自动开始（插上新设备即下载）"));
    CheckFailureSound_ = new QCheckBox(QStringLiteral("失败时响一声"));
    CheckFailureSound_->setObjectName(QStringLiteral("CheckFailureSound"));
    CheckEnterConfig_->setObjectName(QStringLiteral("CheckEnterConfig"));
    CheckReboot_->setObjectName(QStringLiteral("CheckReboot"));
    CheckFast_->setObjectName(QStringLiteral("CheckFast"));
    CheckAutoStart_->setObjectName(QStringLiteral("CheckAutoStart"));
    auto* options = new QVBoxLayout;
    for (QCheckBox* c :
         {CheckEnterConfig_, CheckReboot_, CheckFast_, CheckAutoStart_, CheckFailureSound_}) {
        options->addWidget(c);
    }
    form->addRow(QStringLiteral("下载："), options);
    SpinLooseRetries_ =
        named(new QSpinBox, "SpinLooseRetries", QStringLiteral("接触不良时自动重试次数"));
    SpinLooseRetries_->setRange(0, MaxLooseRetries);
    SpinLooseRetries_->setToolTip(
        QStringLiteral("设备不回答、端口断开或回答乱码时，自动重新进入配置模式再下载的次数；"
                       "设备回答 ERROR 时从不自动重试。"));
    form->addRow(QStringLiteral("接触不良时重试(&T)："), SpinLooseRetries_);
    ComboScan_ = named(new ListComboBox, "ComboScan", QStringLiteral("扫描条码"));
    // The item's data holds the ScanMode value, and both showSetup() and setup() go by it. The
    // items can be put in another order or worded anew without changing what a stored setup means.
    ComboScan_->addItem(QStringLiteral("不扫描"), int(ScanMode::Off));
    ComboScan_->addItem(QStringLiteral("可扫描（扫描的 IMEI 须与设备相符）"),
                        int(ScanMode::Optional));
    ComboScan_->addItem(QStringLiteral("必须先扫描"), int(ScanMode::Required));
    form->addRow(QStringLiteral("扫描条码(&B)："), ComboScan_);
    EditResultCommand_ = named(new QLineEdit, "EditResultCommand", QStringLiteral("结果命令"));
    EditResultCommand_->setPlaceholderText(
        QStringLiteral("可不填；例如 /usr/local/bin/to-mes --line 3"));
    EditResultCommand_->setToolTip(
        QStringLiteral("每台设备之后运行，标准输入为该设备的记录（一行 JSON）；最多 10 秒，"
                       "失败或超时在提示栏和记录中说明，不影响生产。"));
    form->addRow(QStringLiteral("结果命令(&M)："), EditResultCommand_);
    // Kept only as its hash: typed here, never shown again.
    EditNewPin_ = named(new QLineEdit, "EditNewPin", QStringLiteral("新的主管 PIN"));
    // The typed text is hidden, and setup() turns it into a hash; showSetup() empties the field
    // instead of showing that a PIN is set.
    EditNewPin_->setEchoMode(QLineEdit::Password);
    EditNewPin_->setPlaceholderText(QStringLiteral("留空则不变"));
    EditNewPin_->setToolTip(QStringLiteral("设置后，打开设置、关闭自动开始、全部停止和离开生产工位"
                                           "都要先输入此 PIN；各工位的开始、停止、重试不需要。"));
    CheckNoPin_ = new QCheckBox(QStringLiteral("不用主管 PIN"));
    CheckNoPin_->setObjectName(QStringLiteral("CheckNoPin"));
    auto* pin = new QHBoxLayout;
    pin->addWidget(EditNewPin_, 1);
    pin->addWidget(CheckNoPin_);
    form->addRow(QStringLiteral("主管 PIN(&I)："), pin);
    SpinFreeWarning_ =
        named(new QSpinBox, "SpinFreeWarning", QStringLiteral("空闲身份少于此数时警告"));
    SpinFreeWarning_->setRange(0, 100000);
    form->addRow(QStringLiteral("空闲身份少于(&W)："), SpinFreeWarning_);

    SpinSlots_ = named(new QSpinBox, "SpinSlots", QStringLiteral("工位数"));
    // QSpinBox starts at 0, so this range moves it to 1 and emits valueChanged. The connection to
    // showSlotCount() must therefore come after it: the slots' labels and combos are made later,
    // in buildSlots(), and showSlotCount() would index empty lists.
    SpinSlots_->setRange(1, MaxSlots);
    form->addRow(QStringLiteral("工位数(&S)："), SpinSlots_);
    connect(SpinSlots_, &QSpinBox::valueChanged, this, &StationSetupDialog::showSlotCount);
}

QWidget* StationSetupDialog::buildSlots() {
    auto* slotsBox = new QGroupBox(QStringLiteral("工位与端口"));
    auto* grid = new QGridLayout(slotsBox);
    const QList<StablePort> ports = StablePorts();
    // Rows for MaxSlots slots are made at once, and showSlotCount() later shows the first few.
    // labelSlots_ and comboPorts_ thus have MaxSlots entries each, which the loops elsewhere rely
    // on when they index them.
    for (int i = 0; i < MaxSlots; ++i) {
        auto* label = new QLabel(QStringLiteral("工位 %1：").arg(i + 1));
        auto* combo = new EditableComboBox;
        combo->setObjectName(QStringLiteral("ComboPort%1").arg(i + 1));
        combo->setAccessibleName(QStringLiteral("工位 %1 的端口").arg(i + 1));
        combo->setMinimumContentsLength(40);
        // Keeps the combo's width at the 40 characters set above plus the icon, so a long port
        // name does not widen the dialog.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        for (const StablePort& p : ports) {
            // The stable name is what the slot keeps; the adapter's
            // description and today's tty are shown beside it.
            combo->addItem(p.name, p.name);
            // count() - 1 is the item just added; the tooltip belongs to that one port.
            combo->setItemData(combo->count() - 1,
                               QStringLiteral("%1（%2）").arg(p.description, p.tty),
                               Qt::ToolTipRole);
        }
        // Adding items to an empty combo selects the first one. Without this, each slot would
        // start out showing the same first port; -1 leaves it blank.
        combo->setCurrentIndex(-1);
        label->setBuddy(combo);
        grid->addWidget(label, i, 0);
        grid->addWidget(combo, i, 1);
        labelSlots_ << label;
        comboPorts_ << combo;
    }
    auto* identify = new QPushButton(QStringLiteral("插入设备以识别"));
    identify->setObjectName(QStringLiteral("ButtonIdentify"));
    identify->setToolTip(
        QStringLiteral("按下后插上一个串口适配器：显示它是哪个端口，并填入第一个空着的工位。"));
    LabelIdentify_ = new QLabel;
    LabelIdentify_->setObjectName(QStringLiteral("LabelIdentify"));
    LabelIdentify_->setWordWrap(true);
    LabelIdentify_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The slots use rows 0 to MaxSlots - 1, so row MaxSlots is the first free one below them.
    grid->addWidget(identify, MaxSlots, 0);
    grid->addWidget(LabelIdentify_, MaxSlots, 1);
    connect(identify, &QPushButton::clicked, this, &StationSetupDialog::identifyPort);
    return slotsBox;
}

QWidget* StationSetupDialog::buildLabelGroup() {
    GroupLabel_ = new QGroupBox(QStringLiteral("每台成功后打印标签"));
    GroupLabel_->setObjectName(QStringLiteral("GroupLabel"));
    // Unticking a checkable group box disables what is inside, the test button included. The
    // values stay in the controls, and setup() still reads them.
    GroupLabel_->setCheckable(true);
    auto* lf = new QFormLayout(GroupLabel_);
    SpinLabelWidth_ = named(new QDoubleSpinBox, "SpinLabelWidth", QStringLiteral("标签宽度"));
    SpinLabelHeight_ = named(new QDoubleSpinBox, "SpinLabelHeight", QStringLiteral("标签高度"));
    for (QDoubleSpinBox* s : {SpinLabelWidth_, SpinLabelHeight_}) {
        // Values set from a stored setup are held to this range as well: a width of 5 would come
        // up as 10 mm.
        s->setRange(10, 300);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
    }
    auto* size = new QHBoxLayout;
    size->addWidget(SpinLabelWidth_);
    size->addWidget(new QLabel(QStringLiteral("×")));
    size->addWidget(SpinLabelHeight_);
    lf->addRow(QStringLiteral("尺寸："), size);
    EditLabelTemplate_ = named(new QLineEdit, "EditLabelTemplate", QStringLiteral("二维码内容"));
    EditLabelTemplate_->setToolTip(
        QStringLiteral("{key} 身份的键，{imei} 设备的 IMEI，{列名} 台账中该列的值（密码除外）"));
    lf->addRow(QStringLiteral("二维码内容(&Q)："), EditLabelTemplate_);
    ComboPrinter_ = named(new ListComboBox, "ComboPrinter", QStringLiteral("打印机"));
    // The empty data stands for writing PDF files. accept() relies on it: an empty printer name
    // then needs a PDF folder.
    ComboPrinter_->addItem(QStringLiteral("（不打印，每台写一个 PDF）"), QString());
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        ComboPrinter_->addItem(name, name);
    }
    lf->addRow(QStringLiteral("打印机(&R)："), ComboPrinter_);
    EditPdfFolder_ = named(new QLineEdit, "EditPdfFolder", QStringLiteral("PDF 文件夹"));
    lf->addRow(QStringLiteral("PDF 文件夹(&D)："),
               withBrowse(EditPdfFolder_, QStringLiteral("浏览 PDF 文件夹"),
                          [this](const QString& current) {
                              return QFileDialog::getExistingDirectory(
                                  this, QStringLiteral("PDF 文件夹"), current);
                          }));
    auto* test = new QPushButton(QStringLiteral("打印测试标签"));
    test->setObjectName(QStringLiteral("ButtonTestLabel"));
    connect(test, &QPushButton::clicked, this, &StationSetupDialog::printTestLabel);
    lf->addRow(QString(), test);
    return GroupLabel_;
}

void StationSetupDialog::printTestLabel() {
    // Takes the controls as they stand, so a label can be tried out before the setup is accepted.
    // None of accept()'s checks have run at this point.
    const StationSetup s = setup();
    LabelFields f;
    f.key = QStringLiteral("TEST-0001");
    f.imei = QStringLiteral("866000000000000");
    QString file;
    // An empty result means success. `file` then tells the two outcomes apart: a path when a PDF
    // was written, empty when the label went to a printer.
    const QString why = PrintLabel(s.label, s.station, 0, f, &file);
    LabelError_->setText(
        why.isEmpty()
            ? (file.isEmpty()
                   ? QStringLiteral("测试标签已送往打印机。")
                   : QStringLiteral("测试标签已写入“%1”。").arg(QDir::toNativeSeparators(file)))
            : QStringLiteral("测试标签未能打印：%1").arg(why));
    LabelError_->show();
}

void StationSetupDialog::identifyPort() {
    // The names present at the click. The list is not updated while waiting, so an adapter that
    // was already there and is pulled out and put back under the same name does not count as new.
    QStringList before;
    for (const StablePort& p : StablePorts()) {
        before << p.name;
    }
    LabelIdentify_->setText(QStringLiteral("请在 30 秒内插上一个串口适配器…"));
    auto* timer = new QTimer(this);
    // Lives on the heap because the lambda needs it over many timer ticks. The lambda deletes it
    // on both of its ways out, so a new way out must do the same.
    auto* waited = new QElapsedTimer;
    waited->start();
    // Runs in the dialog's thread from the event loop, so the dialog stays usable during the wait.
    // `before` is captured by value, as this function has returned by the first tick.
    connect(timer, &QTimer::timeout, this, [this, timer, waited, before] {
        for (const StablePort& p : StablePorts()) {
            if (before.contains(p.name)) {
                continue;
            }
            int slot = -1;
            // Looks for the first blank slot among those shown; `slot < 0` ends the search at the
            // first hit. With slot 1 filled and slots 2 and 3 blank, slot becomes 1 and the
            // message says 2. With no blank slot, the port is only named.
            for (int i = 0; i < SpinSlots_->value() && slot < 0; ++i) {
                if (comboPorts_.at(i)->currentText().trimmed().isEmpty()) {
                    slot = i;
                }
            }
            if (slot >= 0) {
                comboPorts_.at(slot)->setCurrentText(p.name);
            }
            LabelIdentify_->setText(
                slot >= 0 ? QStringLiteral("新插入的端口：%1（%2，%3），已填入工位 %4。")
                                .arg(p.name, p.description, p.tty)
                                .arg(slot + 1)
                          : QStringLiteral("新插入的端口：%1（%2，%3）。")
                                .arg(p.name, p.description, p.tty));
            // Stopped first, so no further tick can use `waited` once it is deleted. The timer
            // itself goes by deleteLater(), because this code is running inside its signal.
            timer->stop();
            timer->deleteLater();
            delete waited;
            // Leaves after the first new port. It must also not fall through to the check below,
            // which would read the deleted `waited`.
            return;
        }
        // Looked at once per tick, so the wait ends at the first tick after 30 seconds, up to
        // about half a second late.
        if (waited->elapsed() > 30000) {
            LabelIdentify_->setText(QStringLiteral("30 秒内没有插上新的串口适配器。"));
            timer->stop();
            timer->deleteLater();
            delete waited;
        }
    });
    // The ports are listed again twice a second; the first look comes half a second after the
    // click.
    timer->start(500);
}

// Used both at the start and when another station is chosen, so it must set each control, blanks
// included. A control left out would keep the previous station's value and setup() would hand it
// to the new one.
void StationSetupDialog::showSetup(const StationSetup& s) {
    ComboStation_->setCurrentText(s.station);
    EditProject_->setText(s.project);
    EditLedger_->setText(s.ledger);
    CheckSameIdentity_->setChecked(s.sameIdentity);
    // Set here as well, because textChanged is not emitted when the new text equals the old.
    CheckSameIdentity_->setEnabled(s.ledger.trimmed().isEmpty());
    CheckEnterConfig_->setChecked(s.enterConfig);
    CheckReboot_->setChecked(s.reboot);
    CheckFast_->setChecked(s.fast);
    CheckAutoStart_->setChecked(s.autoStart);
    CheckFailureSound_->setChecked(s.failureSound);
    SpinFreeWarning_->setValue(s.freeWarning);
    SpinLooseRetries_->setValue(s.looseRetries);
    // findData() gives -1 for a value that no item has; qMax turns that into item 0, no scanning.
    ComboScan_->setCurrentIndex(qMax(0, ComboScan_->findData(int(s.scan))));
    EditResultCommand_->setText(s.resultCommand);
    // Kept aside so that setup() can give them back unchanged; otherwise accepting the dialog
    // would drop the PIN and the last operator.
    pinHash_ = s.pinHash;
    lastOperator_ = s.lastOperator;
    // A PIN typed while another station was shown must not be applied to this one.
    EditNewPin_->clear();
    CheckNoPin_->setChecked(s.pinHash.isEmpty());
    // A setup without ports still gets one blank slot, and one with more than MaxSlots ports shows
    // the first MaxSlots of them.
    SpinSlots_->setValue(qBound(1, int(s.ports.size()), MaxSlots));
    for (int i = 0; i < MaxSlots; ++i) {
        // Slots beyond the setup's ports are blanked, so ports of the station shown before do not
        // turn up when the slot count is raised.
        comboPorts_.at(i)->setCurrentText(i < s.ports.size() ? s.ports.at(i) : QString());
    }
    // Called directly because the spin box stays silent when its value does not change. It already
    // stands at 1 after its range was set, so for a setup with one port the signal would not come
    // and the rows of the other slots would stay in sight.
    showSlotCount(SpinSlots_->value());
    GroupLabel_->setChecked(s.label.enabled);
    SpinLabelWidth_->setValue(s.label.widthMm);
    SpinLabelHeight_->setValue(s.label.heightMm);
    EditLabelTemplate_->setText(s.label.qrTemplate);
    const int printer = ComboPrinter_->findData(s.label.printer);
    // A stored printer that this computer no longer lists falls back to item 0, the PDF choice.
    ComboPrinter_->setCurrentIndex(qMax(0, printer));
    EditPdfFolder_->setText(s.label.pdfFolder);
}

// Rows are hidden, not cleared: lowering the count and raising it again brings the ports back,
// while setup() skips the hidden ones.
void StationSetupDialog::showSlotCount(int n) {
    for (int i = 0; i < MaxSlots; ++i) {
        labelSlots_.at(i)->setVisible(i < n);
        comboPorts_.at(i)->setVisible(i < n);
    }
}

StationSetup StationSetupDialog::setup() const {
    StationSetup s;
    s.station = ComboStation_->currentText().trimmed();
    s.project = EditProject_->text().trimmed();
    s.ledger = EditLedger_->text().trimmed();
    s.sameIdentity = CheckSameIdentity_->isChecked();
    // Placed after the project and the ledger are filled in, since it can only work on what `s`
    // holds by then.
    AbsolutePaths(s);
    s.enterConfig = CheckEnterConfig_->isChecked();
    s.reboot = CheckReboot_->isChecked();
    s.fast = CheckFast_->isChecked();
    s.autoStart = CheckAutoStart_->isChecked();
    s.failureSound = CheckFailureSound_->isChecked();
    s.lastOperator = lastOperator_;
    s.freeWarning = SpinFreeWarning_->value();
    s.looseRetries = SpinLooseRetries_->value();
    s.scan = ScanMode(ComboScan_->currentData().toInt());
    s.resultCommand = EditResultCommand_->text().trimmed();
    // A typed PIN wins, even with the no-PIN box ticked. That matters because showSetup() ticks
    // the box for a station without a PIN, so setting its first one needs no unticking. With
    // nothing typed, a ticked box removes the PIN and an unticked one keeps the old hash.
    s.pinHash = !EditNewPin_->text().isEmpty() ? HashPin(EditNewPin_->text())
                : CheckNoPin_->isChecked()     ? QString()
                                               : pinHash_;
    for (int i = 0; i < SpinSlots_->value(); ++i) {
        // A blank slot is kept as an empty text, so that position i in the list remains slot i.
        // Three slots with the middle one blank give a first port, an empty text and a third port.
        s.ports << comboPorts_.at(i)->currentText().trimmed();
    }
    s.label.enabled = GroupLabel_->isChecked();
    s.label.widthMm = SpinLabelWidth_->value();
    s.label.heightMm = SpinLabelHeight_->value();
    s.label.qrTemplate = EditLabelTemplate_->text();
    s.label.printer = ComboPrinter_->currentData().toString();
    s.label.pdfFolder = EditPdfFolder_->text().trimmed();
    return s;
}

void StationSetupDialog::accept() {
    const StationSetup s = setup();
    // One problem is reported at a time: the station's name first, then what SetupProblem() finds,
    // then the label's target below.
    QString why = s.station.isEmpty() ? QStringLiteral("请填写工位名。") : SetupProblem(s);
    // Asked only when labels are to be printed and nothing else is wrong: without a printer, the
    // PDF needs a folder to go to.
    if (why.isEmpty() && s.label.enabled && s.label.printer.isEmpty() &&
        s.label.pdfFolder.isEmpty()) {
        why = QStringLiteral("请选择打印机，或给出 PDF 文件夹。");
    }
    if (!why.isEmpty()) {
        // Said in the dialog itself: nothing typed is lost.
        LabelError_->setText(why);
        LabelError_->show();
        // Returning without QDialog::accept() keeps the dialog open for another try.
        return;
    }
    // Nothing is stored here. The values stay in the controls, and setup() can still read them
    // after the dialog has closed.
    QDialog::accept();
}
