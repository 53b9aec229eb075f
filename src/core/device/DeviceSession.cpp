/*
 * Runs the exchanges with a unit over one serial port and words their outcomes for the log and the
 * user. enterConfig, query and download each point logged_ at the current link, open a command in
 * the log, let an exchange function drive the link, and close the command with its outcome. They
 * neither set nor test the busy flag: the caller takes it with beginCommand and gives it back with
 * endCommand, and meanwhile a lost port is not announced by portLost. The functions after the
 * class turn results into messages and touch no session state.
 */
#include "device/DeviceSession.h"

#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "text/GbkText.h"

namespace {

const QByteArray ErrorText = QByteArrayLiteral("ERROR");

QString headText(const QByteArray& head) {
    return QString::fromLatin1(head);
}

QString replyText(const QByteArray& reply) {
    // A reply of nothing but white space trims to empty and is worded as no reply.
    const QString text = CommLog::readable(reply.trimmed());
    return text.isEmpty() ? QStringLiteral("（无回复）") : text;
}

// The log's words for the outcome of an acknowledged exchange.
QString exchangeOutcome(const ExchangeResult& r) {
    if (r.acknowledged) {
        return r.sends <= 1 ? QStringLiteral("已确认")
                            : QStringLiteral("已确认（第 %1/%2 次发送）")
                                  .arg(r.sends)
                                  .arg(exchange::Attempts);
    }
    // The lost port is tested before the reply, since an empty reply would otherwise be put down
    // to a silent unit.
    if (r.linkLost) {
        return QStringLiteral("串口已断开，未确认");
    }
    if (r.lastReply.contains(ErrorText)) {
        return QStringLiteral("设备回复 ERROR，%1 次发送均未确认").arg(r.sends);
    }
    if (r.lastReply.isEmpty()) {
        return QStringLiteral("无回复，%1 次发送均未确认").arg(r.sends);
    }
    return QStringLiteral("回复中没有确认标记，%1 次发送均未确认").arg(r.sends);
}

} // namespace

DeviceSession::DeviceSession(QObject* parent)
    : QObject(parent), serial_(std::make_unique<SerialLink>()),
      realWaiter_(std::make_unique<RealWaiter>()), logged_(log_) {
    connect(serial_.get(), &SerialLink::lost, this, &DeviceSession::onSerialLost);
}

// Defined here because deleting through the unique_ptr members needs the complete SerialLink and
// RealWaiter types, which this file includes.
DeviceSession::~DeviceSession() = default;

SerialLink& DeviceSession::serialLink() {
    return *serial_;
}

RealWaiter& DeviceSession::realWaiter() {
    return *realWaiter_;
}

CommLink& DeviceSession::link() {
    // A test link replaces the serial port for exchanges and active() only; open, close, portName
    // and endCommand still act on serial_. Setting it to null brings the serial port back.
    return testLink_ ? *testLink_ : *serial_;
}

Waiter& DeviceSession::waiter() {
    return testWaiter_ ? *testWaiter_ : *realWaiter_;
}

void DeviceSession::setLinkForTest(CommLink* link) {
    testLink_ = link;
}

void DeviceSession::setWaiterForTest(Waiter* waiter) {
    testWaiter_ = waiter;
}

QString DeviceSession::portName() const {
    return serial_->portName();
}

bool DeviceSession::active() {
    return link().Active();
}

bool DeviceSession::open(const QString& params, QString* error) {
    serial_->setPortParams(params);
    // The parameters must be set before this call, which opens the port with them. On failure the
    // reason goes to the log and, if error is not null, to the caller, and openChanged is not
    // emitted.
    if (!serial_->setActive(true)) {
        if (error) {
            *error = serial_->errorString();
        }
        log_.note(QStringLiteral("打开串口失败：%1").arg(serial_->errorString()));
        return false;
    }
    serial_->setUsePackage(false);
    log_.note(QStringLiteral("打开串口 %1").arg(params));
    emit openChanged();
    return true;
}

void DeviceSession::close() {
    // Asked before the port is closed, because afterwards there is no telling whether it had been
    // open. Closing a closed port thus adds no log line and emits no signal.
    const bool wasOpen = serial_->Active();
    serial_->setActive(false);
    if (wasOpen) {
        log_.note(QStringLiteral("关闭串口 %1").arg(serial_->portName()));
        emit openChanged();
    }
}

