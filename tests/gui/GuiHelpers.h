#pragma once
// Shared bits of the window tests: a fresh set of windows per test, dialogs
// answered in advance, and a way to act on a modal dialog once it is up.

#include "ui/AppWindows.h"
#include "ui/widgets/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>
#include <functional>
#include <memory>

namespace gui {

struct Fixture {
    Fixture() {
        // The windows read the program's settings; never the user's own.
        QStandardPaths::setTestModeEnabled(true);
        dialogs::test::enable(true);
        dialogs::test::clear();
        windows = std::make_unique<AppWindows>();
    }
    ~Fixture() { dialogs::test::clear(); }
    TFormMain& main() { return *windows->FormMain; }
    std::unique_ptr<AppWindows> windows;
};

// A caption as the toolkit reads it, without its Alt-letter mark: "文件(&F)" is
// "文件", "导出(&excel)" is "导出(excel)", "&&" is "&".
inline QString withoutMnemonic(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('(') && i + 3 < text.size() && text[i + 1] == QLatin1Char('&') &&
            text[i + 2] != QLatin1Char('&') && text[i + 3] == QLatin1Char(')')) {
            while (!out.isEmpty() && out.back().isSpace()) {
                out.chop(1);
            }
            i += 3;
        } else if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size()) {
                out += text[++i];
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// A control of a window (a widget or an action), found by its objectName as the
// system names it. A name no child carries ends the test run with that name:
// the window changed under the test. The main window's list page is made when
// it is first shown: its controls are found under TFormMain::listPage(), which
// makes them first.
template <class T = QWidget> T* find(const QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no %s named \"%s\" under %s", T::staticMetaObject.className(), name,
               qPrintable(root->objectName()));
    }
    return found;
}

// A unit's own MQTT login in place of the built-in placeholders ("user",
// "psw"), so that a download starts without the question about them (which
// tst_download_window asks where it is the subject).
// The project stays unmodified, as if it had been opened with that login.
inline void ownMqttLogin(TFormMain& m) {
    m.project().setSettingText(SettingText::UserMQTT, QStringLiteral("plant7"));
    m.project().setSettingText(SettingText::PswMQTT, QStringLiteral("k1"));
    m.project().undoStack()->setClean();
}

// Runs `action` on the next modal dialog as soon as it is shown.
inline void onNextModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            // Not up yet: try again on the next turn of the event loop.
            onNextModal(action);
            return;
        }
        action(w);
    });
}

} // namespace gui
