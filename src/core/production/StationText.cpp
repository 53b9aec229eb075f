#include "production/StationText.h"

#include "model/DeviceSettings.h"
#include "model/SettingKeys.h"
#include "text/GbkText.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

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

QString FailureAdvice(const UnitResult& r) {
    switch (r.outcome) {
    case UnitOutcome::Succeeded:
        return QString();
    case UnitOutcome::Stopped:
        return QStringLiteral("已停止，按重试重新下载");
    case UnitOutcome::Refused:
        // A unit that did not answer the information query is the cable's or
        // the socket's fault; any other refusal is the station's own.
        return r.failure.contains(QStringLiteral("AT+MINFO"))
                   ? QStringLiteral("重新插好设备后按重试")
                   : QStringLiteral("交给工程师");
    case UnitOutcome::PortFailed:
        return QStringLiteral("重新插好设备后按重试");
    case UnitOutcome::EnterConfigFailed:
    case UnitOutcome::DownloadFailed:
    case UnitOutcome::RebootFailed:
        // Silence or a lost port may be a loose plug; a unit that answered
        // and still refused is the unit's fault.
        if (r.linkLost || r.lastReply.trimmed().isEmpty()) {
            return QStringLiteral("重新插好设备后按重试");
        }
        return QStringLiteral("换下一台");
    }
    return QStringLiteral("交给工程师");
}

} // namespace production
