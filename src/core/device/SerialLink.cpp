#include "device/SerialLink.h"

#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {

// The design-time settings of the port component; only the parity can outlive
// the first opening, since every opening gives all the other fields.
const QString InitialParams = QStringLiteral("COM2,115200,N,8,1");

QString messagePrefix(const QString& portName) {
    return QStringLiteral("串行口:“%1”- ").arg(portName);
}

// Where the port lives in the file system, for telling "in use" from "no right
// to it" when the driver only says it was refused.
QString systemLocation(const QString& portName) {
#ifdef Q_OS_UNIX
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
#else
    return portName;
#endif
}

} // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::onError);
    setPortParams(InitialParams);
}

SerialLink::~SerialLink() {
    if (port_.isOpen())
        port_.close();
}

void SerialLink::setPortParams(const QString& params) {
    params_ = params;
    paramsError_.clear();
    const QStringList f = params.split(QLatin1Char(','));
    portName_ = f.value(0).trimmed();
    if (f.size() != 5) {
        paramsError_ =
            QStringLiteral("串口参数“%1”应为 端口,波特率,校验,数据位,停止位 五项").arg(params);
        return;
    }

    bool ok = false;
    const QString baudText = f[1].trimmed();
    const qint32 baud = baudText.toInt(&ok, 10);
    if (!ok || baud <= 0) {
        paramsError_ = QStringLiteral("波特率“%1”无效").arg(baudText);
        return;
    }

    QSerialPort::Parity parity = parity_;
    const QString parityText = f[2].trimmed().toUpper();
    if (parityText == QLatin1String("N"))
        parity = QSerialPort::NoParity;
    else if (parityText == QLatin1String("O"))
        parity = QSerialPort::OddParity;
    else if (parityText == QLatin1String("E"))
        parity = QSerialPort::EvenParity;
    else if (!parityText.isEmpty()) {
        paramsError_ = QStringLiteral("校验位“%1”无效").arg(f[2]);
        return;
    }

    const QString bitsText = f[3].trimmed();
    const int bits = bitsText.toInt(&ok, 10);
    if (!ok || bits < 5 || bits > 8) {
        paramsError_ = QStringLiteral("数据位“%1”无效").arg(bitsText);
        return;
    }

    const QString stopText = f[4].trimmed();
    QSerialPort::StopBits stop = QSerialPort::OneStop;
    if (stopText == QLatin1String("1"))
        stop = QSerialPort::OneStop;
    else if (stopText == QLatin1String("2"))
        stop = QSerialPort::TwoStop;
    else {
        paramsError_ = QStringLiteral("停止位“%1”无效").arg(stopText);
        return;
    }

    // Only a text that is valid as a whole changes the settings, so a refused
    // text never leaves half of itself behind.
    baud_ = baud;
    parity_ = parity;
    dataBits_ = static_cast<QSerialPort::DataBits>(bits);
    stopBits_ = stop;
}

QString SerialLink::portParams() const {
    return params_;
}

QString SerialLink::causeText(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("不能打开串行口，找不到该端口，请检查端口名和设备连接");
    case QSerialPort::PermissionError:
        return QStringLiteral("串行口正被占用，请先关闭正在使用它的程序");
    case QSerialPort::OpenError:
        return QStringLiteral("串行口已经打开");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("串行口不支持所设的通讯参数");
    case QSerialPort::ResourceError:
        return QStringLiteral("串行口已从系统中移除，请检查设备连接");
    case QSerialPort::ReadError:
        return QStringLiteral("从串行口读数据出错");
    case QSerialPort::WriteError:
        return QStringLiteral("向串行口写数据出错");
    default:
        return QStringLiteral("不能打开串行口");
    }
}

QString SerialLink::openErrorText(const QString& portName, QSerialPort::SerialPortError error,
                                  bool noAccessRights) {
    if (error == QSerialPort::PermissionError && noAccessRights) {
        QString text = messagePrefix(portName) + QStringLiteral("没有访问串行口的权限");
#ifdef Q_OS_LINUX
        // Serial devices belong to the dialout group; membership takes effect
        // only in a new login session.
        text += QStringLiteral("。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），"
                               "然后注销并重新登录");
#endif
        return text;
    }
    return messagePrefix(portName) + causeText(error);
}

QString SerialLink::lostText(const QString& portName) {
    return QStringLiteral("串口“%1”已断开！请检查设备连接，然后重新打开串口。").arg(portName);
}

