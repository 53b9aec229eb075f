/*
 * Turns the ledger's states and value lists into the text its tables hold, and back. Reading
 * reports no errors: a state key that is not known reads as interrupted, and text that is no JSON
 * array reads as an empty list.
 */
#include "ledger/LedgerTypes.h"

#include "device/UnitInfo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace ledger {

QString stateKey(State state) {
    switch (state) {
    case State::Free:
        return QStringLiteral("free");
    case State::Claimed:
        return QStringLiteral("claimed");
    case State::Done:
        return QStringLiteral("done");
    case State::Failed:
        return QStringLiteral("failed");
    case State::Interrupted:
        return QStringLiteral("interrupted");
    }
    return QStringLiteral("interrupted");
}

State stateOf(const QString& key) {
    static const QHash<QString, State> states = {
        {QStringLiteral("free"), State::Free},
        {QStringLiteral("claimed"), State::Claimed},
        {QStringLiteral("done"), State::Done},
        {QStringLiteral("failed"), State::Failed},
        {QStringLiteral("interrupted"), State::Interrupted}};
    // A key the table lacks, such as "Free" with a capital, must not make an identity look free.
    return states.value(key, State::Interrupted);
}

QString valuesJson(const Values& values) {
    // Pairs in an array, not an object's members, keep the columns' order: b=1, a=2 gives
    // [["b","1"],["a","2"]].
    QJsonArray a;
    for (const auto& [column, value] : values) {
        a.append(QJsonArray{column, value});
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

Values valuesFromJson(const QString& text) {
    Values values;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        // A pair that is too short yields empty strings here.
        values.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return values;
}

QString imeiOf(const QString& info) {
    return ImeiOf(info);
}

} // namespace ledger
