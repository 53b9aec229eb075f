#pragma once
// Writes rows of texts as the first worksheet of an .xlsx workbook. Every
// written cell is a text cell, so "5分钟", "00" or "0001" reach the reader as
// typed; an empty text leaves its cell empty.
//
// The workbook goes to a temporary file beside the target and is renamed into
// place only when it is complete: a failed write leaves no half file behind and
// leaves an existing file of that name as it was.

#include <QList>
#include <QString>
#include <QStringList>

struct XlsxWriteResult {
    bool ok = false;
    // When not ok: a message for the user, in Chinese, naming the file and the cause.
    QString error;
};

// rows[r][c] goes to row r + 1, column c + 1 of the sheet.
XlsxWriteResult WriteXlsxSheet(const QString& fileName, const QList<QStringList>& rows);
