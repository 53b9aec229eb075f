#include "CliOutput.h"

#include <QByteArray>
#include <csignal>
#include <cstdio>

namespace cli {
namespace {

void write(FILE* stream, const QString& text) {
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

void watchInterrupt() {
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

} // namespace cli
