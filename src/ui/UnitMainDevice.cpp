// The port and the device commands: choosing, opening and closing the port, the
// caption that follows it, and the four buttons that talk to the unit directly.
#include "device/DeviceSession.h"
#include "device/DownloadPlan.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/SerialLink.h"
#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/PortComboBox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextEdit>

namespace {

const QString PortClosedText = QStringLiteral("请先打开串口！");
const QString NoPortText =
    QStringLiteral("请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！");
const QString CommaInPortText = QStringLiteral("串口名称“%1”中不能含有逗号！");
const QString ConfigOkText = QStringLiteral("成功进入配置模式！");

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
        ComboBoxDownCom->addItem(ports[i].friendlyName, ports[i].systemName);
        PortNames[i] = ports[i].systemName;
    }
    // The rows name whole device paths and adapters: the drop-down list is as
    // wide as its longest row, wider than the box where it must be.
    QAbstractItemView* rows = ComboBoxDownCom->view();
    rows->setMinimumWidth(rows->sizeHintForColumn(0) + 2 * rows->frameWidth() +
                          rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // Adding the first row would choose it; the list starts with no choice.
    ComboBoxDownCom->setCurrentIndex(-1);
    ComboBoxDownCom->clearEditText();
}

void TFormMain::ComboBoxDownComChange() {
    // The port stays as it is while the unit is being talked to (the restart's
    // wait keeps the window live, and the list is disabled meanwhile).
    if (busy())
        return;
    Session->close();
}

void TFormMain::ButtonOpenClick() {
    if (busy())
        return;
    project().fillSettingsBlock();
    const QString parity = uart::parityLetter(deviceSettings().UartWord);

    SerialLink& port = serialLink();
    if (port.Active()) {
        Session->close();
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
        dialogs::message(this, CommaInPortText.arg(name));
        return;
    }

    // The port opens with the serial values the settings tab shows.
    const PlcSideValues plc = project().plcSideValues();
    const QString params = MakePortParams(name, plc.baudText, parity, plc.bitsText, plc.stopText);
    QString why;
    if (!Session->open(params, &why))
        dialogs::message(this, why, QString(), dialogs::Icon::Error);
}

void TFormMain::Timer1Timer() {
    ButtonOpen->setText(link().Active() ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
}

void TFormMain::Button1Click() {
    if (busy())
        return;
    if (!link().Active()) {
        dialogs::message(this, PortClosedText);
        return;
    }
    const BusyGuard guard(*this);
    const ExchangeResult r = Session->enterConfig();
    if (r.acknowledged)
        dialogs::message(this, ConfigOkText, QString(), dialogs::Icon::Information);
    else
        dialogs::message(this, EnterConfigFailureText(r, Session->portName()), QString(),
                         r.linkLost ? dialogs::Icon::Error : dialogs::Icon::Warning);
}

namespace {

void runQuery(TFormMain& form, DeviceSession::Query which) {
    if (form.busy())
        return;
    if (!form.link().Active()) {
        dialogs::message(&form, PortClosedText);
        return;
    }
    const BusyGuard guard(form);
    // An answer left from an earlier command must not pass for this one's.
    form.RichEdit1->clear();
    const DeviceSession::QueryOutcome o = form.deviceSession().query(which);
    if (o.linkLost) {
        // The port went away during the wait: nothing was read, and an empty box
        // would look like a silent unit.
        dialogs::message(&form, SerialLink::lostText(form.deviceSession().portName()), QString(),
                         dialogs::Icon::Error);
        return;
    }
    form.RichEdit1->setPlainText(ReplyBoxText(o.answer));
    if (o.silent)
        dialogs::message(&form, NoAnswerText, QString(), dialogs::Icon::Warning);
}

} // namespace

void TFormMain::ButtonReadVerClick() {
    runQuery(*this, DeviceSession::Query::Info);
}

void TFormMain::ButtonReadStrongClick() {
    runQuery(*this, DeviceSession::Query::Signal);
}

void TFormMain::Button2Click() {
    runQuery(*this, DeviceSession::Query::Reboot);
}
