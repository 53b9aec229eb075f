#include "files/FileErrors.h"
#include "ui/AppWindows.h"
#include "ui/production/ProductionLaunch.h"
#include "ui/widgets/ChineseFont.h"
#include "ui/widgets/Dialogs.h"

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
    // Our own help and version options: the toolkit's help option would also
    // list its --help-all, which shows nothing of this program.
    parser.addOption(
        QCommandLineOption({QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("显示本说明。")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("显示版本。")));
    parser.addOptions({
        {QStringLiteral("production"),
         QStringLiteral("打开生产工位，工程固定为 PROJECT（只下载，不能修改）。"),
         QStringLiteral("PROJECT")},
        {QStringLiteral("production-setup"),
         QStringLiteral("先打开生产工位设置，再进入生产工位。")},
        {QStringLiteral("ledger"),
         QStringLiteral("生产工位使用的身份台账（文件或 postgresql://…）。"),
         QStringLiteral("LEDGER")},
        {QStringLiteral("station"), QStringLiteral("生产工位的工位名，默认为上次使用的工位。"),
         QStringLiteral("NAME")},
        {QStringLiteral("port"), QStringLiteral("生产工位的端口，可给多次：依次为工位 1、2……"),
         QStringLiteral("PORT")},
    });
    parser.addPositionalArgument(QStringLiteral("PROJECT"),
                                 QStringLiteral("启动时打开的项目文件（*.rorizo2），可省略。"),
                                 QStringLiteral("[PROJECT]"));
}

enum class TextAsked { None, Help, Version };

// --help and --version are answered without a window, so they work where no
// display is (a terminal over ssh, the build that writes the manual page).
// --help-all, which older versions listed, still shows the help.
TextAsked asksForText(int argc, char* argv[]) {
    TextAsked asked = TextAsked::None;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            break;
        }
        for (const char* option : {"-h", "--help", "-?", "--help-all"}) {
            if (std::strcmp(a, option) == 0) {
                return TextAsked::Help;
            }
        }
        for (const char* option : {"-v", "--version"}) {
            if (std::strcmp(a, option) == 0) {
                asked = TextAsked::Version;
            }
        }
    }
    return asked;
}

// The help laid out by the toolkit (help2man reads its headings), but under
// the program's name: the toolkit names it by the path it was started from,
// which in a build folder is that folder.
QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(usage) && options > 0 && options < end) {
        text.replace(usage.size(), options - usage.size(), QStringLiteral("dtuconfig"));
    }
    return text;
}

void name(QCoreApplication& app, const char* applicationName) {
    app.setApplicationName(QString::fromUtf8(applicationName));
    app.setApplicationVersion(QStringLiteral(DTU_VERSION));
}

} // namespace

int main(int argc, char* argv[]) {
    fileerrors::ignoreFileSizeSignal();
    if (const TextAsked asked = asksForText(argc, argv); asked != TextAsked::None) {
        QCoreApplication app(argc, argv);
        name(app, "dtuconfig");
        QCommandLineParser parser;
        describe(parser);
        const QByteArray text = asked == TextAsked::Help
                                    ? helpText(parser).toUtf8()
                                    : QByteArrayLiteral("dtuconfig " DTU_VERSION "\n");
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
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
    const bool production = parser.isSet(QStringLiteral("production"));
    const bool productionSetup = parser.isSet(QStringLiteral("production-setup"));
    for (const char* option : {"ledger", "station", "port"}) {
        if (!production && parser.isSet(QLatin1String(option))) {
            std::fprintf(stderr, "dtuconfig: --%s 只用于生产工位，请同时给出 --production。\n",
                         option);
            return 2;
        }
    }
    if (files.size() > 1 || ((production || productionSetup) && !files.isEmpty())) {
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
    if (production) {
        // Straight to the station, ready to start: the setup remembered for
        // the station, with what the command line names in place of its own.
        production::StationSetup setup = production::LoadSetup(
            parser.isSet(QStringLiteral("station")) ? parser.value(QStringLiteral("station"))
                                                    : production::LastStation());
        setup.project = parser.value(QStringLiteral("production"));
        if (parser.isSet(QStringLiteral("ledger"))) {
            setup.ledger = parser.value(QStringLiteral("ledger"));
        }
        if (parser.isSet(QStringLiteral("port"))) {
            setup.ports = parser.values(QStringLiteral("port"));
        }
        production::AbsolutePaths(setup);
        QString why;
        if (productionui::openStation(setup, &why)) {
            production::SaveSetup(setup);
            return QApplication::exec();
        }
        // Refused (no port given or remembered, a project that cannot be
        // read): said, and the setup comes up with what was given.
        std::fprintf(stderr, "dtuconfig: %s\n", qPrintable(why));
        dialogs::error(nullptr, why, QStringLiteral("生产工位"));
        return productionui::setUpAndOpen(nullptr, setup) ? QApplication::exec() : 2;
    }
    if (productionSetup) {
        const production::StationSetup setup = production::LoadSetup(production::LastStation());
        return productionui::setUpAndOpen(nullptr, setup) ? QApplication::exec() : 0;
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
