#pragma once
// The plant's command run after each unit (to pass results on to a MES): the
// unit's record as one JSON line on its standard input, no shell, and at most
// ten seconds; what goes wrong is told, and never stops the line.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace production {

class ResultCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int LimitMs = 10000;

    // `command`: the program and its arguments, separated by blanks; an
    // argument with blanks in double quotes (the program is run directly,
    // not through a shell). Not valid when it names no program.
    explicit ResultCommand(const QString& command, QObject* parent = nullptr);
    ~ResultCommand() override;
    bool valid() const { return !program_.isEmpty(); }

    // Runs the command for `line` (without its line feed); `done` is called
    // in this object's thread with an empty text, or why it failed.
    void send(const QByteArray& line, std::function<void(const QString& why)> done);

private:
    QString program_;
    QStringList arguments_;
};

} // namespace production
