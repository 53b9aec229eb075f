#pragma once
// A unit's label: the QR code of the template's text (libqrencode), the
// identity's key and the unit's IMEI, at the label's size in millimetres,
// printed through Qt Print Support to the chosen printer or written as a PDF
// per unit.

#include "production/LabelText.h"
#include "production/StationSetup.h"

#include <QDateTime>
#include <QImage>
#include <QString>

// The QR code of `text` (UTF-8, error correction M), one pixel a module, with
// the quiet zone of four modules; a null image when the text is too long.
QImage QrCodeImage(const QString& text);

// The PDF's file name for a unit: the key (or the IMEI) with every character
// that could reach outside the folder or upset a file system replaced, the
// slot and the time.
QString LabelFileName(const production::LabelFields& fields, int slot, const QDateTime& time);

// Prints the label, or writes it into the PDF folder when no printer is
// named; the reason in Chinese on failure, else an empty text. `path`, when
// given, receives the PDF's path.
QString PrintLabel(const production::LabelSetup& setup, const QString& station, int slot,
                   const production::LabelFields& fields, QString* path = nullptr);
