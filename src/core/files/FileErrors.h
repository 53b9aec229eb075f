#pragma once
// Files the program writes and reads, as the user is told about them: every
// failure in a Chinese sentence (never the toolkit's English), and the checks
// that keep a write from doing harm before it starts.

#include <QFileDevice>
#include <QString>

namespace fileerrors {

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, which kills the
// program without a word and leaves scratch files behind. Ignored, the write
// fails with EFBIG instead and is reported like a full disk. Called first thing
// in main() of both programs.
void ignoreFileSizeSignal();

// The cause of a failed system call, from its errno, in Chinese.
QString causeOf(int error);

// The cause of a failed QFile/QSaveFile operation. `savedErrno` is errno taken
// right after the failing call (0 when unknown); the device's own error kind is
// used when errno says nothing.
QString causeOf(const QFileDevice& device, int savedErrno);

// When `path` exists and is not a regular file (followed through symbolic
// links): why it cannot be written over, in Chinese. Empty when it does not
// exist or is a regular file. A folder is named as such.
QString notRegularFile(const QString& path);

} // namespace fileerrors
