#pragma once
// A line that says what just happened (an outcome) to a screen reader
// wherever the focus is. Each text is a new alert that appears: what readers
// speak of an alert, with nothing of an earlier one left in their cache.

#include <QLabel>
#include <QWidget>

// One announcement: reads as an alert.
class AnnouncerMessage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent = nullptr);
    // Shows `text` and says it.
    void say(const QString& text);
    QString text() const;

private:
    AnnouncerMessage* message_ = nullptr;
};
