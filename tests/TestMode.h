#pragma once
// Included by every test suite: the suite runs with private standard locations
// (QStandardPaths test mode), so no test reads or writes the user's own settings
// file, and no result depends on what the machine's user has configured. Set as
// the application object comes up, before any test function runs.

#include <QCoreApplication>
#include <QStandardPaths>

static void enableTestMode() {
    QStandardPaths::setTestModeEnabled(true);
}

Q_COREAPP_STARTUP_FUNCTION(enableTestMode)
