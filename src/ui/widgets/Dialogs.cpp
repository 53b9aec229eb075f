/*
 * Shows modal message boxes, questions and file dialogs, or, while test mode is on, records what
 * would have been shown and answers from queues. Each of the three routes (message, choose and
 * runFileDialog) looks at the one shared TestState before it makes a widget, and the other calls
 * that show something end in one of them. Queued file names and choices are used up in the order
 * they were added, so a test queues its answers before the code under test asks.
 */
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace dialogs {
namespace {

// What the test hooks set and what the dialogs record. fileNames and choices are queues emptied
// from the front; shown and fileDialogs grow until clear(); lastButtons and lastDefault hold the
// latest question only.
struct TestState {
    bool on = false;
    QList<QString> fileNames;
    QList<Shown> shown;
    QList<FileDialogOptions> fileDialogs;
    std::function<void(const Shown&)> onMessage;
    bool realFileDialogs = false;
    QList<int> choices;
    QStringList lastButtons;
    int lastDefault = -1;
};

// One instance for the whole process, made at the first call. It has no lock, so the dialogs and
// the hooks belong on one thread.
TestState& state() {
    static TestState s;
    return s;
}

// Gives a queued save name the suffix that the real dialog adds through setDefaultSuffix. With the
// suffix "txt", "site" becomes "site.txt", while "site.v2" stays because it already has one. An
// empty path stays empty, so a cancel is not turned into a file name.
QString withSuffix(QString path, const QString& suffix) {
    if (!path.isEmpty() && !suffix.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + suffix;
    }
    return path;
}

QString runFileDialog(QWidget* parent, const FileDialogOptions& o, bool save) {
    // With realFileDialogs set, test mode falls through to the real dialog, and then neither the
    // record nor the name queue is touched.
    if (state().on && !state().realFileDialogs) {
        state().fileDialogs.append(o);
        if (state().fileNames.isEmpty()) {
            return {};
        }
        const QString name = state().fileNames.takeFirst();
        return save ? withSuffix(name, o.defaultSuffix) : name;
    }
    QFileDialog dlg(parent, o.title, o.directory, o.filter);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The option is a negative one: it is off, and the dialog asks before overwriting, only when
    // saving with confirmOverwrite set.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(save && o.confirmOverwrite));
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setSizeGripEnabled(true);
    if (!o.defaultSuffix.isEmpty()) {
        dlg.setDefaultSuffix(o.defaultSuffix);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
        return {};
    }
    return QDir::toNativeSeparators(dlg.selectedFiles().constFirst());
}

// Room for the title bar's icon and buttons beside the caption.
constexpr int TitleBarRoom = 160;

// A box only as wide as a short message gets its caption cut by the window
// manager ("D… g"). A row as wide as the caption and the title bar's buttons
// keeps the caption whole; it is added last, after the texts set the layout up.
void roomForCaption(QMessageBox& box) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    // A quarter is added to the measured width because the title bar's own font is not known here,
    // only guessed as the box's font in bold. A caption 200 pixels wide asks for 200 * 5 / 4 + 160
    // = 410.
    const int wanted =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) * 5 / 4 + TitleBarRoom;
    // If the box's layout is not a grid, the box simply keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer goes into the first unused row and spans all columns, so it widens the box
        // without pushing one column out; its height is zero. The layout takes ownership of it.
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
    }
}

} // namespace

