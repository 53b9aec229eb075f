#pragma once
// The device session: the serial link to the unit, the exchanges with it and
// the communication log, in one object that the window and the command line
// share. Every command goes through a LoggingLink, so the log sees each byte
// without the exchange knowing of it. A test can put a scripted link and a fake
// clock in place of the port and the real waits.

#include "device/CommLog.h"
#include "device/DownloadPlan.h"
#include "device/DownloadRun.h"
#include "device/Exchange.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class RealWaiter;
class SerialLink;
class Waiter;

class DeviceSession : public QObject {
    Q_OBJECT
public:
    enum class Query { Info, Signal, Reboot };
    struct QueryOutcome {
        QByteArray answer;     // as shown: from the first byte to the first zero byte
        bool silent = false;   // not a single byte came back
        bool linkLost = false; // the port closed under the query
    };

    explicit DeviceSession(QObject* parent = nullptr);
    ~DeviceSession() override;

    SerialLink& serialLink();
    RealWaiter& realWaiter();
    // The link and the waiter in use: the real ones unless a test put others in place.
    CommLink& link();
    Waiter& waiter();
    void setLinkForTest(CommLink* link);
    void setWaiterForTest(Waiter* waiter);
    CommLog& log() { return log_; }

    // The port named in the last parameters given (for messages).
    QString portName() const;
    bool active();
    // Opens the serial port with a parameters text; on failure *error says why
    // (naming the port) and the port stays closed.
    bool open(const QString& params, QString* error);
    void close();

    // One command at a time. begin returns false while another one runs.
    bool beginCommand();
    void endCommand();
    bool busy() const { return busy_; }

    // The commands. They expect beginCommand to have been called and the port open.
    // Entering configuration mode takes the download's acknowledgement options,
    // so a fast download enters it the fast way too.
    ExchangeResult enterConfig(const DownloadOptions& options = {});
    QueryOutcome query(Query which);
    DownloadRunResult download(const DownloadPlan& plan,
                               std::function<void(int position)> progress = {},
                               std::function<void(int done, int total)> counted = {},
                               const DownloadOptions& options = {},
                               std::function<void(const QByteArray& head)> fellBack = {});

    // Asks a running download to stop once the command in flight has ended.
    void requestCancel() { cancel_ = true; }
    // A further source of a stop request (the command line's Ctrl+C).
    void setCancelCheck(std::function<bool()> check) { cancelCheck_ = std::move(check); }
    bool downloading() const { return downloading_; }

signals:
    void busyChanged(bool busy);
    // The port went away while no command was running (a command reports it itself).
    void portLost(const QString& portName);
    // The port was opened or closed, or went away (during a command too).
    void openChanged();

private:
    void onSerialLost();
    bool stopAsked() const;

    std::unique_ptr<SerialLink> serial_;
    std::unique_ptr<RealWaiter> realWaiter_;
    CommLink* testLink_ = nullptr;
    Waiter* testWaiter_ = nullptr;
    CommLog log_;
    LoggingLink logged_;
    bool busy_ = false;
    bool cancel_ = false;
    bool downloading_ = false;
    std::function<bool()> cancelCheck_;
};

// The message of a download that failed: "下载失败！" on the first line, then the
// command (number of total and its head), what the unit last answered, and a
// hint at the likely cause.
QString DownloadFailureText(const DownloadRunResult& r, int total, const QString& portName);
// The message of a download stopped on request: how far it got.
QString DownloadStoppedText(const DownloadRunResult& r, int total);
// Entering configuration mode failed; says so when the port was lost.
QString EnterConfigFailureText(const ExchangeResult& r, const QString& portName);
// The same with the unit's last answer on a line of its own, when it answered.
QString EnterConfigFailureReport(const ExchangeResult& r, const QString& portName);
inline const QString NoAnswerText = QStringLiteral("设备没有回复");
// What went wrong with a query (the port lost, no answer, "ERROR" from the
// unit); empty when the unit answered.
QString QueryFailureText(const DeviceSession::QueryOutcome& o, DeviceSession::Query which,
                         const QString& portName);
// A query's answer as the reply box shows it: the unit's text without the line
// breaks it puts before and after its lines, so the box never opens on a blank
// line.
QString ReplyBoxText(const QByteArray& answer);
// The fast exchange did not get the command acknowledged; the standard one sends
// it again. Said in the log and in the progress alike.
QString FallbackText(const QByteArray& head);
