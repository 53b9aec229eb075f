#pragma once
// The check every file the programs read goes through before it is opened: only
// a regular file (or a symbolic link to one) is read. A FIFO would block the
// open until someone writes to it, a device such as /dev/zero never ends, and a
// folder is no file at all; each is refused at once, without opening it, in one
// sentence that names the file.

#include <QString>

namespace inputfile {

// Empty when `path` names a regular file that may be read, else why not.
QString refusal(const QString& path);

} // namespace inputfile
