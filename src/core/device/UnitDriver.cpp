/*
 * Takes units on serial ports through a download. RunUnit handles one over a session it is given;
 * RunUnits handles a list, with a new session for each job. A run passes through fixed stages:
 * open the port, enter configuration mode, let the caller refuse the unit or replace its plan,
 * send the plan, restart. The first failure or stop request ends the run early with a UnitResult
 * that tells how far it got. Units in parallel share the caller's callbacks, with one mutex around
 * those that report, and a results list in which each writes its own slot. UnitReportLine turns a
 * result into a JSON record.
 */
#include "device/UnitDriver.h"

#include "text/GbkText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <memory>
#include <vector>

namespace {

QString headText(const QByteArray& head) {
    return QString::fromLatin1(head).trimmed();
}

// An event handed on under `lock`, so that the units' threads never call it at once.
template <class... Args>
std::function<void(Args...)> underLock(QMutex& lock, const std::function<void(Args...)>& event) {
    // An unset event stays unset, so the tests for it in RunUnit still skip it. The wrapper copies
    // the event but only refers to the mutex, which must therefore outlive it. The mutex is not
    // recursive: a handler must not raise another locked event from inside itself.
    if (!event) {
        return {};
    }
    return [&lock, event](Args... args) {
        const QMutexLocker locker(&lock);
        event(args...);
    };
}

} // namespace

// Each exit after the port stage and before it goes through finish, so outcome, message and
// duration are set together. The job's portParams matter only when the session's port is not open
// yet.
UnitResult RunUnit(DeviceSession& session, const UnitJob& job, const UnitEvents& events) {
    UnitResult result;
    result.port = job.port;
    result.total = int(job.plan.commands.size());
    const quint32 started = session.waiter().tickCount();
    const auto say = [&](const QString& line) {
        if (events.line) {
            events.line(job.port, line);
        }
    };
    const auto finish = [&](UnitOutcome outcome, const QString& failure = QString()) {
        result.outcome = outcome;
        result.failure = failure;
        // Unsigned subtraction survives a wrap of the tick count: from 4294967000 to 704 is 296 +
        // 704 = 1000 ms, so 1.0 second.
        result.seconds = double(session.waiter().tickCount() - started) / 1000.0;
        return result;
    };
    const auto stopAsked = [&] { return events.cancelled && events.cancelled(); };
    // The check refers to locals of this run while the session may live on, so Done has to take it
    // out again before they go.
    session.setCancelCheck(stopAsked);

    // The port is closed again only when it was opened here: the window keeps
    // its open port between its steps. The stop check goes with this run.
    const bool opened = !session.active();
    struct Done {
        DeviceSession& session;
        bool close;
        ~Done() {
            session.setCancelCheck({});
            if (close) {
                session.close();
            }
        }
    } done{session, opened};
    if (opened) {
        QString why;
        if (!session.open(job.portParams, &why)) {
            return finish(UnitOutcome::PortFailed, why);
        }
    }

    // Stays at its defaults until the download is cancelled, so a stop before that is worded as a
    // run with nothing acknowledged.
    DownloadRunResult stoppedAt;
    const auto stopped = [&] {
        return finish(UnitOutcome::Stopped, DownloadStoppedText(stoppedAt, result.total));
    };

    if (job.enterConfig) {
        if (stopAsked()) {
            return stopped();
        }
        const ExchangeResult x = session.enterConfig(job.options);
        if (!x.acknowledged) {
            result.failedCommand = QByteArrayLiteral("+++++");
            result.lastReply = x.lastReply;
            result.linkLost = x.linkLost;
            return finish(UnitOutcome::EnterConfigFailed,
                          EnterConfigFailureReport(x, session.portName()));
        }
        say(QStringLiteral("成功进入配置模式！"));
    }

    // Declared out here because plan may point to it until the download is over.
    DownloadPlan prepared;
    const DownloadPlan* plan = &job.plan;
    if (events.prepare) {
        if (stopAsked()) {
            return stopped();
        }
        // The plan returned here replaces the job's even when nothing was to change, so prepare
        // has to fill it in. A refusal is looked at first, and the plan beside it is then ignored.
        UnitPreparation p = events.prepare(job, session);
        if (!p.refusal.isEmpty()) {
            return finish(UnitOutcome::Refused, p.refusal);
        }
        prepared = std::move(p.plan);
        plan = &prepared;
        // Counted again, since the new plan may differ in length; the progress lines and failure
        // texts below use this number.
        result.total = int(plan->commands.size());
        if (!prepared.ok()) {
            return finish(UnitOutcome::Refused, prepared.error);
        }
    }

    const int total = result.total;
    // The command in flight: one past the commands acknowledged so far.
    int next = 0;
    const auto position = [&](int at) {
        if (events.position) {
            events.position(job.port, at);
        }
    };
    // The count handed to the second callback includes the command just acknowledged, hence the
    // index done - 1. With 7 commands, the third acknowledgement gives done = 3, names
    // commands.at(2) and prints [3/7]; next is then 3, so a fallback of the following command
    // prints [4/7].
    const DownloadRunResult r = session.download(
        *plan, position,
        [&](int done, int) {
            next = done;
            if (events.progress) {
                events.progress(job.port, done, total);
            }
            say(QStringLiteral("[%1/%2] %3 已确认")
                    .arg(done)
                    .arg(total)
                    .arg(headText(plan->commands.at(done - 1).head)));
        },
        job.options,
        [&](const QByteArray& head) {
            if (events.fallback) {
                events.fallback(job.port, head);
            }
            say(QStringLiteral("[%1/%2] %3").arg(next + 1).arg(total).arg(FallbackText(head)));
        });
    // Copied before the outcome is judged, so that stopped and failed runs also report how many
    // commands the unit took.
    result.acknowledged = r.acknowledged;
    result.fallbacks += r.fallbacks;
    // Tested before ok, so a cancelled run is reported as Stopped and not as a failed download.
    if (r.cancelled) {
        stoppedAt = r;
        return stopped();
    }
    if (!r.ok) {
        result.failedCommand = r.failedHead;
        result.lastReply = r.lastReply;
        result.linkLost = r.linkLost;
        // The index counts from zero and is negative when no single command can be named; 2 of 7
        // prints as [3/7].
        if (r.failedIndex >= 0) {
            say(QStringLiteral("[%1/%2] %3 未确认")
                    .arg(r.failedIndex + 1)
                    .arg(total)
                    .arg(headText(r.failedHead)));
        }
        return finish(UnitOutcome::DownloadFailed,
                      DownloadFailureText(r, total, session.portName()));
    }
    // Set before the restart, so a result of RebootFailed, or of Stopped at the check below, still
    // shows that the whole plan was taken.
    result.downloaded = true;

    if (job.reboot) {
        if (stopAsked()) {
            return finish(UnitOutcome::Stopped, QStringLiteral("已停止，未重启设备。"));
        }
        const DeviceSession::QueryOutcome o = session.query(DeviceSession::Query::Reboot);
        result.rebootAnswer = o.answer;
        // An empty text is the sign of success here; the unit's answer has been kept in either
        // case.
        const QString why = QueryFailureText(o, DeviceSession::Query::Reboot, session.portName());
        if (!why.isEmpty()) {
            result.failedCommand = QByteArrayLiteral("AT+REBOOT");
            result.lastReply = o.answer;
            result.linkLost = o.linkLost;
            return finish(UnitOutcome::RebootFailed, why);
        }
    }
    return finish(UnitOutcome::Succeeded);
}

