/*
 * Gives each unit of a download an identity from the ledger and writes the outcome back to it.
 * open checks the ledger, fits tries one free identity against the project, and attach puts
 * prepare and finished into the driver's events. prepare queries the unit, claims an identity and
 * builds the plan; finished takes the claim out again by its port and records the result. The
 * mutex guards the port maps, the claims' deadline and the shared record time, and is released
 * before any call into a ledger, so units do not wait for each other's database work.
 */
#include "ledger/LedgerDownload.h"

#include "text/GbkText.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace ledger {
namespace {

QString replyText(const QByteArray& bytes) {
    return gbk::decode(bytes).trimmed();
}

} // namespace

QList<settingkeys::Override> identityOverrides(const Identity& identity) {
    QList<settingkeys::Override> list;
    for (const auto& [column, value] : identity.values) {
        settingkeys::Override o;
        o.key = column;
        o.value = value;
        // The plain value travels in the override itself; this text only names its origin in
        // messages, so a secret column's value is masked here.
        o.option = QStringLiteral("台账身份“%1”的 %2=%3")
                       .arg(settingkeys::shownValue(identity.key), column,
                            settingkeys::isSecretKey(column) ? QStringLiteral("…")
                                                             : settingkeys::shownValue(value));
        list << o;
    }
    return list;
}

bool identityPlan(const DeviceSettings& settings, const VarTable& table,
                  const QList<settingkeys::Override>& given, const Identity& identity,
                  DownloadPlan& plan, QString* error) {
    return PlanWithOverrides(settings, table, given + identityOverrides(identity), plan, error);
}

std::unique_ptr<LedgerDownload> LedgerDownload::open(const QString& where, const QString& station,
                                                     QString* error) {
    // The constructor is private, so std::make_unique could not be used here.
    std::unique_ptr<LedgerDownload> d(new LedgerDownload);
    if (!parseAddress(where, d->address_, error)) {
        return nullptr;
    }
    d->station_ = station.trimmed().isEmpty() ? QSysInfo::machineHostName() : station.trimmed();
    d->main_ = Ledger::open(d->address_, Ledger::Open::Existing, error);
    if (!d->main_) {
        return nullptr;
    }
    return d;
}

LedgerDownload::~LedgerDownload() = default;

bool LedgerDownload::hasColumn(const QString& key) const {
    // Only the part after the last dot is compared, on both sides: the key "a.port" matches a
    // column "port" and also a column "b.port". Case matters.
    const QString bare = key.section(QLatin1Char('.'), -1);
    for (const QString& c : main_->columns()) {
        if (c.section(QLatin1Char('.'), -1) == bare) {
            return true;
        }
    }
    return false;
}

LedgerDownload::Fit LedgerDownload::fits(const DeviceSettings& settings, const VarTable& table,
                                         const QList<settingkeys::Override>& given,
                                         const QString& projectName, QString* error) {
    // The outer optional says whether the ledger was asked, the inner one whether it had a free
    // identity. A failed read leaves the outer one unset, so the next call asks again; "none free"
    // is remembered like any other answer.
    if (!sample_) {
        QString why;
        std::optional<Identity> first = main_->firstIdentity(&why);
        if (!why.isEmpty()) {
            *error = why;
            return Fit::Refused;
        }
        sample_ = std::move(first);
    }
    if (!*sample_) {
        return Fit::NoneFree;
    }
    DownloadPlan probe;
    QString why;
    if (!identityPlan(settings, table, given, **sample_, probe, &why)) {
        *error = QStringLiteral("台账中的身份不适用于工程“%1”：%2").arg(projectName, why);
        return Fit::Refused;
    }
    // Every unit's plan has as many commands, whatever its identity: the
    // claims' deadline.
    const QMutexLocker lock(&mutex_);
    // fits may be called for several projects, so the largest hold time wins: a shorter plan
    // checked later must not shorten the deadline of the claims for a longer one.
    holdSeconds_ = std::max(holdSeconds_, ledger::holdSeconds(int(probe.commands.size())));
    return Fit::Fits;
}

QString LedgerDownload::label(const QString& port) const {
    // identityKey takes the mutex itself. QMutex is not recursive, so label must not be called
    // with it held.
    const QString key = identityKey(port);
    return QStringLiteral("%1（%2）").arg(port, key.isEmpty() ? QStringLiteral("未认领身份") : key);
}

