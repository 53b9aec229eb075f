#pragma once
// A line edit whose limit counts GBK bytes (a Chinese character takes two) and
// which refuses characters that GBK cannot hold, so nothing is ever cut or
// corrupted when the text is stored. The limit holds for pasted text too.

#include <QLineEdit>
#include <QValidator>

class GbkValidator : public QValidator {
    Q_OBJECT
public:
    GbkValidator(int maxBytes, bool lettersAndDigitsOnly, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return maxBytes_; }
    void setPrevious(const QString& text) { previous_ = text; }

private:
    int maxBytes_;
    bool alnumOnly_;
    QString previous_;
};

class GbkLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // maxBytes < 0: no byte limit, but still GBK only.
    explicit GbkLineEdit(int maxBytes = -1, bool lettersAndDigitsOnly = false,
                         QWidget* parent = nullptr);
    int maxBytes() const { return maxBytes_; }

private:
    int maxBytes_;
};
