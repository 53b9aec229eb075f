#include "CliOutput.h"

#include "Command.h"

#include <QByteArray>
#include <QMutex>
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

void write(FILE* stream, const QString& text) {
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
