/*
 * Takes units through entering config mode, downloading and restarting, and turns whatever happens
 * into one result per unit. ProvisionUnit runs these steps in order over an open link and returns
 * at the first that fails or is stopped. ProvisionUnits gives each job a thread that opens the
 * port, calls ProvisionUnit and stores the result in the job's own slot. Progress lines and log
 * entries from the threads pass through one shared mutex to the caller's callbacks.
 * ProvisionReportLine turns a finished result into a JSON record.
 */
#include "device/Provisioning.h"

#include "device/Exchange.h"
#include "device/FastExchange.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "text/GbkText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <memory>
#include <vector>

namespace {

// An answer of nothing but white space counts as no reply, so the user never sees a message that
// ends in a blank.
QString replyText(const QByteArray& reply) {
    const QString text = gbk::decode(reply).trimmed();
    return text.isEmpty() ? QStringLiteral("（无回复）") : text;
}

QString headText(const QByteArray& head) {
    return QString::fromLatin1(head).trimmed();
}

} // namespace

ProvisionResult ProvisionUnit(CommLink& link, Waiter& waiter, const ProvisionJob& job,
                              const ProvisionEvents& events, CommLog* log) {
    ProvisionResult result;
    result.port = job.port;
    const quint32 started = waiter.tickCount();
    const auto say = [&](const QString& line) {
        if (events.line) {
            events.line(job.port, line);
        }
    };
    // Every return of ProvisionUnit goes through here, so outcome, message and duration are set
    // together. Fields such as failedCommand and lastReply must be filled in before the call,
    // because it returns a copy of the result.
    const auto finish = [&](ProvisionOutcome outcome, const QString& message) {
        result.outcome = outcome;
        result.message = message;
        result.seconds = double(waiter.tickCount() - started) / 1000.0;
        return result;
    };
    // The fast exchange did not get a command acknowledged; the standard one
    // sends it again. Told in the progress lines and the log alike.
    const auto tellFallback = [&](const QString& prefix, const QByteArray& head) {
        const QString text =
            QStringLiteral("%1 快速确认未成功，改用标准方式重发").arg(headText(head));
        if (log) {
            log->note(text);
        }
        say(prefix + text);
    };
    const auto fellBack = [&](const QByteArray& head) {
        // The head is copied into the returned function, which therefore does not depend on the
        // temporary that the caller passed in.
        return [&, head](const FastExchangeResult&) { tellFallback(QString(), head); };
    };

    // An unset callback means that nobody asks for a stop.
    const auto stopAsked = [&] { return events.cancelled && events.cancelled(); };
    const auto begin = [&](const QString& label, int attempts) {
        if (log) {
            log->beginCommand(label, attempts);
        }
    };
    // The link is looked at when the command ends, so a lost port is told apart from a unit that
    // merely did not confirm. An acknowledgement counts even if the port has gone since.
    const auto end = [&](bool acknowledged) {
        if (log) {
            log->endCommand(acknowledged     ? QStringLiteral("已确认")
                            : !link.Active() ? QStringLiteral("串口已断开")
                                             : QStringLiteral("未确认"));
        }
    };
    const int total = int(job.plan.commands.size());
    // The count covers commands of the plan only. A stop before config mode is entered therefore
    // reports 0, and "+++++" is never included.
    const auto stopped = [&](int acknowledged) {
        if (log) {
            log->note(QStringLiteral("已按要求停止"));
        }
        return finish(ProvisionOutcome::Stopped,
                      QStringLiteral("已停止：%1/%2 条命令已确认").arg(acknowledged).arg(total));
    };

    if (!link.Active()) {
        return finish(ProvisionOutcome::PortFailed, QStringLiteral("串口未打开"));
    }

    // A job that does not ask for config mode goes straight to the download.
    if (job.enterConfig) {
        if (stopAsked()) {
            return stopped(0);
        }
        begin(QStringLiteral("进入配置"), exchange::Attempts);
        const AcknowledgedResult x = AcknowledgedExchange(
            link, waiter, exchange::EnterConfigCommand, exchange::EnterConfigMarker, false,
            job.options, fellBack(QByteArrayLiteral("+++++")));
        // The log group is closed before the result is examined, so the failure return below
        // cannot leave it open.
        end(x.acknowledged);
        if (x.fellBack) {
            ++result.fallbacks;
        }
        if (!x.acknowledged) {
            // failedIndex keeps its -1 here, because "+++++" is not a command of the plan and has
            // no place in its order.
            result.failedCommand = QByteArrayLiteral("+++++");
            result.lastReply = x.lastReply;
            result.linkLost = x.linkLost;
            return finish(ProvisionOutcome::EnterConfigFailed,
                          QStringLiteral("进入配置模式失败！%1设备最后回复：%2")
                              .arg(x.linkLost ? QStringLiteral("串口已断开，") : QString(),
                                   replyText(x.lastReply)));
        }
        say(QStringLiteral("成功进入配置模式！"));
    }

    // The callbacks refer to locals of this function, so they must not be kept beyond it. The
    // starting callback opens the log group that the command callback closes.
    DownloadCallbacks callbacks;
    callbacks.cancelled = stopAsked;
    callbacks.starting = [&](int index, const QByteArray& head) {
        begin(QStringLiteral("[%1/%2] %3").arg(index + 1).arg(total).arg(headText(head)),
              exchange::Attempts);
    };
    callbacks.command = [&](int index, const QByteArray& head, bool acknowledged,
                            const QByteArray&) {
        end(acknowledged);
        // The index counts from 0 and is shown from 1: index 2 of 7 commands reads "[3/7]".
        say(QStringLiteral("[%1/%2] %3 %4")
                .arg(index + 1)
                .arg(total)
                .arg(headText(head),
                     acknowledged ? QStringLiteral("已确认") : QStringLiteral("未确认")));
    };
    callbacks.fallback = [&](int index, const QByteArray& head, const QByteArray&) {
        tellFallback(QStringLiteral("[%1/%2] ").arg(index + 1).arg(total), head);
    };
    const DownloadRunResult r = RunDownload(link, waiter, job.plan, callbacks, job.options);
    result.acknowledged = r.acknowledged;
    // Added, not assigned, because entering config mode may already have counted one: 1 there and
    // 2 in the download make 3.
    result.fallbacks += r.fallbacks;
    // Checked before r.ok, so a run ended on request is reported as stopped and not as a failed
    // download.
    if (r.cancelled) {
        return stopped(r.acknowledged);
    }
    if (!r.ok) {
        result.failedIndex = r.failedIndex;
        result.failedCommand = r.failedHead;
        result.lastReply = r.lastReply;
        result.linkLost = r.linkLost;
        // A negative index means that no command can be named as the failing one, so the message
        // carries the plan's own error instead.
        if (r.failedIndex < 0) {
            return finish(ProvisionOutcome::DownloadFailed,
                          QStringLiteral("下载失败！%1").arg(job.plan.error));
        }
        if (r.tooLate) {
            return finish(ProvisionOutcome::DownloadFailed, LateUnitFailureText(r, total));
        }
        // The head, link note and reply are filled in by one arg call, so a percent sign in the
        // unit's reply cannot be taken for a placeholder.
        return finish(ProvisionOutcome::DownloadFailed,
                      QStringLiteral("下载失败！第 %1 条命令 %2 未被确认%3，设备最后回复：%4")
                          .arg(r.failedIndex + 1)
                          .arg(headText(r.failedHead),
                               r.linkLost ? QStringLiteral("（串口已断开）") : QString(),
                               replyText(r.lastReply)));
    }

    if (job.reboot) {
        // A stop is still honoured after the last command. The outcome is then Stopped with, for
        // example, 7/7 commands acknowledged, and the unit is not restarted.
        if (stopAsked()) {
            return stopped(r.acknowledged);
        }
        begin(QStringLiteral("重启设备"), 0);
        // The restart is a plain query, not an acknowledged exchange, so it has no fallback and
        // adds nothing to the count. Its answer is judged below.
        const QByteArray answer =
            QueryDevice(link, waiter, exchange::RebootCommand, exchange::RebootWaitMs, true);
        // A restart that the unit refused, did not answer, or lost the line
        // over has not been done, whatever the download before it did.
        const bool restarted =
            link.Active() && !answer.trimmed().isEmpty() && !answer.contains("ERROR");
        end(restarted);
        // Kept on success too, so a report of a restarted unit carries its answer to the restart.
        result.lastReply = answer;
        if (!restarted) {
            result.failedCommand = QByteArrayLiteral("AT+REBOOT");
            result.linkLost = !link.Active();
            return finish(ProvisionOutcome::RebootFailed,
                          QStringLiteral("下载成功，但重启设备未被确认%1，设备最后回复：%2")
                              .arg(result.linkLost ? QStringLiteral("（串口已断开）") : QString(),
                                   replyText(answer)));
        }
        say(QStringLiteral("重启设备：%1").arg(replyText(answer)));
    }
    return finish(ProvisionOutcome::Succeeded, QStringLiteral("下载成功！"));
}

