#pragma once
// What a unit says about itself in its answer to the information query
// (AT+MINFO): its IMEI. One reader for the ledger, the station and the command
// line, so that a unit is known by the same number everywhere.

#include <QByteArray>
#include <QString>

// The 15-digit IMEI after "IMEI" (blanks, an ASCII or a full-width colon
// between them), or empty when the text names none; 14 or 16 digits are no IMEI.
QString ImeiOf(const QString& text);
// The same in the unit's answer as it came, decoded as GBK.
QString ImeiOfAnswer(const QByteArray& answer);