QMessageBox::Icon boxIcon(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

void message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
             const QString& details) {
    const Shown shown{caption, text, icon, details};
    // Recorded before the callback runs, so the callback already finds this box in
    // shownMessages().
    if (state().on) {
        state().shown.append(shown);
        if (state().onMessage) {
            state().onMessage(shown);
        }
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("DTU Config") : caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if (!details.isEmpty()) {
        box.setInformativeText(details);
    }
    box.setStandardButtons(QMessageBox::Ok);
    roomForCaption(box);
    box.exec();
}

int choose(QWidget* parent, const QString& text, const QString& caption, const QStringList& buttons,
           int defaultIndex, int escapeIndex, Icon icon) {
    const Shown shown{caption, text, icon, QString()};
    if (state().on) {
        state().shown.append(shown);
        state().lastButtons = buttons;
        state().lastDefault = defaultIndex;
        // The callback runs before the answer is taken, so it can look at the recorded buttons and
        // still queue the choice for this very question.
        if (state().onMessage) {
            state().onMessage(shown);
        }
        // A queued index is returned as it stands; an empty queue answers like Escape.
        return state().choices.isEmpty() ? escapeIndex : state().choices.takeFirst();
    }
    QMessageBox box(parent);
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("DTU Config") : caption);
    box.setText(text);
    box.setIcon(boxIcon(icon));
    // The roles let the platform put the buttons in its own order.
    QList<QPushButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        // The escape index is tested first, so it wins when both indexes are the same. question()
        // passes 1 for both: its second button gets RejectRole and its first DestructiveRole.
        const QMessageBox::ButtonRole role = i == escapeIndex    ? QMessageBox::RejectRole
                                             : i == defaultIndex ? QMessageBox::AcceptRole
                                                                 : QMessageBox::DestructiveRole;
        made.append(box.addButton(buttons[i], role));
    }
    if (defaultIndex >= 0 && defaultIndex < made.size()) {
        box.setDefaultButton(made[defaultIndex]);
    }
    if (escapeIndex >= 0 && escapeIndex < made.size()) {
        box.setEscapeButton(made[escapeIndex]);
    }
    roomForCaption(box);
    box.exec();
    // The position in made is the index in buttons, whatever order the platform shows them in. A
    // clicked button that is not in the list gives -1, which becomes escapeIndex.
    const auto chosen = made.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen >= 0 ? static_cast<int>(chosen) : escapeIndex;
}

void error(QWidget* parent, const QString& text, const QString& caption) {
    message(parent, text, caption, Icon::Error);
}

bool question(QWidget* parent, const QString& text, const QString& yesText, const QString& noText,
              const QString& caption, Icon icon) {
    // The second button is both the default and what Escape and the close box
    // choose, so nothing happens by a slip of the Enter key.
    return choose(parent, text, caption, {yesText, noText}, 1, 1, icon) == 0;
}

QString fullPath(const QString& fileName) {
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString getSaveFileName(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, true);
}

QString getOpenFileName(QWidget* parent, const FileDialogOptions& options) {
    return runFileDialog(parent, options, false);
}

namespace test {
void enable(bool on) {
    state().on = on;
}
bool enabled() {
    return state().on;
}
void queueFileName(const QString& path) {
    state().fileNames.append(path);
}
// Resets the queues, the records, the callback and the real-dialog switch, but leaves test mode
// itself as it is.
void clear() {
    state().fileNames.clear();
    state().shown.clear();
    state().fileDialogs.clear();
    state().onMessage = nullptr;
    state().choices.clear();
    state().lastButtons.clear();
    state().lastDefault = -1;
    state().realFileDialogs = false;
}
void useRealFileDialogs(bool on) {
    state().realFileDialogs = on;
}
// A reference to the live list: later boxes add to it and clear() empties it, so a test that
// compares before and after needs a copy.
const QList<Shown>& shownMessages() {
    return state().shown;
}
QString lastMessage() {
    return state().shown.isEmpty() ? QString() : state().shown.last().text;
}
QList<FileDialogOptions> fileDialogsShown() {
    return state().fileDialogs;
}
void setOnMessage(std::function<void(const Shown&)> callback) {
    state().onMessage = std::move(callback);
}
// Shares the queue with queueChoice: 0 is the index of question()'s yesText and 1 that of its
// noText.
void queueAnswer(bool yes) {
    state().choices.append(yes ? 0 : 1);
}
void queueChoice(int index) {
    state().choices.append(index);
}
QStringList lastChoiceButtons() {
    return state().lastButtons;
}
int lastChoiceDefault() {
    return state().lastDefault;
}
} // namespace test

} // namespace dialogs
