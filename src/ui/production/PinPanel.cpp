/*
 * Holds an action back until the supervisor's PIN is accepted. ask() stores the gate and the
 * action and shows the band; Enter or 确定 leads to tryPin(), which runs the action once the gate
 * takes the PIN, while cancel() drops it. askSupervisor() puts the same panel into a modal dialog
 * and waits there for the answer.
 */
#include "ui/production/PinPanel.h"

#include "production/SupervisorPin.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace production;

PinPanel::PinPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PanelPin"));
    setFrameShape(QFrame::StyledPanel);
    auto* h = new QHBoxLayout(this);
    LabelWhat_ = new QLabel;
    LabelWhat_->setObjectName(QStringLiteral("LabelPinWhat"));
    EditPin_ = new QLineEdit;
    EditPin_->setObjectName(QStringLiteral("EditPin"));
    EditPin_->setAccessibleName(QStringLiteral("主管 PIN"));
    EditPin_->setEchoMode(QLineEdit::Password);
    EditPin_->setMaximumWidth(160);
    LabelWhat_->setBuddy(EditPin_);
    auto* ok = new QPushButton(QStringLiteral("确定"));
    ok->setObjectName(QStringLiteral("ButtonPinOk"));
    auto* no = new QPushButton(QStringLiteral("取消"));
    no->setObjectName(QStringLiteral("ButtonPinCancel"));
    LabelWhy_ = new QLabel;
    LabelWhy_->setObjectName(QStringLiteral("LabelPinWhy"));
    LabelWhy_->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    h->addWidget(LabelWhat_);
    h->addWidget(EditPin_);
    h->addWidget(ok);
    h->addWidget(no);
    h->addWidget(LabelWhy_, 1);
    connect(EditPin_, &QLineEdit::returnPressed, this, &PinPanel::tryPin);
    connect(ok, &QPushButton::clicked, this, &PinPanel::tryPin);
    connect(no, &QPushButton::clicked, this, &PinPanel::cancel);
    hide();
}

void PinPanel::ask(PinGate* gate, const QString& what, std::function<void()> act) {
    if (!gate || !gate->needed()) {
        act();
        return;
    }
    // One request is held at a time: a second ask() replaces the action still waiting.
    gate_ = gate;
    act_ = std::move(act);
    LabelWhat_->setText(what + QStringLiteral("，请输入主管 PIN："));
    EditPin_->clear();
    LabelWhy_->clear();
    show();
    EditPin_->setFocus();
}

void PinPanel::cancel() {
    act_ = nullptr;
    EditPin_->clear();
    hide();
    emit closed(false);
}

void PinPanel::tryPin() {
    if (!gate_ || !act_) {
        return;
    }
    QString why;
    if (!gate_->check(EditPin_->text(), &why)) {
        EditPin_->clear();
        LabelWhy_->setText(why);
        return;
    }
    // Moved to a local first, so act_ is already empty when the action runs, and the action may
    // itself call ask() without overwriting the function being executed.
    auto act = std::move(act_);
    act_ = nullptr;
    EditPin_->clear();
    hide();
    emit closed(true);
    act();
}

bool askSupervisor(QWidget* parent, const QString& pinHash, const QString& what) {
    PinGate& gate = GateFor(pinHash);
    if (!gate.needed()) {
        return true;
    }
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("主管 PIN"));
    auto* v = new QVBoxLayout(&d);
    auto* panel = new PinPanel;
    v->addWidget(panel);
    bool done = false;
    panel->ask(&gate, what, [&done] { done = true; });
    // tryPin() emits closed before it runs the action, yet `done` is set in time: accept() only
    // ends the dialog's loop, and exec() returns after tryPin() has finished.
    QObject::connect(panel, &PinPanel::closed, &d, [&d](bool ok) { ok ? d.accept() : d.reject(); });
    d.exec();
    return done;
}