QList<ProvisionResult> ProvisionUnits(const QList<ProvisionJob>& jobs,
                                      const ProvisionEvents& events) {
    // One slot per job exists before any thread starts. Each thread writes only slot i, and the
    // list must not grow or shrink while they run.
    QList<ProvisionResult> results(jobs.size());
    QMutex lineLock;
    ProvisionEvents serialised;
    // Passed on without the mutex, so the caller's function must bear being called from several
    // units' threads at once.
    serialised.cancelled = events.cancelled;
    if (events.line) {
        serialised.line = [&](const QString& port, const QString& line) {
            // The same mutex guards the log entries below, so a progress line of one unit never
            // overlaps a log entry of another either.
            const QMutexLocker lock(&lineLock);
            events.line(port, line);
        };
    }

    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // The index is captured by value because the loop changes it before the thread runs. The
        // rest is captured by reference, which holds only because this function waits for every
        // thread before returning.
        threads.emplace_back(QThread::create([&, i] {
            const ProvisionJob& job = jobs.at(i);
            // Created here so that the port and its notifiers belong to this thread.
            SerialLink link;
            RealWaiter waiter;
            // Used only when the port fails to open, so that the time spent trying is reported.
            // Otherwise ProvisionUnit starts its own clock, and opening the port is not part of
            // its seconds.
            const quint32 started = waiter.tickCount();
            link.setPortParams(job.portParams);
            if (!link.setActive(true)) {
                ProvisionResult r;
                r.port = job.port;
                r.outcome = ProvisionOutcome::PortFailed;
                r.message = link.errorString();
                r.seconds = double(waiter.tickCount() - started) / 1000.0;
                results[i] = r;
                return;
            }
            link.setUsePackage(false);
            if (!events.log) {
                results[i] = ProvisionUnit(link, waiter, job, serialised);
            } else {
                // The unit's log lives in its thread; its entries are handed on
                // as they are made, one unit at a time.
                CommLog log;
                // The direct connection runs the function inside the emitting call, so an entry
                // has reached the caller before the next one is made. No event loop is needed in
                // this thread.
                QObject::connect(
                    &log, &CommLog::appended, &log,
                    [&, port = job.port](const CommLogEntry& e) {
                        const QMutexLocker lock(&lineLock);
                        events.log(port, e);
                    },
                    Qt::DirectConnection);
                // Declared after the log it writes to, so it is destroyed first.
                LoggingLink logged(log);
                logged.setInner(&link);
                log.note(QStringLiteral("打开串口 %1").arg(job.portParams));
                // The wrapped link and the log go in together: the link records the traffic, while
                // ProvisionUnit uses the log to group it by command.
                results[i] = ProvisionUnit(logged, waiter, job, serialised, &log);
                log.note(QStringLiteral("关闭串口 %1").arg(job.port));
            }
            link.setActive(false);
        }));
    }
    for (auto& t : threads) {
        t->start();
    }
    // The calling thread is blocked here until the last unit ends. A callback that waits for that
    // thread to do something would therefore never return, and neither would this function.
    for (auto& t : threads) {
        t->wait();
    }
    return results;
}

