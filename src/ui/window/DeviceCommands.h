#pragma once
// The port and the device commands of the main window: choosing, opening and
// closing the port, the button that follows it, the four buttons that talk to
// the unit directly, the download and its stop, and the window's state while a
// command runs (everything that cannot be used then is disabled, a close waits
// for the command, a lost port is reported when it happens). The download goes
// through RunUnit on the session's open port, as the command line's and the
// production station's do.

#include "device/DeviceSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class Project;
class PortComboBox;
class QAction;
class QCheckBox;
class QKeyEvent;
class QProgressBar;
class QStatusBar;
class QPushButton;
class QTextEdit;
class QWidget;
struct UnitJob;

// The controls the commands drive, made by the window.
struct DeviceControls {
    PortComboBox* ComboBoxDownCom = nullptr;
    QPushButton* ButtonOpen = nullptr;
    QPushButton* ButtonReadVer = nullptr;
    QPushButton* ButtonReadStrong = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* CheckBoxFastDownload = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // Where a key refused during a command says why.
    QStatusBar* StatusBar1 = nullptr;
    // Controls of the window's other parts that wait, too, while a command
    // runs (the port's settings, the list page, the tabs). Every action of the
    // window waits as well.
    QList<QWidget*> alsoLocked;
};

class DeviceCommands : public QObject {
public:
    // `window` is where the boxes show, whose actions wait during a command and
    // which closes once a command it was asked to wait for has ended.
    DeviceCommands(Project& project, DeviceSession& session, QWidget* window,
                   const DeviceControls& controls);

    // A button's tooltip that names the key of its command: "下载配置 (F7)".
    static QString keyTip(const QString& text, const QAction* action);
    static QString keyTip(const QString& text, Qt::Key key);
    // Raises the alert a screen reader speaks, for an outcome shown in place
    // (as a message box raises it for the outcomes shown in a box).
    static void announce(QWidget* outcome);

    // Handlers, named after their controls and events.
    void ComboBoxDownComDropDown();
    void ComboBoxDownComChange();
    void ButtonOpenClick();
    // "打开串口" or "关闭串口", as the port is.
    void showPortState();
    void Button1Click();
    void ButtonReadVerClick();
    void ButtonReadStrongClick();
    void Button2Click();
    void ButtonDownloadClick();

    // The system names of the listed ports, row by row.
    const QStringList& portNames() const { return portNames_; }
    // The port as "打开串口" would open it: the system name of a chosen row, or
    // the text typed over the list.
    QString chosenPort() const;
    // Shows a port as a typed name is shown: "打开串口" opens it, nothing opens it now.
    void showPort(const QString& port);

    bool busy() const;
    // Marks the window busy while the unit is talked to: no second command
    // starts, and a close request waits until the command has ended.
    bool beginBusy();
    void endBusy();
    // Asked when the window is to close: true when it must stay open for now
    // (a command runs; it closes once that has ended, or, for a download, once
    // the user chose to stop it and it stopped).
    bool holdClose();

private:
    // Whether a command may start now: none runs and the port is open (said
    // when it is not).
    bool readyForCommand();
    void runQuery(DeviceSession::Query which);
    bool prepareDownload(UnitJob& job);
    void runDownload(const UnitJob& job);
    void sessionBusyChanged(bool busy);
    void sessionPortLost(const QString& portName);
    bool letThroughDuringWait(QObject* receiver, QEvent* event);
    void sayWhyRefused(const QKeyEvent* key);

    Project& project_;
    DeviceSession& session_;
    QWidget* window_;
    PortComboBox* ComboBoxDownCom_;
    QPushButton* ButtonOpen_;
    QPushButton* ButtonReadVer_;
    QPushButton* ButtonReadStrong_;
    QPushButton* Button1_;
    QPushButton* ButtonDownload_;
    QPushButton* Button2_;
    QCheckBox* CheckBoxFastDownload_;
    QTextEdit* RichEdit1_;
    QProgressBar* ProgressBar1_;
    QStatusBar* StatusBar1_;
    QList<QWidget*> alsoLocked_;
    // The keys of the device steps (F5, F6, F7); in no menu, named in the
    // buttons' tooltips.
    QAction* NOpenPort_ = nullptr;
    QAction* NEnterConfig_ = nullptr;
    QAction* NDownload_ = nullptr;
    QStringList portNames_;
    QList<QObject*> disabledDuringCommand_;
    QPointer<QWidget> focusBeforeCommand_;
    bool closeRequested_ = false;
};
