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
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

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

struct FieldLook {
    const char* objectName;
    const char* label;
    const char* trailer; // shown behind the edit, or nullptr
};

constexpr FieldLook Looks[SettingTextCount] = {
    {"EditHartStepMQTT", "心跳间隔：", "（秒），默认300"},
    {"EditAddrMQTT", "MQTT域名：", nullptr},
    {"EditPortMQTT", "MQTT端口号：", nullptr},
    {"EditUserMQTT", "MQTT用户名：", nullptr},
    {"EditPswMQTT", "MQTT密码：", nullptr},
    {"EditGetMesMQTT", "订阅消息主题：", nullptr},
    {"EditSendMesMQTT", "发布消息主题：", nullptr},
    {"EditClientIDMQTT", "客户ID：", nullptr},
    {"EditGetMesReqMQTT", "订阅消息回复：", nullptr},
    {"EditHartTCP", "心跳包：", nullptr},
    {"EditHartStepTCP", "心跳间隔：", "6-300秒，0表示关闭"},
    {"EditAddrTCP", "域名：", nullptr},
    {"EditPortTCP", "端口号：", nullptr},
    {"EditREGPagTCP", "注册包：", nullptr},
    {"EditAddrZTY", "域名：", nullptr},
    {"EditPortZTY", "端口号：", nullptr},
    {"EditDeviceIDZTY", "设备ID：", nullptr},
    {"EditPswZTY", "设备密钥：", nullptr},
};

QWidget* withTrailer(QWidget* edit, const QString& trailer) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(new QLabel(trailer));
    return w;
}

} // namespace

