#include "ui/AppWindows.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DTU Config"));
    AppWindows windows; // the main window first, then the two variable dialogs
    windows.FormMain->show();
    return QApplication::exec();
}
