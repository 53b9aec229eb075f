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
};

// A plain message box with one OK button; returns when it is closed.
void message(QWidget* parent, const QString& text, const QString& caption = QString(),
             Icon icon = Icon::None);
// An error box with the error icon and one OK button.
void error(QWidget* parent, const QString& text, const QString& caption);

struct FileDialogOptions {
    QString title;
    QString filter;        // Qt filter text, e.g. "Project File (*.rorizo2)"
    QString defaultSuffix; // added to a name typed without one
    QString directory;     // initial folder or file name
    bool confirmOverwrite = true;
};

// A question with buttons of the given captions, the first being the default;
// Icon::Information shows the question mark.
// Returns the index of the button pressed, or -1 when the box was closed
// without one (Escape, the close box).
int choose(QWidget* parent, const QString& text, const QString& caption, const QStringList& buttons,
           Icon icon = Icon::Information);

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
// The answer to the next question (a button index; -1 closes it); an empty
// queue closes it. Questions are recorded with the other boxes.
void queueChoice(int button);
} // namespace test

} // namespace dialogs
