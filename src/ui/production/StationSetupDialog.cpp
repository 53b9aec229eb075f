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

    ComboStation = new QComboBox;
    ComboStation->setObjectName(QStringLiteral("ComboStation"));
    ComboStation->setEditable(true);
    ComboStation->addItems(RememberedStations());
    ComboStation->setAccessibleName(QStringLiteral("工位名"));
    form->addRow(QStringLiteral("工位名(&N)："), ComboStation);
    // Another remembered station's setup comes up as its name is chosen.
    connect(ComboStation, &QComboBox::textActivated, this, [this](const QString& name) {
        if (RememberedStations().contains(name)) {
            showSetup(LoadSetup(name));
        }
    });

    EditProject = new QLineEdit;
    EditProject->setObjectName(QStringLiteral("EditProject"));
    EditProject->setAccessibleName(QStringLiteral("工程文件"));
    auto* browseProject = new QPushButton(QStringLiteral("浏览…"));
    browseProject->setAccessibleName(QStringLiteral("浏览工程文件"));
    connect(browseProject, &QPushButton::clicked, this, [this] {
        dialogs::FileDialogOptions o;
        o.title = QStringLiteral("选择工程文件");
        o.filter = QStringLiteral("Project File (*.rorizo2)");
        o.directory = EditProject->text();
        const QString path = dialogs::getOpenFileName(this, o);
        if (!path.isEmpty()) {
            EditProject->setText(path);
        }
    });
    form->addRow(QStringLiteral("工程文件(&P)："), withButton(EditProject, browseProject));

    EditLedger = new QLineEdit;
    EditLedger->setObjectName(QStringLiteral("EditLedger"));
    EditLedger->setAccessibleName(QStringLiteral("身份台账"));
    EditLedger->setPlaceholderText(
        QStringLiteral("可不填；台账文件，或 postgresql://用户@主机/数据库"));
    auto* browseLedger = new QPushButton(QStringLiteral("浏览…"));
    browseLedger->setAccessibleName(QStringLiteral("浏览台账文件"));
    connect(browseLedger, &QPushButton::clicked, this, [this] {
        dialogs::FileDialogOptions o;
        o.title = QStringLiteral("选择身份台账");
        o.filter = QStringLiteral("台账 (*.ledger);;所有文件 (*)");
        o.directory = EditLedger->text();
        const QString path = dialogs::getOpenFileName(this, o);
        if (!path.isEmpty()) {
            EditLedger->setText(path);
        }
    });
    form->addRow(QStringLiteral("身份台账(&L)："), withButton(EditLedger, browseLedger));

    CheckEnterConfig = new QCheckBox(QStringLiteral("下载前先进入配置模式"));
    CheckReboot = new QCheckBox(QStringLiteral("下载成功后重启设备"));
    CheckFast = new QCheckBox(QStringLiteral("快速下载"));
    CheckAutoStart = new QCheckBox(QStringLiteral("自动开始（插上新设备即下载）"));
    CheckEnterConfig->setObjectName(QStringLiteral("CheckEnterConfig"));
    CheckReboot->setObjectName(QStringLiteral("CheckReboot"));
    CheckFast->setObjectName(QStringLiteral("CheckFast"));
    CheckAutoStart->setObjectName(QStringLiteral("CheckAutoStart"));
    auto* options = new QVBoxLayout;
    for (QCheckBox* c : {CheckEnterConfig, CheckReboot, CheckFast, CheckAutoStart}) {
        options->addWidget(c);
    }
    form->addRow(QStringLiteral("下载："), options);
    SpinFreeWarning = new QSpinBox;
    SpinFreeWarning->setObjectName(QStringLiteral("SpinFreeWarning"));
    SpinFreeWarning->setRange(0, 100000);
    SpinFreeWarning->setAccessibleName(QStringLiteral("空闲身份少于此数时警告"));
    form->addRow(QStringLiteral("空闲身份少于(&W)："), SpinFreeWarning);

    SpinSlots = new QSpinBox;
    SpinSlots->setObjectName(QStringLiteral("SpinSlots"));
    SpinSlots->setRange(1, MaxSlots);
    SpinSlots->setAccessibleName(QStringLiteral("工位数"));
    form->addRow(QStringLiteral("工位数(&S)："), SpinSlots);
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
        LabelSlots << label;
        ComboPorts << combo;
    }
    v->addWidget(slotsBox);
    connect(SpinSlots, &QSpinBox::valueChanged, this, &StationSetupDialog::showSlotCount);

    GroupLabel = new QGroupBox(QStringLiteral("每台成功后打印标签"));
    GroupLabel->setObjectName(QStringLiteral("GroupLabel"));
    GroupLabel->setCheckable(true);
    auto* lf = new QFormLayout(GroupLabel);
    SpinLabelWidth = new QDoubleSpinBox;
    SpinLabelHeight = new QDoubleSpinBox;
    for (QDoubleSpinBox* s : {SpinLabelWidth, SpinLabelHeight}) {
        s->setRange(10, 300);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
    }
    SpinLabelWidth->setObjectName(QStringLiteral("SpinLabelWidth"));
    SpinLabelHeight->setObjectName(QStringLiteral("SpinLabelHeight"));
    SpinLabelWidth->setAccessibleName(QStringLiteral("标签宽度"));
    SpinLabelHeight->setAccessibleName(QStringLiteral("标签高度"));
    auto* size = new QHBoxLayout;
    size->addWidget(SpinLabelWidth);
    size->addWidget(new QLabel(QStringLiteral("×")));
    size->addWidget(SpinLabelHeight);
    lf->addRow(QStringLiteral("尺寸："), size);
    EditLabelTemplate = new QLineEdit;
    EditLabelTemplate->setObjectName(QStringLiteral("EditLabelTemplate"));
    EditLabelTemplate->setAccessibleName(QStringLiteral("二维码内容"));
    EditLabelTemplate->setToolTip(
        QStringLiteral("{key} 身份的键，{imei} 设备的 IMEI，{列名} 台账中该列的值（密码除外）"));
    lf->addRow(QStringLiteral("二维码内容(&Q)："), EditLabelTemplate);
    ComboPrinter = new QComboBox;
    ComboPrinter->setObjectName(QStringLiteral("ComboPrinter"));
    ComboPrinter->setAccessibleName(QStringLiteral("打印机"));
    ComboPrinter->addItem(QStringLiteral("（不打印，每台写一个 PDF）"), QString());
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        ComboPrinter->addItem(name, name);
    }
    lf->addRow(QStringLiteral("打印机(&R)："), ComboPrinter);
    EditPdfFolder = new QLineEdit;
    EditPdfFolder->setObjectName(QStringLiteral("EditPdfFolder"));
    EditPdfFolder->setAccessibleName(QStringLiteral("PDF 文件夹"));
    auto* browsePdf = new QPushButton(QStringLiteral("浏览…"));
    browsePdf->setAccessibleName(QStringLiteral("浏览 PDF 文件夹"));
    connect(browsePdf, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("PDF 文件夹"),
                                                              EditPdfFolder->text());
        if (!dir.isEmpty()) {
            EditPdfFolder->setText(dir);
        }
    });
    lf->addRow(QStringLiteral("PDF 文件夹(&D)："), withButton(EditPdfFolder, browsePdf));
    v->addWidget(GroupLabel);

    LabelError = new QLabel;
    LabelError->setObjectName(QStringLiteral("LabelError"));
    LabelError->setWordWrap(true);
    LabelError->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    LabelError->hide();
    v->addWidget(LabelError);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("进入生产"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StationSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationSetupDialog::reject);
    v->addWidget(buttons);
    showSetup(initial);
}

