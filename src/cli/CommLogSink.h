#pragma once
// The communication log of a device command: to --log FILE as it grows (with
// the hex of every line) and to standard error with --verbose. With several
// units every line starts with its unit's port.

#include "device/CommLog.h"

#include <QFile>
#include <QString>
#include <optional>

namespace cli {

class CommLogSink {
public:
    // `path` is --log's value when it was given. False, with the reason on
    // standard error, when the file cannot be written.
    bool start(const std::optional<QString>& path, bool verbose);

    bool wanted() const { return verbose_ || file_.isOpen(); }

    void write(const QString& prefix, const CommLogEntry& e);

private:
    QFile file_;
    bool verbose_ = false;
};

} // namespace cli
