#include "ui/production/StationSetupDialog.h"

#include "production/StablePorts.h"
#include "ui/widgets/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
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
#include <QVBoxLayout>

using namespace production;

namespace {

QWidget* withButton(QLineEdit* edit, QPushButton* button) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(button);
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

    ComboStation_ = new QComboBox;
    ComboStation_->setObjectName(QStringLiteral("ComboStation"));
    ComboStation_->setEditable(true);
    ComboStation_->addItems(RememberedStations());
    ComboStation_->setAccessibleName(QStringLiteral("工位名"));
    form->addRow(QStringLiteral("工位名(&N)："), ComboStation_);
    // Another remembered station's setup comes up as its name is chosen.
    connect(ComboStation_, &QComboBox::textActivated, this, [this](const QString& name) {
        if (RememberedStations().contains(name)) {
            showSetup(LoadSetup(name));
        }
    });

    EditProject_ = new QLineEdit;
    EditProject_->setObjectName(QStringLiteral("EditProject"));
    EditProject_->setAccessibleName(QStringLiteral("工程文件"));
    auto* browseProject = new QPushButton(QStringLiteral("浏览…"));
    browseProject->setAccessibleName(QStringLiteral("浏览工程文件"));
    connect(browseProject, &QPushButton::clicked, this, [this] {
        dialogs::FileDialogOptions o;
        o.title = QStringLiteral("选择工程文件");
        o.filter = QStringLiteral("Project File (*.rorizo2)");
        o.directory = EditProject_->text();
        const QString path = dialogs::getOpenFileName(this, o);
        if (!path.isEmpty()) {
            EditProject_->setText(path);
        }
    });
    form->addRow(QStringLiteral("工程文件(&P)："), withButton(EditProject_, browseProject));

    EditLedger_ = new QLineEdit;
    EditLedger_->setObjectName(QStringLiteral("EditLedger"));
    EditLedger_->setAccessibleName(QStringLiteral("身份台账"));
    EditLedger_->setPlaceholderText(
        QStringLiteral("可不填；台账文件，或 postgresql://用户@主机/数据库"));
    auto* browseLedger = new QPushButton(QStringLiteral("浏览…"));
    browseLedger->setAccessibleName(QStringLiteral("浏览台账文件"));
    connect(browseLedger, &QPushButton::clicked, this, [this] {
        dialogs::FileDialogOptions o;
        o.title = QStringLiteral("选择身份台账");
        o.filter = QStringLiteral("台账 (*.ledger);;所有文件 (*)");
        o.directory = EditLedger_->text();
        const QString path = dialogs::getOpenFileName(this, o);
        if (!path.isEmpty()) {
            EditLedger_->setText(path);
        }
    });
    form->addRow(QStringLiteral("身份台账(&L)："), withButton(EditLedger_, browseLedger));

    CheckEnterConfig_ = new QCheckBox(QStringLiteral("下载前先进入配置模式"));
    CheckReboot_ = new QCheckBox(QStringLiteral("下载成功后重启设备"));
    CheckFast_ = new QCheckBox(QStringLiteral("快速下载"));
    CheckAutoStart_ = new QCheckBox(QStringLiteral("自动开始（插上新设备即下载）"));
    CheckEnterConfig_->setObjectName(QStringLiteral("CheckEnterConfig"));
    CheckReboot_->setObjectName(QStringLiteral("CheckReboot"));
    CheckFast_->setObjectName(QStringLiteral("CheckFast"));
    CheckAutoStart_->setObjectName(QStringLiteral("CheckAutoStart"));
    auto* options = new QVBoxLayout;
    for (QCheckBox* c : {CheckEnterConfig_, CheckReboot_, CheckFast_, CheckAutoStart_}) {
        options->addWidget(c);
    }
    form->addRow(QStringLiteral("下载："), options);
    SpinFreeWarning_ = new QSpinBox;
    SpinFreeWarning_->setObjectName(QStringLiteral("SpinFreeWarning"));
    SpinFreeWarning_->setRange(0, 100000);
    SpinFreeWarning_->setAccessibleName(QStringLiteral("空闲身份少于此数时警告"));
    form->addRow(QStringLiteral("空闲身份少于(&W)："), SpinFreeWarning_);