void StationSetupDialog::showSetup(const StationSetup& s) {
    ComboStation->setCurrentText(s.station);
    EditProject->setText(s.project);
    EditLedger->setText(s.ledger);
    CheckEnterConfig->setChecked(s.enterConfig);
    CheckReboot->setChecked(s.reboot);
    CheckFast->setChecked(s.fast);
    CheckAutoStart->setChecked(s.autoStart);
    SpinFreeWarning->setValue(s.freeWarning);
    SpinSlots->setValue(qBound(1, int(s.ports.size()), MaxSlots));
    for (int i = 0; i < MaxSlots; ++i) {
        ComboPorts.at(i)->setCurrentText(i < s.ports.size() ? s.ports.at(i) : QString());
    }
    showSlotCount(SpinSlots->value());
    GroupLabel->setChecked(s.label.enabled);
    SpinLabelWidth->setValue(s.label.widthMm);
    SpinLabelHeight->setValue(s.label.heightMm);
    EditLabelTemplate->setText(s.label.qrTemplate);
    const int printer = ComboPrinter->findData(s.label.printer);
    ComboPrinter->setCurrentIndex(qMax(0, printer));
    EditPdfFolder->setText(s.label.pdfFolder);
}

void StationSetupDialog::showSlotCount(int n) {
    for (int i = 0; i < MaxSlots; ++i) {
        LabelSlots.at(i)->setVisible(i < n);
        ComboPorts.at(i)->setVisible(i < n);
    }
}

StationSetup StationSetupDialog::setup() const {
    StationSetup s;
    s.station = ComboStation->currentText().trimmed();
    s.project = EditProject->text().trimmed();
    s.ledger = EditLedger->text().trimmed();
    s.enterConfig = CheckEnterConfig->isChecked();
    s.reboot = CheckReboot->isChecked();
    s.fast = CheckFast->isChecked();
    s.autoStart = CheckAutoStart->isChecked();
    s.freeWarning = SpinFreeWarning->value();
    for (int i = 0; i < SpinSlots->value(); ++i) {
        s.ports << ComboPorts.at(i)->currentText().trimmed();
    }
    s.label.enabled = GroupLabel->isChecked();
    s.label.widthMm = SpinLabelWidth->value();
    s.label.heightMm = SpinLabelHeight->value();
    s.label.qrTemplate = EditLabelTemplate->text();
    s.label.printer = ComboPrinter->currentData().toString();
    s.label.pdfFolder = EditPdfFolder->text().trimmed();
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
        LabelError->setText(why);
        LabelError->show();
        return;
    }
    SaveSetup(s);
    QDialog::accept();
}
