#include "production/StationText.h"

#include "model/DeviceSettings.h"
#include "model/SettingKeys.h"
#include "text/GbkText.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace production {

QString PlanFingerprint(const DownloadPlan& plan) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const PlannedCommand& c : plan.commands) {
        hash.addData(c.bytes);
    }
    return QString::fromLatin1(hash.result().toHex().left(8));
}

QString WorkOrderFingerprint(const DeviceSettings& settings, const VarTable& table,
                             const QStringList& identityColumns, QString* error) {
    QList<settingkeys::Override> marks;
    for (const QString& column : identityColumns) {
        marks << settingkeys::Override{
            column, column, QStringLiteral("{%1}").arg(column.section(QLatin1Char('.'), -1))};
    }
    DownloadPlan plan;
    // A field that takes no such mark (a number) keeps the project's value:
    // still the same for every unit.
    if (PlanWithOverrides(settings, table, marks, plan, error) ||
        PlanWithOverrides(settings, table, {}, plan, error)) {
        return PlanFingerprint(plan);
    }
    return QString();
}

QString InfoLine(const QByteArray& answer) {
    QStringList lines;
    for (const QString& l :
         gbk::decode(answer).split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && t != QLatin1String("OK")) {
            lines << t;
        }
    }
    return lines.join(QLatin1Char(' '));
}

QString ProtocolName(quint16 protocol) {
    switch (protocol) {
    case ProtocolMQTT:
        return QStringLiteral("MQTT");
    case ProtocolTCP:
        return QStringLiteral("TCP");
    case ProtocolZTY:
        return QStringLiteral("组态云");
    default:
        return QString::number(protocol);
    }
}

namespace {

// An answer with bytes no unit sends (noise on the line, a baud mismatch).
bool garbled(const QByteArray& reply) {
    return std::any_of(reply.cbegin(), reply.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u == 0x7f || u == 0xff;
    });
}

} // namespace

FailureCause FailureCauseOf(const UnitResult& r) {
    switch (r.outcome) {
    case UnitOutcome::Succeeded:
        return FailureCause::None;
    case UnitOutcome::Stopped:
        return FailureCause::Operator;
    case UnitOutcome::Refused:
        // A unit that did not answer the information query is the cable's or
        // the socket's fault; any other refusal is the station's own.
        return r.failure.contains(QStringLiteral("AT+MINFO")) ? FailureCause::LooseContact
                                                              : FailureCause::Station;
    case UnitOutcome::PortFailed:
        return FailureCause::LooseContact;
    case UnitOutcome::EnterConfigFailed:
    case UnitOutcome::DownloadFailed:
    case UnitOutcome::RebootFailed:
        // Silence, a lost port or noise may be a loose plug; a unit that
        // answered in words and still refused is the unit's fault.
        if (r.linkLost || r.lastReply.trimmed().isEmpty() || garbled(r.lastReply)) {
            return FailureCause::LooseContact;
        }
        return FailureCause::UnitRefused;
    }
    return FailureCause::Station;
}

QString FailureCauseKey(FailureCause cause) {
    switch (cause) {
    case FailureCause::None:
        return QString();
    case FailureCause::LooseContact:
        return QStringLiteral("loose-contact");
    case FailureCause::UnitRefused:
        return QStringLiteral("unit-refused");
    case FailureCause::Station:
        return QStringLiteral("ledger");
    case FailureCause::Operator:
        return QStringLiteral("operator");
    }
    return QString();
}

QString FailureAdvice(const UnitResult& r) {
    switch (FailureCauseOf(r)) {
    case FailureCause::None:
        return QString();
    case FailureCause::Operator:
        return QStringLiteral("已停止，按重试重新下载");
    case FailureCause::LooseContact:
        return QStringLiteral("重新插好设备后按重试");
    case FailureCause::UnitRefused:
        return QStringLiteral("换下一台");
    case FailureCause::Station:
        break;
    }
    return QStringLiteral("交给工程师");
}

} // namespace production