QString LedgerDownload::identityKey(const QString& port) const {
    const QMutexLocker lock(&mutex_);
    // A port without an entry yields a default Identity, and so an empty key.
    return identities_.value(port).key;
}

Values LedgerDownload::identityValues(const QString& port) const {
    const QMutexLocker lock(&mutex_);
    return identities_.value(port).values;
}

void LedgerDownload::setScan(const QString& port, const QString& scan) {
    const QMutexLocker lock(&mutex_);
    if (scan.isEmpty()) {
        scans_.remove(port);
    } else {
        scans_.insert(port, scan);
    }
}

void LedgerDownload::tell(const IdentityEvent& event) const {
    if (identity_) {
        identity_(event);
    }
}

void LedgerDownload::attach(UnitEvents& events, BuildPlan build) {
    build_ = std::move(build);
    // Both handlers capture this, so the object must outlive every use of the events. The line and
    // identity handlers are copied here; one set on the events afterwards is not seen.
    events.prepare = [this](const UnitJob& job, DeviceSession& session) {
        return prepare(job, session);
    };
    events.finished = [this](const UnitResult& r) { finished(r); };
    // Kept to say, as one of the unit's lines, an outcome that cannot be recorded.
    line_ = events.line;
    identity_ = events.identity;
}

// Every return before the unit is put into units_ leaves finished nothing to record; the caller
// sees the reason in the refusal.
UnitPreparation LedgerDownload::prepare(const UnitJob& job, DeviceSession& session) {
    {
        // A new unit on the port: the identity of the one before it is no
        // longer the port's, whether or not this one gets one.
        const QMutexLocker lock(&mutex_);
        identities_.remove(job.port);
    }
    UnitPreparation p;
    QString* refusal = &p.refusal;
    // The unit's answer first: a unit that does not answer gets no identity.
    const DeviceSession::QueryOutcome q = session.query(DeviceSession::Query::Info);
    const QByteArray answer = q.answer;
    // One line: the answer's lines without the blank ones and the closing "OK".
    QStringList lines;
    // For example "\r\nAAA\r\nBBB\r\nOK\r\n" becomes "AAA BBB". A reply of nothing but "OK"
    // becomes empty and is refused below as no answer.
    for (const QString& l :
         replyText(answer).split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (!l.trimmed().isEmpty() && l.trimmed() != QLatin1String("OK")) {
            lines << l.trimmed();
        }
    }
    const QString info = lines.join(QLatin1Char(' '));
    if (q.linkLost) {
        *refusal = QStringLiteral("查询设备信息（AT+MINFO）时串口已断开，未认领身份，未下载。");
        return p;
    }
    if (q.silent || info.isEmpty()) {
        *refusal = QStringLiteral("设备没有回答信息查询（AT+MINFO），未认领身份，未下载。"
                                  "请检查接线和设备电源。");
        return p;
    }
    auto unit = std::make_shared<Unit>();
    QString error;
    // Each unit opens a ledger of its own instead of using main_, because a Qt database connection
    // may only be used in the thread that created it.
    unit->ledger = Ledger::open(address_, Ledger::Open::Existing, &error);
    if (!unit->ledger) {
        *refusal = QStringLiteral("未认领身份，未下载：%1").arg(error);
        tell({IdentityStep::Refused, job.port, {}, *refusal, false});
        return p;
    }
    int hold = 0;
    {
        const QMutexLocker lock(&mutex_);
        hold = holdSeconds_;
    }
    unit->claim = unit->ledger->claim(station_, job.port, info, &error, hold);
    // No claim with an empty error means that no identity is free; with an error text the claim
    // itself failed. The last field of the event carries the same distinction.
    if (!unit->claim) {
        *refusal = error.isEmpty()
                       ? QStringLiteral("台账中已没有空闲的身份，本设备未下载。请导入新的身份，"
                                        "或释放失败的身份后再下载本设备。")
                       : QStringLiteral("未认领身份，未下载：%1").arg(error);
        tell({IdentityStep::Refused, job.port, {}, *refusal, error.isEmpty()});
        return p;
    }
    tell({IdentityStep::Claimed, job.port, unit->claim->identity.key, {}, false});
    {
        const QMutexLocker lock(&mutex_);
        identities_.insert(job.port, unit->claim->identity);
        // Stored before the plan is built, so finished can still find the claim when build_ fails.
        units_.insert(job.port, unit);
    }
    if (!build_(job.port, unit->claim->identity, p.plan, &error)) {
        // Checked at import and against the project before any port was
        // opened; should it fail after all, the identity is not handed on.
        *refusal = QStringLiteral("身份的值未被接受，未下载：%1").arg(error);
    }
    return p;
}

