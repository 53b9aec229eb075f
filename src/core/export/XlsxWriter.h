#pragma once
// Writes rows of texts as the first worksheet of an .xlsx workbook. Every
// written cell is a text cell, so "5分钟", "00" or "0001" reach the reader as
// typed; an empty text leaves its cell empty.
//
// The workbook goes to a temporary file beside the target (the writer library's
// own scratch files too), is read back and checked entry by entry, and is renamed
// into place only when it is complete: a failed write leaves no half file behind
// and leaves an existing file of that name as it was. A target that is a
// symbolic link is written through: the file it points to is replaced. Other
// files that must replace their target whole (a report that holds secrets) are
// written the same way.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct XlsxWriteResult {
    bool ok = false;
    // When not ok: a message for the user, in Chinese, naming the file and the cause.
    QString error;
};

// rows[r][c] goes to row r + 1, column c + 1 of the sheet. With ownerOnly
// (a sheet that holds secrets) the staged file is created the owner's alone
// (0600) and stays so through the rename, whatever the file it replaces
// allowed: no one else can open it at any moment.
XlsxWriteResult WriteXlsxSheet(const QString& fileName, const QList<QStringList>& rows,
                               bool ownerOnly = false);

// Any other file written the same way: the bytes staged beside the target,
// on the disk before the rename, put in place whole; ownerOnly as above.
// Empty on success, else the cause in Chinese (the old file unchanged).
QString WriteFileWhole(const QString& fileName, const QByteArray& bytes, bool ownerOnly);

// Why the writer library failed (its lxw_error code), in Chinese.
QString XlsxWriteCause(int code);

// A text of the form "_xHHHH_" is an escape to every reader of the format; its
// leading underscore is written as "_x005F_" so that the cell reads as typed.
QString EscapeXlsxText(const QString& text);

// The writer library reports its failures as English lines on standard error
// as well as in its result codes. The codes become our message; the lines must
// not reach the user of the command line, so standard error is pointed
// elsewhere while one of these lives (around every call into the library).
class XlsxQuietStderr {
public:
    XlsxQuietStderr();
    ~XlsxQuietStderr();
    XlsxQuietStderr(const XlsxQuietStderr&) = delete;
    XlsxQuietStderr& operator=(const XlsxQuietStderr&) = delete;

private:
    int saved_ = -1;
};

namespace xlsx_testing {
// Runs on the staged workbook after the library has closed it and before it is
// checked; lets a test damage it the way a failing disk would.
using StagedHook = void (*)(const QString& stagedPath);
void setStagedHook(StagedHook hook);
// Run on every staged file (the workbook's and WriteFileWhole's) right after
// it was created, and right before it is renamed into place: a test reads its
// permissions at both ends.
void setCreatedHook(StagedHook hook);
void setPlacingHook(StagedHook hook);
} // namespace xlsx_testing
