#pragma once
// The main window on the desktop: what it remembers between runs (its place on
// the screen, the last port), put back before its first show and kept when it
// closes, and how it fits its contents at its first show (wide enough for the
// list's columns, high enough for the settings fields). The state itself lives
// in the program's settings file (desktop/DesktopState); this class only
// carries it to and from the window.

#include <QObject>
#include <QSize>

class DeviceCommands;
class LogPanel;
class QMainWindow;
class QTabWidget;
class QWidget;

class DesktopMemory : public QObject {
public:
    // Room left for the title bar when the window's frame is not known yet
    // (before its first show): enough for the usual window managers.
    static constexpr int TitleBarReserve = 36;

    // `defaultClient` is the size inside the frame the window opens with by
    // default; only that size is fitted to the contents.
    DesktopMemory(QMainWindow* window, QSize defaultClient, DeviceCommands& device,
                  const LogPanel& log, QTabWidget* PageControl1, QWidget* TabSheet1);

    void restore();
    void save() const;
    // At the window's first show (not a spontaneous one): fits it once.
    void firstShown();

private:
    void fitWidthToColumns();
    void fitHeightToSettings();

    QMainWindow* window_;
    QSize defaultClient_;
    DeviceCommands& device_;
    const LogPanel& log_;
    QTabWidget* PageControl1_;
    QWidget* TabSheet1_;
    bool fitted_ = false;
};
