#include "ui/AppWindows.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DTU Config"));
    // The program speaks Chinese throughout; the toolkit's own dialogs (file
    // dialogs, message box buttons) should too.
    QTranslator toolkit;
    if (toolkit.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&toolkit);
    }
    AppWindows windows; // the main window first, then the two variable dialogs
    windows.FormMain->show();
    return QApplication::exec();
}
