#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace dialogs {
namespace {

struct TestState {
    bool on = false;
    QList<QString> fileNames;
    QList<Shown> shown;
    QList<FileDialogOptions> fileDialogs;
    std::function<void(const Shown&)> onMessage;
    QList<int> choices;
};

TestState& state() {
    static TestState s;
    return s;
}

QString withSuffix(QString path, const QString& suffix) {
    if (!path.isEmpty() && !suffix.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + suffix;
    }
    return path;
}

QString runFileDialog(QWidget* parent, const FileDialogOptions& o, bool save) {
    if (state().on) {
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

} // namespace

void message(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    const Shown shown{caption, text, icon};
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
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void error(QWidget* parent, const QString& text, const QString& caption) {
    message(parent, text, caption, Icon::Error);
}

int choose(QWidget* parent, const QString& text, const QString& caption, const QStringList& buttons,
           Icon icon) {
    if (state().on) {
        const Shown shown{caption, text, icon};
        state().shown.append(shown);
        if (state().onMessage) {
            state().onMessage(shown);
        }
        const int answer = state().choices.isEmpty() ? -1 : state().choices.takeFirst();
        return answer >= 0 && answer < buttons.size() ? answer : -1;
    }
    QMessageBox box(parent);
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("DTU Config") : caption);
    box.setText(text);
    box.setIcon(icon == Icon::Error     ? QMessageBox::Critical
                : icon == Icon::Warning ? QMessageBox::Warning
                : icon == Icon::None    ? QMessageBox::NoIcon
                                        : QMessageBox::Question);
    QList<QAbstractButton*> added;
    for (const QString& b : buttons) {
        added << box.addButton(b, QMessageBox::AcceptRole);
    }
    // Escape and the close box answer "none of them".
    QAbstractButton* none = box.addButton(QMessageBox::Cancel);
    none->hide();
    box.setEscapeButton(none);
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    }
    box.exec();
    return int(added.indexOf(box.clickedButton()));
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
void clear() {
    state().fileNames.clear();
    state().shown.clear();
    state().fileDialogs.clear();
    state().onMessage = nullptr;
    state().choices.clear();
}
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
void queueChoice(int button) {
    state().choices.append(button);
}
} // namespace test

} // namespace dialogs
