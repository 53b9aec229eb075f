#pragma once
// The communication log panel beside the tabs: a dock, hidden at start and
// built when first shown, that lists every byte to and from the unit. Opening
// it from its button widens the window by the panel, closing it gives that
// width back; where the screen has no room for it beside the form, it opens
// below the form instead.

#include <QObject>

class CommLog;
struct CommLogEntry;
class QCheckBox;
class QDockWidget;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;

class LogPanel : public QObject {
public:
    // `ButtonLog` is the window's button that shows and hides the panel.
    LogPanel(QMainWindow* window, CommLog& log, QPushButton* ButtonLog);

    // How much wider the window is for the panel (0 when it did not grow).
    int grownBy() const;

    // Handlers, named after their controls.
    void ButtonLogClick();
    void ButtonLogClearClick();
    void ButtonLogSaveClick();

private:
    void buildBody();
    void placeBesideOrBelow();
    void showEntry(const CommLogEntry& entry);
    void render();

    QMainWindow* window_;
    CommLog& log_;
    QPushButton* ButtonLog_;
    QDockWidget* DockLog_ = nullptr;
    QPlainTextEdit* MemoLog_ = nullptr;
    QCheckBox* CheckBoxLogHex_ = nullptr;
    QPushButton* ButtonLogClear_ = nullptr;
    QPushButton* ButtonLogSave_ = nullptr;
    // The width the panel asks for where there is room (set when it is built),
    // and how much the window grew when it opened.
    int logWidth_ = 0;
    int grownBy_ = 0;
};
