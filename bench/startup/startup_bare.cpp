// The yardstick of the start-up benchmark: a bare Qt Widgets window with one
// label, started the way the program starts (same toolkit, same platform).
// With --cjk the label shows Chinese text, so the CJK font is loaded as it is
// for the program.
#include <QApplication>
#include <QLabel>

#include <cstring>

int main(int argc, char* argv[]) {
    const bool cjk = argc > 1 && std::strcmp(argv[1], "--cjk") == 0;
    QApplication app(argc, argv);
    QLabel label(cjk ? QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置")
                     : QStringLiteral("DTU Config"));
    label.show();
    return QApplication::exec();
}