void LedgerDownload::finished(const UnitResult& r) {
    std::shared_ptr<Unit> unit;
    {
        const QMutexLocker lock(&mutex_);
        // Taking the entry out means a second call for the same port records nothing. identities_
        // keeps its entry, so label goes on naming the last identity.
        unit = units_.take(r.port);
    }
    if (!unit || !unit->claim) {
        return; // no identity was claimed: nothing to record
    }
    // The unit's answers may repeat what it was sent: no password goes into
    // the ledger's record.
    const auto masked = [&](QString text) {
        for (const auto& [column, value] : unit->claim->identity.values) {
            // An empty value has to be skipped: replacing an empty string would put the mask
            // between all the characters.
            if (settingkeys::isSecretKey(column) && !value.isEmpty()) {
                text.replace(value, QStringLiteral("…"));
            }
        }
        return text;
    };
    Outcome o;
    o.ok = r.ok();
    // The failure on one line, without the hints meant for the person at the unit.
    QStringList lines;
    for (const QString& line : r.failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("提示："))) {
            lines << line;
        }
    }
    o.message = r.ok() ? QStringLiteral("下载成功！") : masked(lines.join(QLatin1Char(' ')));
    if (unit->claim->again) {
        o.message =
            QStringLiteral("同一设备（IMEI %1）再次下载：%2").arg(unit->claim->imei, o.message);
    }
    {
        const QMutexLocker lock(&mutex_);
        // Taken, not read, so that a scan goes with one outcome and is not repeated for the next
        // unit on the port.
        if (const QString scan = scans_.take(r.port); !scan.isEmpty()) {
            o.message += QStringLiteral("（扫描：%1）").arg(scan);
        }
    }
    o.failedCommand = QString::fromLatin1(r.failedCommand).trimmed();
    o.lastReply = masked(replyText(r.lastReply));
    QString error;
    qint64 budget = RecordSeconds * 1000;
    {
        const QMutexLocker lock(&mutex_);
        if (!running_.isValid()) {
            running_.start();
        }
        // If the first outcome that missed the ledger began at 5000 ms, the deadline is 5000 plus
        // RecordSeconds * 1000. A unit finishing 2000 ms before it gets a budget of 2000, and one
        // finishing after it gets 0, never a negative number.
        if (recordDeadline_ >= 0) {
            budget = std::max<qint64>(0, recordDeadline_ - running_.elapsed());
        }
    }
    // Measured before the attempt, so the time the failing attempt itself takes counts against the
    // shared deadline.
    const qint64 started = running_.elapsed();
    const Recorded recorded = unit->ledger->record(*unit->claim, o, &error, budget);
    const QString key = unit->claim->identity.key;
    tell({recorded == Recorded::Yes         ? IdentityStep::Recorded
          : recorded == Recorded::Journaled ? IdentityStep::KeptLocally
                                            : IdentityStep::RecordFailed,
          r.port, key, error, false});
    if (recorded != Recorded::Yes) {
        {
            const QMutexLocker lock(&mutex_);
            // Only the first miss sets the deadline; later ones must not push it back. An outcome
            // kept in the local journal counts as a miss too, since the ledger was not reached.
            if (recordDeadline_ < 0) {
                recordDeadline_ = started + RecordSeconds * 1000;
            }
        }
        // Called while the driver keeps the unit's lines apart: the caller's own
        // line handler names the unit and its identity.
        if (line_) {
            line_(r.port,
                  recorded == Recorded::Journaled
                      ? QStringLiteral("%1，结果暂存本机，未记入台账（%2）。下一个打开"
                                       "这个台账的命令会把它记入。")
                            .arg(r.ok() ? QStringLiteral("已下载") : QStringLiteral("下载失败"),
                                 error)
                      : QStringLiteral("结果未能记入台账：%1").arg(error));
        }
    }
    // Closed in the thread that opened it.
    unit->ledger.reset();
}

} // namespace ledger
