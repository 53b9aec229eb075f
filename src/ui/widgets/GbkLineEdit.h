#pragma once
// A line edit whose limit counts GBK bytes (a Chinese character takes two) and
// which refuses characters that GBK cannot hold, so nothing is ever cut or
// corrupted when the text is stored. The limit holds for pasted text too, and
// control characters pasted in (line feeds, tabs) become the blanks they would
// be shown as, said once: the field shows exactly what is stored.
//
// The limit stops the text from growing past it; it never stops the user from
// deleting or replacing characters. A text that arrived longer than the limit
// (a project file from elsewhere, a field that came full) can therefore be
// shortened key by key, and characters in it that GBK cannot hold (bytes of a
// damaged file) stay until the user removes them.

#include <QLineEdit>
#include <QValidator>

class GbkValidator : public QValidator {
    Q_OBJECT
public:
    GbkValidator(int maxBytes, bool lettersAndDigitsOnly, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return maxBytes_; }
    // The text as it stands before the next edit: what is new is judged against it.
    void setPrevious(const QString& text) { previous_ = text; }

signals:
    // Control characters in what was added (a pasted line feed) were turned
    // into blanks.
    void controlsReplaced();

public:
    // The text's length in GBK bytes; a character without a GBK form counts one.
    static int measure(const QString& text);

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

    // Puts a text in as it stands, however long it is and whatever it holds; the
    // limit then applies to what the user does with it. (Hides QLineEdit::setText,
    // which would judge the whole text as new.)
    void setText(const QString& text);

    // The words said when a paste brought control characters along.
    static const QString ControlsReplacedText;

signals:
    // Something the user is told about the last edit (also shown as a tooltip).
    void notice(const QString& text);

private:
    int maxBytes_;
    GbkValidator* validator_;
};
