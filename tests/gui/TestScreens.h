#pragma once
// A window suite run on offscreen screens of a given size and scale, in a home
// folder of its own (so Documents, the settings file and the folders the
// dialogs start in are the test's, never the user's).
//
// DTU_GUI_MAIN(TestClass, "1024x600@1") runs the suite on one screen of 1024 by
// 600 device pixels at scale 1; the environment variable DTU_TEST_SCREEN, when
// set, names another ("1366x768@1.5").

#include "ui/widgets/ChineseFont.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

namespace gui {

struct ScreenSpec {
    int width = 0;
    int height = 0;
    double scale = 1;
};

inline bool parseScreen(const QString& text, ScreenSpec* spec) {
    static const QRegularExpression re(QStringLiteral("^(\\d+)x(\\d+)@([0-9.]+)$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        return false;
    }
    spec->width = m.captured(1).toInt();
    spec->height = m.captured(2).toInt();
    spec->scale = m.captured(3).toDouble();
    return spec->width > 0 && spec->height > 0 && spec->scale > 0;
}

// Must run before the application object exists.
inline bool prepareScreen(const QString& home, const char* fallback) {
    const QString wanted = qEnvironmentVariable("DTU_TEST_SCREEN", QString::fromLatin1(fallback));
    ScreenSpec spec;
    if (!parseScreen(wanted, &spec)) {
        std::fprintf(stderr, "bad DTU_TEST_SCREEN: %s\n", qPrintable(wanted));
        return false;
    }
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QStandardPaths::setTestModeEnabled(true);
    const QString config = home + QStringLiteral("/screens.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    f.write(QStringLiteral("{ \"windowFrameMargins\": false, \"screens\": [ { \"name\": \"test\", "
                           "\"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                           "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": %3 } ] }")
                // The screen's size in the toolkit's own units: at 150 % a
                // 1366 x 768 screen is 910 x 512 of them.
                .arg(int(spec.width / spec.scale))
                .arg(int(spec.height / spec.scale))
                .arg(spec.scale)
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return true;
}

} // namespace gui

#define DTU_GUI_MAIN(TestClass, screen)                                                            \
    int main(int argc, char* argv[]) {                                                             \
        QTemporaryDir home;                                                                        \
        if (!home.isValid() || !gui::prepareScreen(home.path(), screen)) {                         \
            return 1;                                                                              \
        }                                                                                          \
        QApplication app(argc, argv);                                                              \
        setApplicationFont();                                                                      \
        TestClass suite;                                                                           \
        return QTest::qExec(&suite, argc, argv);                                                   \
    }