QList<UnitResult> RunUnits(const QList<UnitJob>& jobs, const UnitEvents& events) {
    // Sized in full beforehand, so the threads never grow the list and each fills only its own
    // element, in the jobs' order. No jobs give an empty list.
    QList<UnitResult> results(jobs.size());
    // The units' lines, log entries and results are handed on one at a time.
    QMutex lock;
    // Only the four events replaced here are locked by wrapping; log and finished take the same
    // mutex in runOne. The cancelled and prepare callbacks keep no lock and may run in several
    // threads at once.
    UnitEvents serialised = events;
    serialised.line = underLock(lock, events.line);
    serialised.progress = underLock(lock, events.progress);
    serialised.position = underLock(lock, events.position);
    serialised.fallback = underLock(lock, events.fallback);
    const auto runOne = [&](qsizetype i) {
        const UnitJob& job = jobs.at(i);
        // Made here, so that the port and its notifiers belong to this thread.
        DeviceSession session;
        // Connected before RunUnit starts, so the entries made while the port opens are handed on
        // too. The direct connection calls the handler in the thread that makes the entry and
        // needs no event loop there.
        if (events.log) {
            QObject::connect(
                &session.log(), &CommLog::appended, &session,
                [&, port = job.port](const CommLogEntry& e) {
                    const QMutexLocker locker(&lock);
                    events.log(port, e);
                },
                Qt::DirectConnection);
        }
        results[i] = RunUnit(session, job, serialised);
        if (events.finished) {
            const QMutexLocker locker(&lock);
            events.finished(results.at(i));
        }
    };
    if (jobs.size() == 1) {
        runOne(0);
        return results;
    }
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; runOne is shared by
        // reference.
        threads.emplace_back(QThread::create([&runOne, i] { runOne(i); }));
    }
    for (auto& t : threads) {
        t->start();
    }
    // The threads use the mutex, the events and the results of this call, so it may not return
    // before they have all ended. The calling thread is blocked meanwhile: a handler that waits
    // for it to do something would hang both.
    for (auto& t : threads) {
        t->wait();
    }
    return results;
}

QString UnitOutcomeKey(UnitOutcome outcome) {
    // Without a default branch the compiler can warn when a new outcome has no key; a value
    // outside the enumeration falls through to "unknown".
    switch (outcome) {
    case UnitOutcome::Succeeded:
        return QStringLiteral("ok");
    case UnitOutcome::PortFailed:
        return QStringLiteral("port-failed");
    case UnitOutcome::EnterConfigFailed:
        return QStringLiteral("enter-config-failed");
    case UnitOutcome::Refused:
        return QStringLiteral("refused");
    case UnitOutcome::DownloadFailed:
        return QStringLiteral("download-failed");
    case UnitOutcome::RebootFailed:
        return QStringLiteral("reboot-failed");
    case UnitOutcome::Stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("unknown");
}

QByteArray UnitReportLine(const UnitResult& r) {
    QJsonObject o;
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("outcome"), UnitOutcomeKey(r.outcome));
    // The field is present in each record, as null when no command failed.
    o.insert(QStringLiteral("failedCommand"), r.failedCommand.isEmpty()
                                                  ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(headText(r.failedCommand)));
    o.insert(QStringLiteral("lastReply"), gbk::decode(r.lastReply).trimmed());
    // Tenths of a second are as fine as a line's records need.
    o.insert(QStringLiteral("seconds"), double(qRound64(r.seconds * 10)) / 10.0);
    o.insert(QStringLiteral("fallbacks"), r.fallbacks);
    // One line per unit: the message's lines run on.
    o.insert(QStringLiteral("message"),
             r.ok() ? QStringLiteral("下载成功！")
                    : QString(r.failure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // QJsonObject sorts its keys, so the order of the inserts does not show in the record. Line
    // breaks inside lastReply come out as JSON escapes and do not split the line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
