#include "files/FileErrors.h"
#include "ui/AppWindows.h"
#include "ui/widgets/ChineseFont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("DTU Config：4G 云网关（DTU）与云PLC 的配置工具。编辑变量表和通讯参数，"
                       "保存为 *.rorizo2 项目文件，经串口下载到设备，导出云平台变量表。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PROJECT"),
                                 QStringLiteral("启动时打开的项目文件（*.rorizo2），可省略。"),
                                 QStringLiteral("[PROJECT]"));
}

// --help and --version are answered without a window, so they work where no
// display is (a terminal over ssh, the build that writes the manual page).
bool asksForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            return false;
        }
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(a, option) == 0) {
                return true;
            }
        }
    }
    return false;
}

void name(QCoreApplication& app, const char* applicationName) {
    app.setApplicationName(QString::fromUtf8(applicationName));
    app.setApplicationVersion(QStringLiteral(DTU_VERSION));
}

} // namespace

int main(int argc, char* argv[]) {
    fileerrors::ignoreFileSizeSignal();
    if (asksForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        name(app, "dtuconfig");
        QCommandLineParser parser;
        describe(parser);
        parser.process(app); // prints and leaves
        return 0;
    }

    QApplication app(argc, argv);
    name(app, "DTU Config");
    setApplicationFont();
    // Wayland and the task bars match the window to its desktop entry by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.dtuconfig.DTUConfig"));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "dtuconfig: 只能打开一个项目文件。\n用法：dtuconfig [PROJECT]\n");
        return 2;
    }

    // The program speaks Chinese throughout; the toolkit's own dialogs (file
    // dialogs, message box buttons) should too.
    QTranslator toolkit;
    if (toolkit.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&toolkit);
    }
    AppWindows windows; // the main window first, then the two variable dialogs
    TFormMain* main = windows.FormMain;
    main->restoreDesktopState();
    main->show();
    // The icon is decoded once the window is on its way: the window manager
    // takes it up when it arrives, and the start does not wait for six images.
    QTimer::singleShot(0, main, [main] {
        QIcon icon;
        for (const char* size : {"16", "24", "32", "48", "64", "128"}) {
            icon.addPixmap(
                QPixmap(QStringLiteral(":/icons/%1.png").arg(QLatin1String(size)), "PNG"));
        }
        QApplication::setWindowIcon(icon);
    });
    if (!files.isEmpty()) {
        // Opened as "打开" opens it, once the window is up, so that a file that
        // cannot be read is reported over the window, which then starts with
        // the empty project.
        const QString file = files.constFirst();
        QTimer::singleShot(0, main, [main, file] { main->openProjectPath(file); });
    }
    return QApplication::exec();
}
