#pragma once
// The text of a unit's label and of its QR code: a template with placeholders
// in braces, {key} (the identity's key), {imei}, and any field of the identity
// by its column name ({DeviceIDZTY}). A password never reaches a label.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace production {

struct LabelFields {
    QString key;
    QString imei;
    QList<QPair<QString, QString>> values; // the identity's fields, column -> value
};

// True for the columns of passwords (PswMQTT, PswZTY, with or without their block).
bool IsSecretColumn(const QString& column);

// Why the template cannot be used with an identity of these columns, in
// Chinese, or an empty text: an unknown placeholder, a password's, an empty
// template or an unclosed brace.
QString LabelTemplateProblem(const QString& qrTemplate, const QStringList& columns);

// The template with its placeholders filled in.
QString LabelText(const QString& qrTemplate, const LabelFields& fields);

} // namespace production
