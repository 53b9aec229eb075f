#pragma once
// Every message box and file dialog of the program goes through here, so a test
// can answer them in advance and no test ever waits on a modal box.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace dialogs {

enum class Icon { None, Information, Warning, Error };

struct Shown {
    QString caption;
    QString text;
    Icon icon;
    QString details = QString(); // the smaller text under the message, if any
};

// A plain message box with one OK button; returns when it is closed. `details`,
// when given, stands under the message in smaller type (a file's full path).
void message(QWidget* parent, const QString& text, const QString& caption = QString(),
             Icon icon = Icon::None, const QString& details = QString());
// An error box with the error icon and one OK button.
void error(QWidget* parent, const QString& text, const QString& caption);
// A question with two buttons; true when the user chose the first (yesText).
// Escape and the close box choose the second.
bool question(QWidget* parent, const QString& text, const QString& yesText, const QString& noText,
              const QString& caption = QString(), Icon icon = Icon::Warning);

// A question with buttons of its own texts. Returns the index in `buttons` of the
// one the user chose; closing the box any other way (Escape, the close box)
// answers `escapeIndex`. `defaultIndex` is the button that Enter presses.
int choose(QWidget* parent, const QString& text, const QString& caption, const QStringList& buttons,
           int defaultIndex, int escapeIndex, Icon icon = Icon::Warning);

struct FileDialogOptions {
    QString title;
    QString filter;        // Qt filter text, e.g. "Project File (*.rorizo2)"
    QString defaultSuffix; // added to a name typed without one
    QString directory;     // initial folder or file name
    bool confirmOverwrite = true;
};

// A file's full path as the user's system writes it, for a message.
QString fullPath(const QString& fileName);

// Returns the chosen path, or an empty text when the user cancelled.
QString getSaveFileName(QWidget* parent, const FileDialogOptions& options);
QString getOpenFileName(QWidget* parent, const FileDialogOptions& options);

// Test hooks. While test mode is on, boxes are recorded instead of shown, and
// file dialogs take their answers from the queue (an empty text is a cancel; an
// empty queue cancels too). A callback, if set, runs when a box would be shown.
namespace test {
void enable(bool on);
bool enabled();
void queueFileName(const QString& path);
void clear();
const QList<Shown>& shownMessages();
QString lastMessage();
QList<FileDialogOptions> fileDialogsShown();
void setOnMessage(std::function<void(const Shown&)> callback);
// File dialogs are the real ones (a test drives them), while message boxes are
// still recorded; clear() turns this off again.
void useRealFileDialogs(bool on);
void queueChoice(int index);
// The buttons of the last question asked, and the index of its default button.
QStringList lastChoiceButtons();
int lastChoiceDefault();
// The answer to the next question (recorded among the shown messages); with an
// empty queue a question is answered no.
void queueAnswer(bool yes);
} // namespace test

} // namespace dialogs
