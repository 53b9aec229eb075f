#include "ui/SettingsTab.h"

#include "model/Settings.h"
#include "project/Project.h"
#include "ui/widgets/AccessibleNames.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/GreyedTip.h"
#include "ui/widgets/NumericEdit.h"
#include "ui/widgets/PasswordEye.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// What a screen reader says for a field: its label without the colon.
QString spoken(const QString& label) {
    QString name = label;
    if (name.endsWith(QChar(0xFF1A))) { // "："
        name.chop(1);
    }
    return name;
}

// A label that names its field, for the eye and for a screen reader.
QLabel* labelFor(const QString& text, QWidget* field, QWidget* named = nullptr) {
    auto* l = new QLabel(text);
    l->setBuddy(field);
    (named ? named : field)->setAccessibleName(spoken(text));
    return l;
}

// Every list here is chosen from, never typed into: a typed text names no item,
// and the project cannot store a setting that is none of its items.
QComboBox* listCombo(const char* name, const QStringList& items, int initial) {
    auto* c = named(new ListComboBox, name);
    c->addItems(items);
    c->setCurrentIndex(initial);
    return c;
}

// The text fields in SettingText order: the control's name and the text shown
// behind the edit (or nullptr). The label in front is the setting's name.
struct FieldLook {
    const char* objectName;
    const char* trailer;
};

constexpr FieldLook Looks[SettingTextCount] = {
    {"EditHartStepMQTT", "（秒），默认300"},
    {"EditAddrMQTT", nullptr},
    {"EditPortMQTT", nullptr},
    {"EditUserMQTT", nullptr},
    {"EditPswMQTT", nullptr},
    {"EditGetMesMQTT", nullptr},
    {"EditSendMesMQTT", nullptr},
    {"EditClientIDMQTT", nullptr},
    {"EditGetMesReqMQTT", nullptr},
    {"EditHartTCP", nullptr},
    {"EditHartStepTCP", "6-300秒，0表示关闭"},
    {"EditAddrTCP", nullptr},
    {"EditPortTCP", nullptr},
    {"EditREGPagTCP", nullptr},
    {"EditAddrZTY", nullptr},
    {"EditPortZTY", nullptr},
    {"EditDeviceIDZTY", nullptr},
    {"EditPswZTY", nullptr},
};

// A label is the setting's name with "：" behind it.
template <typename Setting> QString labelOf(Setting which) {
    return settings::settingName(which) + QChar(0xFF1A);
}

QWidget* withTrailer(QWidget* edit, const QString& trailer) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(new QLabel(trailer));
    return w;
}

} // namespace