SettingsTab::SettingsTab(Project& project, QWidget* parent) : QWidget(parent), Proj(project) {
    setObjectName(QStringLiteral("SettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // PLC side: three columns of two rows, each a label with its control.
    GroupBoxComSet = named(new QGroupBox(QStringLiteral("PLC端参数设置")), "GroupBoxComSet");
    auto* com = new QGridLayout(GroupBoxComSet);
    ComboBoxBaud = listCombo("ComboBoxBaud", settings::baudItems(), 0);
    ComboBoxBits = listCombo("ComboBoxBits", settings::bitsItems(), 1);
    ComboBoxCheck = listCombo("ComboBoxCheck", settings::checkItems(), 0);
    ComboBoxStop = listCombo("ComboBoxStop", settings::stopItems(), 0);
    for (QComboBox* c : {ComboBoxBaud, ComboBoxBits, ComboBoxCheck, ComboBoxStop}) {
        c->setEnabled(false); // they follow the project file only
        explainWhenGreyed(c, QStringLiteral("PLC端串口参数来自工程文件，在这里不能修改；"
                                            "打开工程文件时随之改变。"));
    }
    RzSpinEditComInt = named(new NumericEdit, "RzSpinEditComInt");
    RzSpinEditComInt->setRange(settings::ReplyWaitMin, settings::ReplyWaitMax);
    RzSpinEditComInt->setValue(100);
    RzSpinEditIInt = named(new NumericEdit, "RzSpinEditIInt");
    RzSpinEditIInt->setValue(200);
    RzSpinEditIInt->setEnabled(false);
    explainWhenGreyed(
        RzSpinEditIInt,
        QStringLiteral("指令间隔时间总是串口回复等待时间的两倍，请修改串口回复等待时间。"));
    for (NumericEdit* e : {RzSpinEditComInt, RzSpinEditIInt}) {
        e->setMaximumWidth(80);
    }
    com->addWidget(labelFor(QStringLiteral("波特率："), ComboBoxBaud), 0, 0, Qt::AlignRight);
    com->addWidget(ComboBoxBaud, 0, 1);
    com->addWidget(labelFor(QStringLiteral("数据位："), ComboBoxBits), 1, 0, Qt::AlignRight);
    com->addWidget(ComboBoxBits, 1, 1);
    com->addWidget(labelFor(QStringLiteral("校验位："), ComboBoxCheck), 0, 2, Qt::AlignRight);
    com->addWidget(ComboBoxCheck, 0, 3);
    com->addWidget(labelFor(QStringLiteral("停止位："), ComboBoxStop), 1, 2, Qt::AlignRight);
    com->addWidget(ComboBoxStop, 1, 3);
    com->addWidget(labelFor(QStringLiteral("串口回复等待时间（毫秒）"), RzSpinEditComInt), 0, 4,
                   Qt::AlignRight);
    com->addWidget(RzSpinEditComInt, 0, 5);
    com->addWidget(labelFor(QStringLiteral("指令间隔时间（毫秒）"), RzSpinEditIInt), 1, 4,
                   Qt::AlignRight);
    com->addWidget(RzSpinEditIInt, 1, 5);
    com->setColumnStretch(1, 1);
    com->setColumnStretch(3, 1);
    column->addWidget(GroupBoxComSet);

    // Cloud side: the protocol, the three panels in one place, the upload time.
    GroupBox1 = named(new QGroupBox(QStringLiteral("云端参数设置")), "GroupBox1");
    auto* cloud = new QVBoxLayout(GroupBox1);
    auto* protRow = new QHBoxLayout;
    ComboBoxNetChOneNETProt = listCombo("ComboBoxNetChOneNETProt", settings::protocolItems(), 0);
    protRow->addWidget(labelFor(QStringLiteral("协议："), ComboBoxNetChOneNETProt));
    protRow->addWidget(ComboBoxNetChOneNETProt);
    protRow->addStretch(1);
    cloud->addLayout(protRow);

    for (int i = 0; i < SettingTextCount; ++i) {
        Edits[i] = fieldEdit(SettingText(i));
    }
    EditHartStepMQTT = Edits[int(SettingText::HartStepMQTT)];
    EditAddrMQTT = Edits[int(SettingText::AddrMQTT)];
    EditPortMQTT = Edits[int(SettingText::PortMQTT)];
    EditUserMQTT = Edits[int(SettingText::UserMQTT)];
    EditPswMQTT = Edits[int(SettingText::PswMQTT)];
    EditGetMesMQTT = Edits[int(SettingText::GetMesMQTT)];
    EditSendMesMQTT = Edits[int(SettingText::SendMesMQTT)];
    EditClientIDMQTT = Edits[int(SettingText::ClientIDMQTT)];
    EditGetMesReqMQTT = Edits[int(SettingText::GetMesReqMQTT)];
    EditHartTCP = Edits[int(SettingText::HartTCP)];
    EditHartStepTCP = Edits[int(SettingText::HartStepTCP)];
    EditAddrTCP = Edits[int(SettingText::AddrTCP)];
    EditPortTCP = Edits[int(SettingText::PortTCP)];
    EditREGPagTCP = Edits[int(SettingText::REGPagTCP)];
    EditAddrZTY = Edits[int(SettingText::AddrZTY)];
    EditPortZTY = Edits[int(SettingText::PortZTY)];
    EditDeviceIDZTY = Edits[int(SettingText::DeviceIDZTY)];
    EditPswZTY = Edits[int(SettingText::PswZTY)];
    makeSecret(EditPswMQTT);
    makeSecret(EditPswZTY);
    EditREGPagTCP->setEnabled(false);
    explainWhenGreyed(EditREGPagTCP, QStringLiteral("勾选“允许”后才能编辑注册包。"));
    CheckBox1 = named(new QCheckBox(QStringLiteral("允许")), "CheckBox1");
    CheckBox1->setAccessibleName(QStringLiteral("注册包 允许"));

    auto* stack = new QWidget;
    auto* stackLayout = new QGridLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    PanelMQTT =
        named(buildPanel({SettingText::HartStepMQTT, SettingText::AddrMQTT, SettingText::PortMQTT,
                          SettingText::UserMQTT, SettingText::PswMQTT, SettingText::GetMesMQTT,
                          SettingText::SendMesMQTT, SettingText::ClientIDMQTT,
                          SettingText::GetMesReqMQTT}),
              "PanelMQTT");
    PanelTCP =
        named(buildPanel({SettingText::HartTCP, SettingText::HartStepTCP, SettingText::AddrTCP,
                          SettingText::PortTCP, SettingText::REGPagTCP}),
              "PanelTCP");
    PanelZTY = named(buildPanel({SettingText::AddrZTY, SettingText::PortZTY,
                                 SettingText::DeviceIDZTY, SettingText::PswZTY}),
                     "PanelZTY");
    for (QWidget* p : {PanelMQTT, PanelTCP, PanelZTY}) {
        stackLayout->addWidget(p, 0, 0, Qt::AlignTop);
    }
    stack->setMinimumHeight(PanelMQTT->sizeHint().height());
    PanelTCP->setVisible(false);
    PanelZTY->setVisible(false);
    cloud->addWidget(stack, 1);

    auto* uploadRow = new QHBoxLayout;
    RzSpinEdit1 = named(new SpinEdit, "RzSpinEdit1");
    RzSpinEdit1->setRange(settings::UploadTimeMin, settings::UploadTimeMax);
    RzSpinEdit1->setValue(settings::UploadTimeMin);
    RzSpinEdit1->setMinimumWidth(80);
    uploadRow->addWidget(labelFor(QStringLiteral("设备定时上传时间："), RzSpinEdit1));
    uploadRow->addWidget(RzSpinEdit1);
    uploadRow->addStretch(1);
    cloud->addLayout(uploadRow);
    column->addWidget(GroupBox1, 1);

    ShowSettings();
    watch();
    connect(&Proj, &Project::settingsChanged, this, &SettingsTab::ShowSettings);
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
        GbkLineEdit* edit = textEdit(t);
        QWidget* cell = edit;
        QLabel* l = nullptr;
        if (t == SettingText::REGPagTCP) {
            // The tick box above its edit, under one label.
            cell = new QWidget;
            auto* regLayout = new QVBoxLayout(cell);
            regLayout->setContentsMargins(0, 0, 0, 0);
            regLayout->addWidget(CheckBox1);
            regLayout->addWidget(edit);
            l = labelFor(QString::fromUtf8(look.label), CheckBox1, edit);
        } else {
            if (look.trailer) {
                cell = withTrailer(edit, QString::fromUtf8(look.trailer));
            }
            l = labelFor(QString::fromUtf8(look.label), edit);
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
    // Every change of a widget is written through the project at once; only
    // what the user does (typing, clicking, choosing) marks the project
    // modified, not a widget being set from code.
    for (GbkLineEdit* e : Edits) {
        connect(e, &QLineEdit::textChanged, this, [this, e] { GatherSettings(e); });
        connect(e, &QLineEdit::textEdited, this, &SettingsTab::userChanged);
    }
    for (QComboBox* c :
         {ComboBoxBaud, ComboBoxBits, ComboBoxCheck, ComboBoxStop, ComboBoxNetChOneNETProt}) {
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] { GatherSettings(c); });
    }
    connect(ComboBoxNetChOneNETProt, &QComboBox::activated, this, &SettingsTab::userChanged);
    connect(RzSpinEditComInt, &NumericEdit::valueChanged, this,
            [this] { GatherSettings(RzSpinEditComInt); });
    connect(RzSpinEditComInt, &QLineEdit::textEdited, this, &SettingsTab::userChanged);
    connect(RzSpinEditIInt, &NumericEdit::valueChanged, this,
            [this] { GatherSettings(RzSpinEditIInt); });
    // The upload time changes only with its buttons, or from the project.
    connect(RzSpinEdit1, &QSpinBox::valueChanged, this, [this] {
        GatherSettings(RzSpinEdit1);
        userChanged();
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { GatherSettings(CheckBox1); });
    connect(CheckBox1, &QCheckBox::clicked, this, &SettingsTab::userChanged);
}

void SettingsTab::userChanged() {
    if (!Showing) {
        Proj.markModified();
    }
}

void SettingsTab::GatherSettings(QObject* changed) {
    if (Showing) {
        return;
    }
    // The changed value goes into the project's form under the rule that
    // belongs to it (the reply wait doubles into the interval, unticking the
    // registration box resets its text, ...).
    SettingsForm f = Proj.settingsForm();
    if (changed == RzSpinEditComInt) {
        settings::setReplyWait(f, RzSpinEditComInt->value());
    } else if (changed == RzSpinEditIInt) {
        f.cmdInterval = RzSpinEditIInt->value();
    } else if (changed == RzSpinEdit1) {
        settings::setUploadTime(f, RzSpinEdit1->value());
    } else if (changed == CheckBox1) {
        if (CheckBox1->isChecked() != f.regTicked()) {
            settings::setRegTicked(f, CheckBox1->isChecked());
        }
    } else if (changed == ComboBoxNetChOneNETProt) {
        settings::setProtocol(f, ComboBoxNetChOneNETProt->currentIndex());
    } else if (changed == ComboBoxBaud) {
        settings::setListIndex(f, SettingList::Baud, ComboBoxBaud->currentIndex());
    } else if (changed == ComboBoxBits) {
        settings::setListIndex(f, SettingList::Bits, ComboBoxBits->currentIndex());
    } else if (changed == ComboBoxCheck) {
        settings::setListIndex(f, SettingList::Check, ComboBoxCheck->currentIndex());
    } else if (changed == ComboBoxStop) {
        settings::setListIndex(f, SettingList::Stop, ComboBoxStop->currentIndex());
    } else {
        for (int i = 0; i < SettingTextCount; ++i) {
            if (changed != Edits[i]) {
                continue;
            }
            const QString text = Edits[i]->text();
            if (!settings::acceptsText(SettingText(i), f.texts[size_t(i)], text)) {
                ShowSettings(); // refused: the edit shows the project's text again
                return;
            }
            f.texts[size_t(i)] = text;
        }
    }
    Proj.resetSettingsForm(f);
}

void SettingsTab::ShowSettings() {
    const SettingsForm& f = Proj.settingsForm();
    const bool wasShowing = Showing;
    Showing = true;
    auto choose = [](QComboBox* c, int index) {
        const int i = index >= 0 && index < c->count() ? index : -1;
        if (c->currentIndex() != i) {
            const QSignalBlocker block(c); // a choice from the project is no change event
            c->setCurrentIndex(i);
        }
    };
    choose(ComboBoxNetChOneNETProt, f.protocolIndex);
    PanelMQTT->setVisible(f.shownPanel == ProtocolMQTT);
    PanelTCP->setVisible(f.shownPanel == ProtocolTCP);
    PanelZTY->setVisible(f.shownPanel == ProtocolZTY);
    for (int i = 0; i < SettingTextCount; ++i) {
        if (Edits[i]->text() != f.texts[size_t(i)]) {
            Edits[i]->setText(f.texts[size_t(i)]);
        }
    }
    if (CheckBox1->isChecked() != f.regTicked()) {
        CheckBox1->setChecked(f.regTicked());
    }
    EditREGPagTCP->setEnabled(f.regEditEnabled);
    choose(ComboBoxBaud, f.baudIndex);
    choose(ComboBoxBits, f.bitsIndex);
    choose(ComboBoxCheck, f.checkIndex);
    choose(ComboBoxStop, f.stopIndex);
    if (RzSpinEditComInt->value() != f.replyWait) {
        RzSpinEditComInt->setValue(f.replyWait);
    }
    if (RzSpinEditIInt->value() != f.cmdInterval) {
        RzSpinEditIInt->setValue(f.cmdInterval);
    }
    if (RzSpinEdit1->value() != f.uploadTime) {
        RzSpinEdit1->setValue(f.uploadTime);
    }
    Showing = wasShowing;
}
