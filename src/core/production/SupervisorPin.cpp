/*
 * Turns a PIN into a self-describing text of scheme, iteration count, salt and derived key, and
 * later tests an entered PIN by repeating the derivation with the values read back from that text.
 * PinGate wraps the test with a count of wrong tries and a waiting time. GateFor keeps one such
 * gate per stored text for the life of the process, so its callers share the count.
 */
#include "production/SupervisorPin.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <map>

namespace production {

namespace {

constexpr int Iterations = 120000;
// Texts stored with another key length stop matching, since PinMatches compares sizes first;
// Iterations may change, because each text carries its own count.
constexpr int KeyBytes = 32;
const QLatin1String Scheme("pbkdf2-sha256");

QByteArray derive(const QString& pin, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt,
                                              iterations, KeyBytes);
}

} // namespace

QString HashPin(const QString& pin) {
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          salt.size() / int(sizeof(quint32)));
    return QStringList{Scheme, QString::number(Iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derive(pin, salt, Iterations).toBase64())}
        .join(QLatin1Char('$'));
}

bool PinMatches(const QString& pin, const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const int iterations = parts.value(1).toInt(&ok);
    if (parts.size() != 4 || parts.at(0) != Scheme || !ok || iterations < 1) {
        return false;
    }
    const QByteArray want = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray got = derive(pin, QByteArray::fromBase64(parts.at(2).toLatin1()), iterations);
    if (want.size() != got.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < got.size(); ++i) {
        diff |= static_cast<unsigned char>(got.at(i) ^ want.at(i));
    }
    return diff == 0;
}

bool PinGate::check(const QString& pin, QString* why, const QDateTime& now) {
    // The right PIN is refused too while the wait lasts, and no key is derived.
    if (waitUntil_.isValid() && now < waitUntil_) {
        *why = QStringLiteral("PIN 连续输错 %1 次，请 %2 秒后再试。")
                   .arg(PinTries)
                   .arg(qMax<qint64>(1, now.secsTo(waitUntil_)));
        return false;
    }
    if (PinMatches(pin, stored_)) {
        wrong_ = 0;
        waitUntil_ = QDateTime();
        return true;
    }
    if (++wrong_ >= PinTries) {
        // Counting starts over: once the wait ends there are five tries again.
        wrong_ = 0;
        waitUntil_ = now.addSecs(PinWaitSeconds);
        *why = QStringLiteral("PIN 连续输错 %1 次，请 %2 秒后再试。")
                   .arg(PinTries)
                   .arg(PinWaitSeconds);
        return false;
    }
    *why = QStringLiteral("PIN 不对，还可以再试 %1 次。").arg(PinTries - wrong_);
    return false;
}

PinGate& GateFor(const QString& stored) {
    static std::map<QString, PinGate> gates;
    // A map's references stay valid as other gates are added.
    return gates.try_emplace(stored, stored).first->second;
}

} // namespace production
