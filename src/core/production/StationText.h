#pragma once
// Texts of the production station that are not widget work: the fingerprint
// an operator compares with the work order, the unit's information answer on
// one line, the protocol's name, and what a failed unit tells the operator to do.

#include "device/DownloadPlan.h"
#include "device/UnitDriver.h"
#include "model/DeviceSettings.h"
#include "model/VarTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace production {

// The first 8 hex digits (lower case) of the SHA-256 of every byte the plan
// sends, in order: two stations showing the same fingerprint send the same bytes.
QString PlanFingerprint(const DownloadPlan& plan);

// The work order's fingerprint: PlanFingerprint of what every unit receives
// but its own identity, the fields named by `identityColumns` (a ledger's
// columns) each standing for itself ("{DeviceIDZTY}") whatever the project or
// a unit holds there. Without identity columns, the plan as it is sent. Empty
// with the reason when the project gives no plan.
QString WorkOrderFingerprint(const DeviceSettings& settings, const VarTable& table,
                             const QStringList& identityColumns, QString* error);

// The answer on one line, without the blank lines and the closing "OK".
QString InfoLine(const QByteArray& answer);

// "MQTT", "TCP", "组态云", or the number for a protocol this program does not know.
QString ProtocolName(quint16 protocol);

// Why a unit failed, as the station retries and counts it: a loose contact
// (no answer, a lost port, a garbled answer: worth another try), the unit
// refused what it was sent (an ERROR or another answer in words: never tried
// again by itself), the station refused the unit (the ledger: no identity,
// the database), or the operator stopped it.
enum class FailureCause { None, LooseContact, UnitRefused, Station, Operator };
FailureCause FailureCauseOf(const UnitResult& result);
// "", "loose-contact", "unit-refused", "ledger", "operator": the day record's words.
QString FailureCauseKey(FailureCause cause);

// What the operator does about a unit that failed, in a few words:
// "重新插好设备后按重试" when the unit could not be talked to (the port, the
// cable, no answer), "换下一台" when the unit refused what it was sent,
// "交给工程师" when the station itself refused the unit (the ledger, the
// project), "已停止，按重试重新下载" after a stop.
QString FailureAdvice(const UnitResult& result);

} // namespace production
