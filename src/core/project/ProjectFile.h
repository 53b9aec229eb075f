#pragma once
// The project file (*.rorizo2): a flat run of little-endian bytes with no
// signature or version.
//
//   0       UartWord, UploadTime, ReplyWait, CmdInterval, Protocol (2 bytes each)
//   10      the chosen protocol's whole block (670 MQTT, 271 TCP, 260 组态云,
//           nothing for any other Protocol value)
//   10+B    VarCount (2 bytes)
//   12+B    the first VarCount records of the table, 58 raw bytes each
//
// Reading checks the whole file against that layout before it touches anything,
// so a damaged file never leaves half an old and half a new project behind.
// Writing goes through QSaveFile, so a failed save leaves the old file as it was.
// No UI here: the command-line tool uses the same functions.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"

#include <QByteArray>
#include <QString>

class QIODevice;

struct ProjectFileResult {
    bool ok = true;
    // A complete sentence in Chinese naming the file and the reason, for the user.
    QString error;

    explicit operator bool() const { return ok; }
    static ProjectFileResult failure(const QString& message) { return {false, message}; }
};

namespace project {
inline constexpr int HeaderSize = 10; // the five 16-bit values
inline constexpr int OffProtocol = 8;
inline constexpr int CountSize = 2;

// Closes every read failure's message for the window: the open project stays.
inline const QString UnchangedSentence = QStringLiteral("当前项目没有改变。");

// Bytes of the block that a Protocol value brings into the file (0 for none).
int blockSize(quint16 protocol);
// Size of a file with the given protocol and number of variables.
qint64 fileSize(quint16 protocol, int varCount);
// Largest file the reader ever needs to look at: the biggest block and a full table.
inline constexpr qint64 MaxUsefulSize =
    HeaderSize + mqtt::BlockSize + CountSize + qint64(VarRecord::Size) * VarTable::Slots;

// The file's bytes for the settings and the used part of the table. VarCount
// above the table's size is written as the table's size.
QByteArray toBytes(const DeviceSettings& settings, const VarTable& table);

// Parses a whole file's bytes. On success sets the five values, the file's
// protocol block (the other two blocks stay as they are), VarCount and the
// first VarCount slots (later slots stay as they are). On failure changes
// nothing. `name` is how the message refers to the file.
ProjectFileResult fromBytes(const QByteArray& bytes, const QString& name, DeviceSettings& settings,
                            VarTable& table);
} // namespace project

// Writes to an open device. `name` names the file in a failure message; when
// empty, the device's file name is used if it has one.
ProjectFileResult WriteProjectFile(QIODevice& device, const DeviceSettings& settings,
                                   const VarTable& table, const QString& name = QString());
// Writes the file at `path` through QSaveFile: the old file is replaced only
// once the new one has been written whole.
ProjectFileResult WriteProjectFile(const QString& path, const DeviceSettings& settings,
                                   const VarTable& table);

// Reads from an open device (see project::fromBytes for what changes and when).
ProjectFileResult ReadProjectFile(QIODevice& device, DeviceSettings& settings, VarTable& table,
                                  const QString& name = QString());
ProjectFileResult ReadProjectFile(const QString& path, DeviceSettings& settings, VarTable& table);
