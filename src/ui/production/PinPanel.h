#pragma once
// Where the supervisor types the station's PIN: a band in the station's own
// window (no box in the operator's way), or the body of a small dialog before
// the setup opens. The action asked for runs once the PIN is taken.

#include <QFrame>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace production {
class PinGate;
}

class PinPanel : public QFrame {
    Q_OBJECT
public:
    explicit PinPanel(QWidget* parent = nullptr);

    // Asks for the PIN `gate` takes, saying `what` it is for; `act` runs once
    // it is right. Without a PIN set, `act` runs at once.
    void ask(production::PinGate* gate, const QString& what, std::function<void()> act);
    void cancel();

signals:
    void closed(bool done);

private:
    void tryPin();

    QLabel* LabelWhat_ = nullptr;
    QLineEdit* EditPin_ = nullptr;
    QLabel* LabelWhy_ = nullptr;
    production::PinGate* gate_ = nullptr;
    std::function<void()> act_;
};

// Asks for the PIN in a dialog of its own (before the setup opens): true
// once it is right, or when none is set.
bool askSupervisor(QWidget* parent, const QString& pinHash, const QString& what);