    SpinSlots_ = new QSpinBox;
    SpinSlots_->setObjectName(QStringLiteral("SpinSlots"));
    SpinSlots_->setRange(1, MaxSlots);
    SpinSlots_->setAccessibleName(QStringLiteral("工位数"));
    form->addRow(QStringLiteral("工位数(&S)："), SpinSlots_);
    auto* slotsBox = new QGroupBox(QStringLiteral("工位与端口"));
    auto* grid = new QGridLayout(slotsBox);
    const QList<StablePort> ports = StablePorts();
    for (int i = 0; i < MaxSlots; ++i) {
        auto* label = new QLabel(QStringLiteral("工位 %1：").arg(i + 1));
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("ComboPort%1").arg(i + 1));
        combo->setEditable(true);
        combo->setAccessibleName(QStringLiteral("工位 %1 的端口").arg(i + 1));
        combo->setMinimumContentsLength(40);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        for (const StablePort& p : ports) {
            // The stable name is what the slot keeps; the adapter's
            // description and today's tty are shown beside it.
            combo->addItem(p.name, p.name);
            combo->setItemData(combo->count() - 1,
                               QStringLiteral("%1（%2）").arg(p.description, p.tty),
                               Qt::ToolTipRole);
        }
        combo->setCurrentIndex(-1);
        label->setBuddy(combo);
        grid->addWidget(label, i, 0);
        grid->addWidget(combo, i, 1);
        labelSlots_ << label;
        comboPorts_ << combo;
    }
    v->addWidget(slotsBox);
    connect(SpinSlots_, &QSpinBox::valueChanged, this, &StationSetupDialog::showSlotCount);

    GroupLabel_ = new QGroupBox(QStringLiteral("每台成功后打印标签"));
    GroupLabel_->setObjectName(QStringLiteral("GroupLabel"));
    GroupLabel_->setCheckable(true);
    auto* lf = new QFormLayout(GroupLabel_);
    SpinLabelWidth_ = new QDoubleSpinBox;
    SpinLabelHeight_ = new QDoubleSpinBox;
    for (QDoubleSpinBox* s : {SpinLabelWidth_, SpinLabelHeight_}) {
        s->setRange(10, 300);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
    }
    SpinLabelWidth_->setObjectName(QStringLiteral("SpinLabelWidth"));
    SpinLabelHeight_->setObjectName(QStringLiteral("SpinLabelHeight"));
    SpinLabelWidth_->setAccessibleName(QStringLiteral("标签宽度"));
    SpinLabelHeight_->setAccessibleName(QStringLiteral("标签高度"));
    auto* size = new QHBoxLayout;
    size->addWidget(SpinLabelWidth_);
    size->addWidget(new QLabel(QStringLiteral("×")));
    size->addWidget(SpinLabelHeight_);
    lf->addRow(QStringLiteral("尺寸："), size);
    EditLabelTemplate_ = new QLineEdit;
    EditLabelTemplate_->setObjectName(QStringLiteral("EditLabelTemplate"));
    EditLabelTemplate_->setAccessibleName(QStringLiteral("二维码内容"));
    EditLabelTemplate_->setToolTip(
        QStringLiteral("{key} 身份的键，{imei} 设备的 IMEI，{列名} 台账中该列的值（密码除外）"));
    lf->addRow(QStringLiteral("二维码内容(&Q)："), EditLabelTemplate_);
    ComboPrinter_ = new QComboBox;
    ComboPrinter_->setObjectName(QStringLiteral("ComboPrinter"));
    ComboPrinter_->setAccessibleName(QStringLiteral("打印机"));
    ComboPrinter_->addItem(QStringLiteral("（不打印，每台写一个 PDF）"), QString());
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        ComboPrinter_->addItem(name, name);
    }
    lf->addRow(QStringLiteral("打印机(&R)："), ComboPrinter_);
    EditPdfFolder_ = new QLineEdit;
    EditPdfFolder_->setObjectName(QStringLiteral("EditPdfFolder"));
    EditPdfFolder_->setAccessibleName(QStringLiteral("PDF 文件夹"));
    auto* browsePdf = new QPushButton(QStringLiteral("浏览…"));
    browsePdf->setAccessibleName(QStringLiteral("浏览 PDF 文件夹"));
    connect(browsePdf, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("PDF 文件夹"),
                                                              EditPdfFolder_->text());
        if (!dir.isEmpty()) {
            EditPdfFolder_->setText(dir);
        }
    });
    lf->addRow(QStringLiteral("PDF 文件夹(&D)："), withButton(EditPdfFolder_, browsePdf));
    v->addWidget(GroupLabel_);

    LabelError_ = new QLabel;
    LabelError_->setObjectName(QStringLiteral("LabelError"));
    LabelError_->setWordWrap(true);
    LabelError_->setStyleSheet(QStringLiteral("color: #b91c1c;"));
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

void StationSetupDialog::showSetup(const StationSetup& s) {
    ComboStation_->setCurrentText(s.station);
    EditProject_->setText(s.project);
    EditLedger_->setText(s.ledger);
    CheckEnterConfig_->setChecked(s.enterConfig);
    CheckReboot_->setChecked(s.reboot);
    CheckFast_->setChecked(s.fast);
    CheckAutoStart_->setChecked(s.autoStart);
    SpinFreeWarning_->setValue(s.freeWarning);
    SpinSlots_->setValue(qBound(1, int(s.ports.size()), MaxSlots));
    for (int i = 0; i < MaxSlots; ++i) {
        comboPorts_.at(i)->setCurrentText(i < s.ports.size() ? s.ports.at(i) : QString());
    }
    showSlotCount(SpinSlots_->value());
    GroupLabel_->setChecked(s.label.enabled);
    SpinLabelWidth_->setValue(s.label.widthMm);
    SpinLabelHeight_->setValue(s.label.heightMm);
    EditLabelTemplate_->setText(s.label.qrTemplate);
    const int printer = ComboPrinter_->findData(s.label.printer);
    ComboPrinter_->setCurrentIndex(qMax(0, printer));
    EditPdfFolder_->setText(s.label.pdfFolder);
}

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
    s.enterConfig = CheckEnterConfig_->isChecked();
    s.reboot = CheckReboot_->isChecked();
    s.fast = CheckFast_->isChecked();
    s.autoStart = CheckAutoStart_->isChecked();
    s.freeWarning = SpinFreeWarning_->value();
    for (int i = 0; i < SpinSlots_->value(); ++i) {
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
    QString why = s.station.isEmpty() ? QStringLiteral("请填写工位名。") : SetupProblem(s);
    if (why.isEmpty() && s.label.enabled && s.label.printer.isEmpty() &&
        s.label.pdfFolder.isEmpty()) {
        why = QStringLiteral("请选择打印机，或给出 PDF 文件夹。");
    }
    if (!why.isEmpty()) {
        // Said in the dialog itself: nothing typed is lost.
        LabelError_->setText(why);
        LabelError_->show();
        return;
    }
    SaveSetup(s);
    QDialog::accept();
}
