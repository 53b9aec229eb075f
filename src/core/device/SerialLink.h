#pragma once
// The port component: one serial port, opened with a parameters text of five
// comma-separated fields, used in raw mode. Read, Write and PurgeRead never wait.

#include "device/CommLink.h"

#include <QObject>
#include <QString>
#include <QtSerialPort/QSerialPort>

class SerialLink : public QObject, public CommLink {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // "PORT,BAUD,PARITY,DATABITS,STOPBITS"; an empty parity keeps the last one.
    void setPortParams(const QString& params);
    QString portParams() const;

    // Opens the port for exclusive use; on failure stays closed and returns false
    // with errorString() holding the message to show.
    bool setActive(bool active);
    QString errorString() const;
    void setUsePackage(bool use);

    bool Active() const override;
    void PurgeRead() override;
    int Write(const QByteArray& bytes) override;
    int Read(char* buffer, int maxCount) override;

    // The settings the next opening will use (after the last setPortParams).
    QString portName() const { return portName_; }
    qint32 baudRate() const { return baud_; }
    QSerialPort::Parity parity() const { return parity_; }
    QSerialPort::DataBits dataBits() const { return dataBits_; }
    QSerialPort::StopBits stopBits() const { return stopBits_; }

    // The Chinese cause for an error of the port, as the user is to read it.
    static QString causeText(QSerialPort::SerialPortError error);
    // The whole message for a port that would not open: the port's name, the
    // cause, and on Linux the way out when the user lacks the right to it.
    static QString openErrorText(const QString& portName, QSerialPort::SerialPortError error,
                                 bool noAccessRights);
    // The message for a port that went away while it was open.
    static QString lostText(const QString& portName);

signals:
    // The port closed by itself (device lost).
    void lost();

private:
    void onError(QSerialPort::SerialPortError error);
    void markLost();
    bool lineHungUp() const;
    void closeIfLost();
    void pump();

    QSerialPort port_;
    QString params_;
    QString portName_;
    qint32 baud_ = 115200;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits_ = QSerialPort::Data8;
    QSerialPort::StopBits stopBits_ = QSerialPort::OneStop;
    QString paramsError_; // why the last parameters cannot be used, if they cannot
    QString error_;
    bool lost_ = false;
};

// The parameters text a port is opened with: "PORT,BAUD,PARITY,DATABITS,STOPBITS".
// Returns an empty text when the port's name cannot be carried (it would split
// the fields), or when no port is named.
QString MakePortParams(const QString& port, const QString& baud, const QString& parityLetter,
                       const QString& dataBits, const QString& stopBits);