bool SerialLink::setActive(bool active) {
    closeIfLost();
    if (!active) {
        if (port_.isOpen())
            port_.close();
        lost_ = false;
        return true;
    }
    if (port_.isOpen())
        return true;

    error_.clear();
    if (!paramsError_.isEmpty()) {
        error_ = messagePrefix(portName_) + paramsError_;
        return false;
    }
    if (portName_.isEmpty()) {
        error_ = messagePrefix(portName_) + QStringLiteral("不能打开串行口，没有给出端口名");
        return false;
    }

    port_.setPortName(portName_);
    port_.setBaudRate(baud_);
    port_.setParity(parity_);
    port_.setDataBits(dataBits_);
    port_.setStopBits(stopBits_);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Unbounded: a query takes up to 1000 bytes at once and nothing may be lost
    // between two reads.
    port_.setReadBufferSize(0);

    lost_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = port_.error();
        bool noRights = false;
        if (e == QSerialPort::PermissionError) {
            const QFileInfo file(systemLocation(portName_));
            noRights = file.exists() && (!file.isReadable() || !file.isWritable());
        }
        error_ = openErrorText(portName_, e, noRights);
        port_.clearError();
        lost_ = false;
        return false;
    }
    // A pseudo-terminal or an adapter without modem lines refuses these; the
    // port works all the same, so a refusal is not a failed opening.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clearError();
    return true;
}

QString SerialLink::errorString() const {
    return error_;
}

void SerialLink::setUsePackage(bool) {
    // Always raw: bytes go out and come in as they are.
}

bool SerialLink::Active() const {
    return port_.isOpen() && !lost_;
}

void SerialLink::PurgeRead() {
    closeIfLost();
    if (!Active())
        return;
    // The driver's queue and ours; then whatever slipped in between.
    port_.clear(QSerialPort::Input);
    pump();
    port_.readAll();
}

int SerialLink::Write(const QByteArray& bytes) {
    closeIfLost();
    if (!Active())
        return 0;
    const qint64 n = port_.write(bytes);
    // QSerialPort queues the bytes; hand what the driver takes now without
    // waiting, the rest follows from the event loop or the next Read.
    port_.flush();
    return n < 0 ? 0 : static_cast<int>(n);
}

int SerialLink::Read(char* buffer, int maxCount) {
    closeIfLost();
    if (!Active() || maxCount <= 0)
        return 0;
    pump();
    const qint64 n = port_.read(buffer, maxCount);
    return n < 0 ? 0 : static_cast<int>(n);
}

// QSerialPort moves bytes from the driver into its own queue only when the event
// loop runs its notifier or someone waits on it. Read must give whatever the
// driver holds whether or not the caller let the event loop run, so it asks the
// driver itself: a poll with no timeout, then a zero-length wait that makes the
// port take what is there. Nothing here ever blocks.
void SerialLink::pump() {
    if (!Active())
        return;
    port_.flush();
#ifdef Q_OS_UNIX
    for (;;) {
        pollfd p{};
        p.fd = port_.handle();
        p.events = POLLIN;
        if (::poll(&p, 1, 0) <= 0)
            break;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The other end is gone (adapter unplugged, pseudo-terminal closed).
            markLost();
            break;
        }
        if (!(p.revents & POLLIN))
            break;
        const qint64 before = port_.bytesAvailable();
        if (!port_.waitForReadyRead(0) || port_.bytesAvailable() == before)
            break;
    }
    port_.clearError();
#else
    while (port_.waitForReadyRead(0)) {
    }
    port_.clearError();
#endif
}

void SerialLink::onError(QSerialPort::SerialPortError error) {
    if (!port_.isOpen())
        return;
    // A device that disappears shows as a resource error; a line that was hung
    // up (the adapter's tty gone, the other end of a pseudo-terminal closed)
    // reads as end of file, which QSerialPort reports as a read error, again and
    // again while the port stays open.
    if (error == QSerialPort::ResourceError ||
        ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && lineHungUp()))
        markLost();
}

bool SerialLink::lineHungUp() const {
#ifdef Q_OS_UNIX
    pollfd p{};
    p.fd = port_.handle();
    p.events = POLLIN;
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    return true;
#endif
}

// Called from inside QSerialPort's own notification: closing the port there would
// pull its buffers away under it, so the port reads as closed at once and is
// really closed as soon as control is back in our hands.
void SerialLink::markLost() {
    if (lost_)
        return;
    lost_ = true;
    QMetaObject::invokeMethod(this, &SerialLink::closeIfLost, Qt::QueuedConnection);
}

void SerialLink::closeIfLost() {
    if (!lost_ || !port_.isOpen())
        return;
    port_.close();
    port_.clearError();
    emit lost();
}

QString MakePortParams(const QString& port, const QString& baud, const QString& parityLetter,
                       const QString& dataBits, const QString& stopBits) {
    if (port.isEmpty() || port.contains(QLatin1Char(','))) {
        return QString();
    }
    return QStringLiteral("%1,%2,%3,%4,%5").arg(port, baud, parityLetter, dataBits, stopBits);
}