bool DeviceSession::beginCommand() {
    // Returns false without waiting when another command holds the session. Only a caller that got
    // true may call endCommand, since that releases the flag whoever holds it.
    if (busy_) {
        return false;
    }
    busy_ = true;
    emit busyChanged(true);
    return true;
}

void DeviceSession::endCommand() {
    if (!busy_) {
        return;
    }
    // A port that was lost during the command is settled now, while the command
    // still holds the session: the command has reported the loss already.
    if (!serial_->Active()) {
        serial_->setActive(false);
    }
    busy_ = false;
    emit busyChanged(false);
}

void DeviceSession::onSerialLost() {
    log_.note(QStringLiteral("串口 %1 已断开").arg(serial_->portName()));
    emit openChanged();
    // During a command the result carries the loss as linkLost, so portLost would report it a
    // second time. openChanged is emitted in both cases.
    if (!busy_) {
        emit portLost(serial_->portName());
    }
}

ExchangeResult DeviceSession::enterConfig(const DownloadOptions& options) {
    // Set anew for each exchange, because link() may have changed since the last one.
    logged_.setInner(&link());
    log_.beginCommand(QStringLiteral("进入配置"), exchange::Attempts);
    const AcknowledgedResult r = AcknowledgedExchange(
        logged_, waiter(), exchange::EnterConfigCommand, exchange::EnterConfigMarker, false,
        options, [this](const FastExchangeResult&) {
            // Only a note: the fallback's sends stay in the same log command and go on with its
            // send count. The trim takes the line ending off the command before it is shown.
            log_.note(FallbackText(exchange::EnterConfigCommand.trimmed()));
        });
    log_.endCommand(exchangeOutcome(r));
    return r;
}

DeviceSession::QueryOutcome DeviceSession::query(Query which) {
    // The values start as those of a reboot, and Info and Signal overwrite them. A new Query value
    // without a branch here would therefore restart the unit.
    QByteArray command = exchange::RebootCommand;
    int waitMs = exchange::RebootWaitMs;
    bool serviced = true;
    QString label = QStringLiteral("重启设备");
    if (which == Query::Info) {
        command = exchange::InfoCommand;
        waitMs = exchange::QueryWaitMs;
        serviced = false;
        label = QStringLiteral("查询设备信息");
    } else if (which == Query::Signal) {
        command = exchange::SignalCommand;
        waitMs = exchange::QueryWaitMs;
        serviced = false;
        label = QStringLiteral("查询信号强度");
    }
    logged_.setInner(&link());
    // Zero attempts leaves the "n of m" text off the sent entries.
    log_.beginCommand(label, 0);
    QueryOutcome o;
    o.answer = QueryDevice(logged_, waiter(), command, waitMs, serviced);
    o.linkLost = !link().Active();
    // Counts what was read after the command began, not what the answer holds. Bytes purged before
    // the send are logged as dropped and do not count: 20 late bytes purged and none read
    // afterwards is still silent. A lost port is never also silent.
    o.silent = !o.linkLost && log_.receivedInCommand() == 0;
    if (o.linkLost) {
        log_.endCommand(QStringLiteral("串口已断开"));
    } else if (o.silent) {
        log_.endCommand(QStringLiteral("无回复"));
    } else {
        log_.endCommand(QStringLiteral("收到 %1 字节").arg(log_.receivedInCommand()));
    }
    return o;
}

bool DeviceSession::stopAsked() const {
    // cancelCheck_ may be unset, and calling an empty std::function throws, so it is tested first.
    return cancel_ || (cancelCheck_ && cancelCheck_());
}

