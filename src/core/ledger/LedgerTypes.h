#pragma once
// The plain data of the identity ledger: identities, their states, a claim and
// its outcome, a row of the report.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace ledger {

enum class State { Free, Claimed, Done, Failed, Interrupted };

// "free", "claimed", "done", "failed", "interrupted".
QString stateKey(State state);
State stateOf(const QString& key);

using Values = QList<QPair<QString, QString>>; // column -> value, in the list's order

struct Identity {
    qint64 seq = 0; // import order
    QString key;    // the first column's value
    Values values;
};

// One identity as the report shows it.
struct Record {
    Identity identity;
    State state = State::Free;
    QString station;
    QString port;
    QString info;     // the unit's answer to the information query
    QString imei;     // the unit's IMEI from that answer, when it had one
    QString claimed;  // ISO 8601 with zone, or empty
    QString finished; // ISO 8601 with zone, or empty
    QString message;
    QString host; // the claiming process's host and id
    qint64 pid = 0;
    int again = 0; // downloads again to the unit that holds it
};

struct Counts {
    int free = 0;
    int claimed = 0;
    int done = 0;
    int failed = 0;
    int interrupted = 0;
    int again = 0; // downloads to a unit that already held its identity
};

// A claimed identity; the token proves that a later outcome is this claim's.
struct Claim {
    Identity identity;
    QString token;
    qint64 lockKey = 0; // what the claimer holds while it downloads
    // The unit already held this identity (known by its IMEI): it gets it
    // again, and the identity stays done whatever this download's outcome.
    bool again = false;
    QString imei;
    QString station;
    QString port;
};

struct Outcome {
    bool ok = false;
    QString message;
    QString failedCommand;
    QString lastReply;
};

// The ledger's time: the computer's clock, or a test's.
using Clock = std::function<QDateTime()>;

// The values as the ledger stores them: a JSON array of [column, value] pairs.
QString valuesJson(const Values& values);
Values valuesFromJson(const QString& text);

// The unit's IMEI in its recorded answer to the information query (the
// core's one reader, ImeiOf); empty when the answer has none.
QString imeiOf(const QString& info);

} // namespace ledger
