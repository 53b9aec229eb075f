// The port and the device commands: choosing, opening and closing the port, the
// caption that follows it, and the four buttons that talk to the unit directly.
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/SerialLink.h"
#include "model/Settings.h"
#include "text/GbkText.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>

namespace {

const QString PortClosedText = QStringLiteral("请先打开串口！");
const QString NoPortText =
    QStringLiteral("请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！");
const QString CommaInPortText = QStringLiteral("串口名称中不能含有逗号！");
const QString LinkLostText = QStringLiteral("串口已断开！请检查设备连接，然后重新打开串口。");
const QString ConfigOkText = QStringLiteral("成功进入配置模式！");
const QString ConfigFailedText =
    QStringLiteral("进入配置模式失败！可能设备已经进入配置模式，或重启设备再试！");

// Holds the window busy for the length of one command; a close asked for
// meanwhile happens when the guard lets go.
class BusyGuard {
public:
    explicit BusyGuard(TFormMain& form) : form_(form), held_(form.beginBusy()) {}
    ~BusyGuard() {
        if (held_)
            form_.endBusy();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool held() const { return held_; }

private:
    TFormMain& form_;
    bool held_;
};

} // namespace

void TFormMain::ComboBoxDownComDropDown() {
    const QList<PortEntry> ports = EnumeratePorts();
    // Refilling the rows is no change of choice: the open port stays open.
    const QSignalBlocker blocker(ComboBoxDownCom);
    ComboBoxDownCom->clear();
    if (PortNames.size() < ports.size())
        PortNames.resize(ports.size());
    for (qsizetype i = 0; i < ports.size(); ++i) {
        ComboBoxDownCom->addItem(ports[i].friendlyName);
        PortNames[i] = ports[i].systemName;
    }
    // Adding the first row would choose it; the list starts with no choice.
    ComboBoxDownCom->setCurrentIndex(-1);
    ComboBoxDownCom->clearEditText();
}

void TFormMain::ComboBoxDownComChange() {
    serialLink().setActive(false);
}

void TFormMain::ButtonOpenClick() {
    // The port stays as it is while the unit is being talked to (the restart's
    // wait keeps the window live).
    if (Busy)
        return;
    GatherSettings(*this, deviceSettings());
    const QString parity = uart::parityLetter(deviceSettings().UartWord);

    SerialLink& port = serialLink();
    if (port.Active()) {
        port.setActive(false);
        return;
    }

    // A chosen row opens its port; text typed over the list (a port name or a
    // device path) is opened as it stands.
    const int row = ComboBoxDownCom->currentIndex();
    const QString shown = ComboBoxDownCom->currentText();
    QString name;
    if (row >= 0 && row < PortNames.size() && shown == ComboBoxDownCom->itemText(row))
        name = PortNames[row];
    else
        name = shown.trimmed();
    if (name.isEmpty()) {
        dialogs::message(this, NoPortText);
        return;
    }
    if (name.contains(QLatin1Char(','))) {
        // The parameters text is split at commas; such a name would open the
        // wrong port with the wrong settings.
        dialogs::message(this, CommaInPortText);
        return;
    }

    const QString params =
        MakePortParams(name, comboText(SettingCombo::Baud), parity, comboText(SettingCombo::Bits),
                       comboText(SettingCombo::Stop));
    port.setPortParams(params);
    if (!port.setActive(true)) {
        dialogs::message(this, port.errorString());
        return;
    }
    port.setUsePackage(false);
}

void TFormMain::Timer1Timer() {
    ButtonOpen->setText(link().Active() ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
}

void TFormMain::Button1Click() {
    if (Busy)
        return;
    if (!link().Active()) {
        dialogs::message(this, PortClosedText);
        return;
    }
    const BusyGuard guard(*this);
    const ExchangeResult r = ExchangeCommand(link(), waiter(), exchange::EnterConfigCommand,
                                             exchange::EnterConfigMarker, false);
    if (r.acknowledged)
        dialogs::message(this, ConfigOkText);
    else if (r.linkLost)
        dialogs::message(this, LinkLostText);
    else
        dialogs::message(this, ConfigFailedText);
}

namespace {

void runQuery(TFormMain& form, const QByteArray& command, int waitMs, bool serviceWindow) {
    if (form.busy())
        return;
    if (!form.link().Active()) {
        dialogs::message(&form, PortClosedText);
        return;
    }
    const BusyGuard guard(form);
    const QByteArray answer =
        QueryDevice(form.link(), form.waiter(), command, waitMs, serviceWindow);
    if (!form.link().Active()) {
        // The port went away during the wait: nothing was read, and an empty box
        // would look like a silent unit.
        dialogs::message(&form, LinkLostText);
        return;
    }
    form.RichEdit1->setPlainText(gbk::decode(answer));
}

} // namespace

void TFormMain::ButtonReadVerClick() {
    runQuery(*this, exchange::InfoCommand, exchange::QueryWaitMs, false);
}

void TFormMain::ButtonReadStrongClick() {
    runQuery(*this, exchange::SignalCommand, exchange::QueryWaitMs, false);
}

void TFormMain::Button2Click() {
    runQuery(*this, exchange::RebootCommand, exchange::RebootWaitMs, true);
}