SettingsTab::SettingsTab(Project& project, QWidget* parent) : QWidget(parent), project_(project) {
    setObjectName(QStringLiteral("SettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // PLC side: three columns of two rows, each a label with its control.
    GroupBoxComSet_ = named(new QGroupBox(QStringLiteral("PLC端参数设置")), "GroupBoxComSet");
    auto* com = new QGridLayout(GroupBoxComSet_);
    ComboBoxBaud_ = listCombo("ComboBoxBaud", settings::baudItems(), 0);
    ComboBoxBits_ = listCombo("ComboBoxBits", settings::bitsItems(), 1);
    ComboBoxCheck_ = listCombo("ComboBoxCheck", settings::checkItems(), 0);
    ComboBoxStop_ = listCombo("ComboBoxStop", settings::stopItems(), 0);
    for (QComboBox* c : {ComboBoxBaud_, ComboBoxBits_, ComboBoxCheck_, ComboBoxStop_}) {
        c->setEnabled(false); // they follow the project file only
        explainWhenGreyed(c, QStringLiteral("PLC端串口参数来自工程文件，在这里不能修改；"
                                            "打开工程文件时随之改变。"));
    }
    RzSpinEditComInt_ = named(new NumericEdit, "RzSpinEditComInt");
    RzSpinEditComInt_->setRange(settings::ReplyWaitMin, settings::ReplyWaitMax);
    RzSpinEditComInt_->setValue(100);
    RzSpinEditIInt_ = named(new NumericEdit, "RzSpinEditIInt");
    RzSpinEditIInt_->setValue(200);
    RzSpinEditIInt_->setEnabled(false);
    explainWhenGreyed(
        RzSpinEditIInt_,
        QStringLiteral("指令间隔时间总是串口回复等待时间的两倍，请修改串口回复等待时间。"));
    for (NumericEdit* e : {RzSpinEditComInt_, RzSpinEditIInt_}) {
        e->setMaximumWidth(80);
    }
    com->addWidget(labelFor(labelOf(SettingList::Baud), ComboBoxBaud_), 0, 0, Qt::AlignRight);
    com->addWidget(ComboBoxBaud_, 0, 1);
    com->addWidget(labelFor(labelOf(SettingList::Bits), ComboBoxBits_), 1, 0, Qt::AlignRight);
    com->addWidget(ComboBoxBits_, 1, 1);
    com->addWidget(labelFor(labelOf(SettingList::Check), ComboBoxCheck_), 0, 2, Qt::AlignRight);
    com->addWidget(ComboBoxCheck_, 0, 3);
    com->addWidget(labelFor(labelOf(SettingList::Stop), ComboBoxStop_), 1, 2, Qt::AlignRight);
    com->addWidget(ComboBoxStop_, 1, 3);
    com->addWidget(labelFor(QStringLiteral("串口回复等待时间（毫秒）"), RzSpinEditComInt_), 0, 4,
                   Qt::AlignRight);
    com->addWidget(RzSpinEditComInt_, 0, 5);
    com->addWidget(labelFor(QStringLiteral("指令间隔时间（毫秒）"), RzSpinEditIInt_), 1, 4,
                   Qt::AlignRight);
    com->addWidget(RzSpinEditIInt_, 1, 5);
    com->setColumnStretch(1, 1);
    com->setColumnStretch(3, 1);
    column->addWidget(GroupBoxComSet_);

    // Cloud side: the protocol, the three panels in one place, the upload time.
    GroupBox1_ = named(new QGroupBox(QStringLiteral("云端参数设置")), "GroupBox1");
    auto* cloud = new QVBoxLayout(GroupBox1_);
    auto* protRow = new QHBoxLayout;
    ComboBoxNetChOneNETProt_ = listCombo("ComboBoxNetChOneNETProt", settings::protocolItems(), 0);
    protRow->addWidget(labelFor(QStringLiteral("协议："), ComboBoxNetChOneNETProt_));
    protRow->addWidget(ComboBoxNetChOneNETProt_);
    protRow->addStretch(1);
    cloud->addLayout(protRow);

    for (int i = 0; i < SettingTextCount; ++i) {
        edits_[i] = fieldEdit(SettingText(i));
    }
    makeSecret(edit(SettingText::PswMQTT));
    makeSecret(edit(SettingText::PswZTY));
    edit(SettingText::REGPagTCP)->setEnabled(false);
    explainWhenGreyed(edit(SettingText::REGPagTCP), QStringLiteral("勾选“允许”后才能编辑注册包。"));
    CheckBox1_ = named(new QCheckBox(QStringLiteral("允许")), "CheckBox1");
    CheckBox1_->setAccessibleName(QStringLiteral("注册包 允许"));

    auto* stack = new QWidget;
    auto* stackLayout = new QGridLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    PanelMQTT_ =
        named(buildPanel({SettingText::HartStepMQTT, SettingText::AddrMQTT, SettingText::PortMQTT,
                          SettingText::UserMQTT, SettingText::PswMQTT, SettingText::GetMesMQTT,
                          SettingText::SendMesMQTT, SettingText::ClientIDMQTT,
                          SettingText::GetMesReqMQTT}),
              "PanelMQTT");
    PanelTCP_ =
        named(buildPanel({SettingText::HartTCP, SettingText::HartStepTCP, SettingText::AddrTCP,
                          SettingText::PortTCP, SettingText::REGPagTCP}),
              "PanelTCP");
    PanelZTY_ = named(buildPanel({SettingText::AddrZTY, SettingText::PortZTY,
                                  SettingText::DeviceIDZTY, SettingText::PswZTY}),
                      "PanelZTY");
    for (QWidget* p : {PanelMQTT_, PanelTCP_, PanelZTY_}) {
        stackLayout->addWidget(p, 0, 0, Qt::AlignTop);
    }
    stack->setMinimumHeight(PanelMQTT_->sizeHint().height());
    PanelTCP_->setVisible(false);
    PanelZTY_->setVisible(false);
    cloud->addWidget(stack, 1);

    auto* uploadRow = new QHBoxLayout;
    RzSpinEdit1_ = named(new SpinEdit, "RzSpinEdit1");
    RzSpinEdit1_->setRange(settings::UploadTimeMin, settings::UploadTimeMax);
    RzSpinEdit1_->setValue(settings::UploadTimeMin);
    RzSpinEdit1_->setMinimumWidth(80);
    uploadRow->addWidget(labelFor(QStringLiteral("设备定时上传时间："), RzSpinEdit1_));
    uploadRow->addWidget(RzSpinEdit1_);
    uploadRow->addStretch(1);
    cloud->addLayout(uploadRow);
    column->addWidget(GroupBox1_, 1);

    ShowSettings();
    watch();
    connect(&project_, &Project::settingsChanged, this, &SettingsTab::ShowSettings);
}

GbkLineEdit* SettingsTab::fieldEdit(SettingText which) {
    // Each edit refuses text beyond its field (N-1 GBK bytes) and characters
    // outside GBK.
    const FieldLook& look = Looks[int(which)];
    auto* e = named(new GbkLineEdit(settings::fieldOf(which).size - 1), look.objectName);
    return e;
}

// Lays label/edit pairs out in two columns so the panel keeps its height.
QWidget* SettingsTab::buildPanel(const QList<SettingText>& texts) {
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(8);
    const int half = static_cast<int>((texts.size() + 1) / 2);
    for (int i = 0; i < texts.size(); ++i) {
        const int row = i % half;
        const int col = (i / half) * 2;
        const SettingText t = texts[i];
        const FieldLook& look = Looks[int(t)];
        GbkLineEdit* field = edit(t);
        QWidget* cell = field;
        QLabel* l = nullptr;
        if (t == SettingText::REGPagTCP) {
            // The tick box above its edit, under one label.
            cell = new QWidget;
            auto* regLayout = new QVBoxLayout(cell);
            regLayout->setContentsMargins(0, 0, 0, 0);
            regLayout->addWidget(CheckBox1_);
            regLayout->addWidget(field);
            l = labelFor(labelOf(t), CheckBox1_, field);
        } else {
            if (look.trailer) {
                cell = withTrailer(field, QString::fromUtf8(look.trailer));
                // The text behind the edit is the field's description too.
                field->setAccessibleDescription(QString::fromUtf8(look.trailer));
            }
            l = labelFor(labelOf(t), field);
        }
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, row, col);
        grid->addWidget(cell, row, col + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(half, 1);
    return panel;
}

void SettingsTab::watch() {
    // Only what the user does reaches the project: typing (and the field's own
    // undo), a choice from a list, a click on the tick box, a step of the upload
    // time, the reply wait brought within range on leaving its edit. Widgets set
    // from the project (ShowSettings) raise none of these signals, or change
    // nothing through them.
    for (int i = 0; i < SettingTextCount; ++i) {
        connect(edits_[i], &QLineEdit::textEdited, this, [this, i] { textEdited(SettingText(i)); });
        edits_[i]->installEventFilter(this);
    }
    const std::pair<QComboBox*, SettingList> lists[] = {
        {ComboBoxBaud_, SettingList::Baud},
        {ComboBoxBits_, SettingList::Bits},
        {ComboBoxCheck_, SettingList::Check},
        {ComboBoxStop_, SettingList::Stop},
    };
    for (const auto& [combo, list] : lists) {
        connect(combo, &QComboBox::activated, this,
                [this, list](int index) { project_.setListIndex(list, index); });
    }
    connect(ComboBoxNetChOneNETProt_, &QComboBox::activated, &project_, &Project::setProtocol);
    connect(RzSpinEditComInt_, &NumericEdit::valueEdited, this,
            [this] { project_.setReplyWait(RzSpinEditComInt_->value()); });
    // The upload time takes no typing and has no signal of the user's own: a
    // value it takes is a step of its buttons, keys or wheel, or the project's
    // own value put there by ShowSettings, which changes nothing.
    connect(RzSpinEdit1_, &QSpinBox::valueChanged, &project_, &Project::setUploadTime);
    connect(CheckBox1_, &QCheckBox::clicked, &project_, &Project::setRegTicked);
}

// A field takes Ctrl+Z and Ctrl+Y for its own undo while it has something of
// its own to undo or redo; with nothing (the user came back to it, or it was
// just shown from the project) the keys go on to the settings' undo steps.
bool SettingsTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (edit && ((key->matches(QKeySequence::Undo) && !edit->isUndoAvailable()) ||
                     (key->matches(QKeySequence::Redo) && !edit->isRedoAvailable()) ||
                     (key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Y) &&
                      !edit->isRedoAvailable()))) {
            key->ignore();
            return true; // not the field's: the window's undo shortcut takes it
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsTab::textEdited(SettingText which) {
    if (!project_.setSettingText(which, edit(which)->text())) {
        ShowSettings(); // refused: the field shows the project's text again
    }
}

void SettingsTab::ShowSettings() {
    const SettingsForm& f = project_.settingsForm();
    auto choose = [](QComboBox* c, int index) {
        const int i = index >= 0 && index < c->count() ? index : -1;
        if (c->currentIndex() != i) {
            c->setCurrentIndex(i);
        }
    };
    choose(ComboBoxNetChOneNETProt_, f.protocolIndex);
    PanelMQTT_->setVisible(f.shownPanel == ProtocolMQTT);
    PanelTCP_->setVisible(f.shownPanel == ProtocolTCP);
    PanelZTY_->setVisible(f.shownPanel == ProtocolZTY);
    for (int i = 0; i < SettingTextCount; ++i) {
        if (edits_[i]->text() != f.texts[size_t(i)]) {
            edits_[i]->setText(f.texts[size_t(i)]);
        }
    }
    if (CheckBox1_->isChecked() != f.regTicked()) {
        CheckBox1_->setChecked(f.regTicked());
    }
    edit(SettingText::REGPagTCP)->setEnabled(f.regEditEnabled);
    choose(ComboBoxBaud_, f.baudIndex);
    choose(ComboBoxBits_, f.bitsIndex);
    choose(ComboBoxCheck_, f.checkIndex);
    choose(ComboBoxStop_, f.stopIndex);
    if (RzSpinEditComInt_->value() != f.replyWait) {
        RzSpinEditComInt_->setValue(f.replyWait);
    }
    if (RzSpinEditIInt_->value() != f.cmdInterval) {
        RzSpinEditIInt_->setValue(f.cmdInterval);
    }
    if (RzSpinEdit1_->value() != f.uploadTime) {
        RzSpinEdit1_->setValue(f.uploadTime);
    }
}
