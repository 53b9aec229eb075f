#pragma once
// The supervisor's PIN of a station: kept only as a salted, slow hash
// (PBKDF2-HMAC-SHA256), never in the clear; a gate that asks it and makes
// the fifth wrong one in a row wait a minute.

#include <QDateTime>
#include <QString>

namespace production {

inline constexpr int PinTries = 5;
inline constexpr int PinWaitSeconds = 60;

// "pbkdf2-sha256$ITERATIONS$SALT$KEY" (salt and key in base64).
QString HashPin(const QString& pin);
// Whether `pin` is the one `stored` was made from (compared in constant time).
bool PinMatches(const QString& pin, const QString& stored);

class PinGate {
public:
    explicit PinGate(QString stored = QString()) : stored_(std::move(stored)) {}
    // Whether a PIN is asked at all (one is set).
    bool needed() const { return !stored_.isEmpty(); }
    // True for the right PIN; false with why ("PIN 不对，还可以再试 3 次。",
    // "PIN 连续输错 5 次，请 60 秒后再试。").
    bool check(const QString& pin, QString* why,
               const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    QString stored_;
    int wrong_ = 0;
    QDateTime waitUntil_;
};

// The one gate of the PIN `stored` in this process (the station's window and
// the setup share its count of wrong PINs).
PinGate& GateFor(const QString& stored);

} // namespace production
