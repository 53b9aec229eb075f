/*
 * Opens the optional log file once, then sends each log entry to that file, to standard error, or
 * to both. start() comes before write(), as it sets the two conditions write() tests.
 */
#include "CommLogSink.h"

#include "CliOutput.h"

namespace cli {

bool CommLogSink::start(const std::optional<QString>& path, bool verbose) {
    verbose_ = verbose;
    if (!path) {
        return true;
    }
    if (path->isEmpty()) {
        fail(QStringLiteral("--log 需要一个文件名。\n"));
        return false;
    }
    file_.setFileName(*path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        fail(QStringLiteral("无法写入通讯记录文件“%1”。\n").arg(*path));
        return false;
    }
    return true;
}

void CommLogSink::write(const QString& prefix, const CommLogEntry& e) {
    const auto lines = [&](bool withHex) {
        QString text;
        for (const QString& line : CommLog::formatEntry(e, withHex).split(QLatin1Char('\n'))) {
            text += prefix + line + QLatin1Char('\n');
        }
        return text;
    };
    if (file_.isOpen()) {
        // Flushed after each entry, so the file can be followed while the command is still
        // running.
        file_.write(lines(true).toUtf8());
        file_.flush();
    }
    if (verbose_) {
        err(lines(false));
    }
}

} // namespace cli