DownloadRunResult DeviceSession::download(const DownloadPlan& plan,
                                          std::function<void(int position)> progress,
                                          std::function<void(int done, int total)> counted,
                                          const DownloadOptions& options,
                                          std::function<void(const QByteArray& head)> fellBack) {
    // Clears a stop asked for before this run, which would otherwise end it at once.
    cancel_ = false;
    downloading_ = true;
    logged_.setInner(&link());
    const int total = int(plan.commands.size());
    log_.note(QStringLiteral("下载配置：共 %1 条命令").arg(total));

    DownloadCallbacks callbacks;
    callbacks.progress = std::move(progress);
    callbacks.cancelled = [this] { return stopAsked(); };
    callbacks.starting = [this, total](int index, const QByteArray& head) {
        // The index counts from 0, so the first of 10 commands is labelled [1/10]. Starting a log
        // command also resets the send counter that the outcome below relies on.
        log_.beginCommand(
            QStringLiteral("[%1/%2] %3").arg(index + 1).arg(total).arg(headText(head)),
            exchange::Attempts);
    };
    // The outcome of each command: the run tells acknowledgement and the reply;
    // the number of sends and a lost port the log knows from its own entries.
    callbacks.command = [this, total, counted](int index, const QByteArray&, bool acknowledged,
                                               const QByteArray& lastReply) {
        ExchangeResult x;
        x.acknowledged = acknowledged;
        x.lastReply = lastReply;
        // An acknowledged command counts as done even if the port has dropped since, so the link
        // is only looked at when there was no acknowledgement.
        x.linkLost = !acknowledged && !link().Active();
        x.sends = 0;
        // Walks back from the newest entry to this command's Begin and takes the highest send
        // number: Begin, Sent 1, Received, Sent 2 gives 2. Notes in between, such as the
        // fallback's, are passed over.
        for (auto it = log_.entries().rbegin(); it != log_.entries().rend(); ++it) {
            if (it->kind == CommLogEntry::Kind::Begin) {
                break;
            }
            if (it->kind == CommLogEntry::Kind::Sent) {
                x.sends = std::max(x.sends, it->attempt);
            }
        }
        log_.endCommand(exchangeOutcome(x));
        // Called after the log command is closed, with the count from 1: index 4 reports 5 of
        // total.
        if (acknowledged && counted) {
            counted(index + 1, total);
        }
    };
    callbacks.fallback = [this, fellBack](int, const QByteArray& head, const QByteArray&) {
        log_.note(FallbackText(head));
        if (fellBack) {
            fellBack(head);
        }
    };
    callbacks.rerun = [this](int lateMs) {
        log_.note(
            QStringLiteral("设备约 %1 毫秒后才回复，变量命令曾被重发：从 AT+CLRVAR? 起重新下载变量")
                .arg(lateMs));
    };
    const DownloadRunResult r = RunDownload(logged_, waiter(), plan, callbacks, options);
    // ok and cancelled are tested first, because only a failed run has a command to name through
    // failedIndex.
    if (r.ok) {
        log_.note(QStringLiteral("下载成功：%1/%1 条命令已确认").arg(total));
    } else if (r.cancelled) {
        log_.note(QStringLiteral("下载已停止：%1/%2 条命令已确认").arg(r.acknowledged).arg(total));
    } else {
        log_.note(
            QStringLiteral("下载失败：第 %1/%2 条命令未确认").arg(r.failedIndex + 1).arg(total));
    }
    downloading_ = false;
    cancel_ = false;
    return r;
}

