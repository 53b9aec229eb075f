/*
 * Finds a 15-digit number after "IMEI" by regular expression; without a match captured(1), and so
 * the result, is empty.
 */
#include "device/UnitInfo.h"

#include "text/GbkText.h"

#include <QRegularExpression>

QString ImeiOf(const QString& text) {
    static const QRegularExpression imei(
        QStringLiteral("IMEI[\\s:\\x{FF1A}]*([0-9]{15})(?![0-9])"));
    return imei.match(text).captured(1);
}

QString ImeiOfAnswer(const QByteArray& answer) {
    return ImeiOf(gbk::decode(answer));
}
