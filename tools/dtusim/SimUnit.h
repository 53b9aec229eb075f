#pragma once
// The unit's side of the serial protocol, without the line: bytes in, answers
// out, and the configuration the unit holds. The line, the timing and the faults
// that need a clock live in main.cpp.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct SimOptions {
    bool silent = false;        // never answer
    int errorAt = 0;            // answer "ERROR" to this command (1 = the first); 0 never
    bool startInConfig = false; // start in configuration mode
    int silentAfter = -1;       // answer this many commands, then nothing more; -1 never
    int dropAt = 0; // no answer to this command (1 = the first) and its resends; 0 never
    QByteArray imei = QByteArrayLiteral("866123045678901"); // shown in the AT+MINFO answer
};

class SimUnit {
public:
    explicit SimUnit(SimOptions options);

    // Takes received bytes; complete commands are queued for takeCommand.
    void receive(const QByteArray& bytes);
    // The next complete command (ended by a line feed), with its terminator.
    std::optional<QByteArray> takeCommand();
    // What is left over without a line feed (given up on after a pause).
    QByteArray takeUnterminated();
    bool hasUnterminated() const { return !pending_.isEmpty(); }

    // Handles one command; returns the answer (empty: the unit says nothing).
    QByteArray handle(const QByteArray& command);

    int commandCount() const { return commands_; }
    bool configMode() const { return configMode_; }
    QJsonObject record() const;

private:
    bool apply(const QByteArray& name, const QList<QByteArray>& fields);
    QByteArray answerAt(const QByteArray& text);

    SimOptions options_;
    QByteArray received_;
    QByteArray pending_;
    QList<QByteArray> ready_;
    int commands_ = 0;
    bool configMode_ = false;
    QByteArray refused_; // the command refused by --error-at, while it is being resent
    QByteArray dropped_; // the command ignored by --drop-at, while it is being resent
    QJsonArray log_;

    // The configuration held, as the commands set it.
    QJsonObject cloud_;
    QString id_;
    bool hasId_ = false;
    QJsonObject uart_;
    QString heartime_;
    bool hasHeartime_ = false;
    QJsonArray variables_;
};
