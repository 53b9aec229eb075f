#pragma once
// Shared bits of the window tests: a fresh set of windows per test, dialogs
// answered in advance, and a way to act on a modal dialog once it is up.

#include "ui/AppWindows.h"
#include "ui/widgets/Dialogs.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>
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