// These words are what the records hold under "outcome", so changing one changes what a reader of
// old and new records has to match.
QString ProvisionOutcomeKey(ProvisionOutcome outcome) {
    switch (outcome) {
    case ProvisionOutcome::Succeeded:
        return QStringLiteral("ok");
    case ProvisionOutcome::PortFailed:
        return QStringLiteral("port-failed");
    case ProvisionOutcome::EnterConfigFailed:
        return QStringLiteral("enter-config-failed");
    case ProvisionOutcome::DownloadFailed:
        return QStringLiteral("download-failed");
    case ProvisionOutcome::RebootFailed:
        return QStringLiteral("reboot-failed");
    case ProvisionOutcome::Stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("unknown");
}

QByteArray ProvisionReportLine(const ProvisionResult& r) {
    QJsonObject o;
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("outcome"), ProvisionOutcomeKey(r.outcome));
    // Null tells a run without a failing command apart from one that names it.
    o.insert(QStringLiteral("failedCommand"), r.failedCommand.isEmpty()
                                                  ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(headText(r.failedCommand)));
    // An empty answer stays an empty string here; the "no reply" wording is only for messages the
    // user reads.
    o.insert(QStringLiteral("lastReply"), gbk::decode(r.lastReply).trimmed());
    // Tenths of a second are as fine as a line's records need.
    o.insert(QStringLiteral("seconds"), double(qRound64(r.seconds * 10)) / 10.0);
    o.insert(QStringLiteral("fallbacks"), r.fallbacks);
    o.insert(QStringLiteral("message"), r.message);
    // JSON escapes line breaks inside strings, so a reply or message of several lines still gives
    // a single line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
