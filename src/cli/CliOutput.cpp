#include "CliOutput.h"

#include "Command.h"

#include <QByteArray>
#include <QMutex>
#include <algorithm>
#include <csignal>
#include <cstdio>

namespace cli {
namespace {

// The texts of the CapturedOutput alive, if any. Several units of a download
// write from threads of their own (never two lines at once), so the texts are
// guarded all the same.
QString* capturedOut = nullptr;
QString* capturedErr = nullptr;
QMutex capturing;

// What the program prints carries texts from outside: names and values from
// a list or a ledger, a unit's answers, file and port names. A control
// character among them would act on the terminal (ESC and BEL sequences
// retitle or clear it), so none is printed raw. Line feeds, tabs and the
// carriage return of a line end stay. A C0 control is written "\x1B";
// DEL and the C1 controls, which may also stand raw inside a JSON string
// (show, report --json), as "\u007F", which JSON reads as the same character.
QString screened(const QString& text) {
    const auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
    if (std::none_of(text.begin(), text.end(), isControl)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineEnd =
            c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        if (!isControl(c) || c == QLatin1Char('\n') || c == QLatin1Char('\t') || lineEnd) {
            out += c;
            continue;
        }
        const QString hex = QString::number(c.unicode(), 16).toUpper();
        out += c.unicode() < 0x20 ? QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'))
                                  : QStringLiteral("\\u") + hex.rightJustified(4, QLatin1Char('0'));
    }
    return out;
}

void write(FILE* stream, const QString& raw) {
    const QString text = screened(raw);
    {
        const QMutexLocker lock(&capturing);
        if (QString* into = stream == stdout ? capturedOut : capturedErr) {
            into->append(text);
            return;
        }
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

volatile std::sig_atomic_t interrupt = 0;

extern "C" void onInterrupt(int) {
    interrupt = 1;
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

CapturedOutput::CapturedOutput(QString& out, QString& err) {
    const QMutexLocker lock(&capturing);
    previousOut_ = std::exchange(capturedOut, &out);
    previousErr_ = std::exchange(capturedErr, &err);
}

CapturedOutput::~CapturedOutput() {
    const QMutexLocker lock(&capturing);
    capturedOut = previousOut_;
    capturedErr = previousErr_;
}

void watchInterrupt() {
    interrupt = 0;
    std::signal(SIGINT, onInterrupt);
}

bool interruptRequested() {
    return interrupt != 0;
}

void out(const QString& text) {
    write(stdout, text);
}

void err(const QString& text) {
    write(stderr, text);
}

void fail(const QString& text) {
    write(stderr, ErrorPrefix + text);
}

int badInput(const QString& why) {
    fail(why + QLatin1Char('\n'));
    return BadInput;
}

} // namespace cli