QString DownloadFailureText(const DownloadRunResult& r, int total, const QString& portName) {
    // A unit that answered too late has a text of its own, which replaces everything below.
    if (r.tooLate) {
        return LateUnitFailureText(r, total);
    }
    QString text = QStringLiteral("下载失败！");
    // A negative index means no command can be named, so the headline stands alone.
    if (r.failedIndex < 0) {
        return text;
    }
    // With failedIndex 6, acknowledged 6 and total 40 this reads command 7/40, the first 6
    // accepted.
    text += QStringLiteral("\n第 %1/%2 条命令 %3 未被确认（发送 %4 次），前 %5 条已被设备接受。")
                .arg(r.failedIndex + 1)
                .arg(total)
                .arg(headText(r.failedHead))
                .arg(r.sends)
                .arg(r.acknowledged);
    text += QStringLiteral("\n设备最后回复：%1").arg(replyText(r.lastReply));
    // Once the unit has taken commands it is in configuration mode and the line
    // works: the mode hint would send the user the wrong way.
    const bool nothingTaken = r.acknowledged == 0;
    // The order of the hints matters: a lost port can also leave an empty reply or an old ERROR,
    // and advice about mode or settings would then miss the cause.
    if (r.linkLost) {
        text += QStringLiteral("\n提示：串口“%1”已断开，设备可能已断电或连线已拔出。请检查连接，"
                               "重新打开串口后再下载。")
                    .arg(portName);
    } else if (r.lastReply.contains(ErrorText)) {
        text += nothingTaken
                    ? QStringLiteral("\n提示：设备拒绝了这条命令。请确认设备处于配置模式（第一步"
                                     "“进入配置”），并检查这条命令所带的设置。")
                    : QStringLiteral("\n提示：设备拒绝了这条命令。请检查这条命令所带的设置。");
    } else if (r.lastReply.isEmpty()) {
        text += nothingTaken
                    ? QStringLiteral("\n提示：设备没有回复。请确认设备处于配置模式（第一步“进入"
                                     "配置”），串口的波特率、校验位等与设备一致，并检查连线。")
                    : QStringLiteral("\n提示：设备没有回复。它已接受了前面的命令，"
                                     "请检查设备是否断电或重启，以及连线是否松动。");
    } else {
        text += QStringLiteral("\n提示：设备的回复中没有“OK”。请检查串口参数（波特率、数据位、"
                               "校验位、停止位）是否与设备一致。");
    }
    if (r.cleared) {
        // The first command emptied the unit's variable list; nothing undoes that.
        text += QStringLiteral("\n注意：AT+CLRVAR? 已被接受，设备上原有的变量已被清除，"
                               "现在的配置不完整。排除问题后请重新下载完整配置。");
    }
    return text;
}

QString DownloadStoppedText(const DownloadRunResult& r, int total) {
    // The rest is total less acknowledged: 12 of 40 confirmed leaves 28.
    return QStringLiteral("下载已停止！\n已确认 %1/%2 条命令，其余 %3 条未发送。\n"
                          "设备保留已确认的设置（包括已清除的变量），请重新下载完整配置。")
        .arg(r.acknowledged)
        .arg(total)
        .arg(total - r.acknowledged);
}

QString ReplyBoxText(const QByteArray& answer) {
    QString text = gbk::decode(answer);
    // Only CR and LF are cut, and only at the ends: CR LF A CR LF B CR LF becomes A CR LF B, with
    // spaces kept. For text of line breaks alone, first reaches the end and the result is empty.
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    qsizetype first = 0;
    while (first < text.size() && isBreak(text[first]))
        ++first;
    qsizetype end = text.size();
    while (end > first && isBreak(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}

QString QueryFailureText(const DeviceSession::QueryOutcome& o, DeviceSession::Query which,
                         const QString& portName) {
    // The first match wins, and an empty result means that no failure was found. ERROR counts
    // wherever it stands in the answer.
    if (o.linkLost) {
        return SerialLink::lostText(portName);
    }
    if (o.silent) {
        return NoAnswerText;
    }
    if (o.answer.contains(ErrorText)) {
        return which == DeviceSession::Query::Reboot
                   ? QStringLiteral("设备拒绝重启：回复了 ERROR。")
                   : QStringLiteral("设备回复了 ERROR。");
    }
    return QString();
}

QString FallbackText(const QByteArray& head) {
    return QStringLiteral("%1 快速确认未成功，改用标准方式重发").arg(headText(head));
}

QString EnterConfigFailureText(const ExchangeResult& r, const QString& portName) {
    if (r.linkLost) {
        return QStringLiteral("进入配置模式失败！") + SerialLink::lostText(portName);
    }
    return QStringLiteral("进入配置模式失败！可能设备已经进入配置模式，或重启设备再试！");
}

QString EnterConfigFailureReport(const ExchangeResult& r, const QString& portName) {
    QString text = EnterConfigFailureText(r, portName);
    // The last reply is added only when the port is still there and something came back; in the
    // other cases the text above is the whole report.
    if (!r.linkLost && !r.lastReply.isEmpty()) {
        text += QStringLiteral("\n设备最后回复：%1").arg(replyText(r.lastReply));
    }
    return text;
}
