/*
 * Turns a project into one flat byte string and back, and moves that string between memory and a
 * path or an open device. Both write paths take their bytes from toBytes and push them through
 * writeAll; the one that takes a path must also commit its QSaveFile before the target changes.
 * Both read paths end in fromBytes, which derives each offset from the bytes checked before it.
 * Failures come back as finished sentences, built here from a label, a reason and a closing
 * remark.
 */
#include "project/ProjectFile.h"

#include "project/InputFile.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QSaveFile>

namespace {

// Low byte first, whatever the host's own order: 2064 (0x0810) goes out as 10 08.
void put16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

// The inverse of put16. Both bytes pass through quint8 because char may be signed: 0xFF would
// widen to -1 and its sign bits would swamp the other byte. The caller must have checked that at +
// 1 lies inside.
quint16 get16(const QByteArray& in, qint64 at) {
    const auto lo = static_cast<quint8>(in.at(at));
    const auto hi = static_cast<quint8>(in.at(at + 1));
    return static_cast<quint16>(lo | (hi << 8));
}

// "项目文件“D:\a.rorizo2”", or just "项目文件" when there is no name to give.
QString label(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("项目文件");
    }
    return QStringLiteral("项目文件“%1”").arg(QDir::toNativeSeparators(name));
}

// A given name wins. A device that is no file, such as a QBuffer, ends with an empty name, for
// which label prints the bare noun.
QString deviceName(const QIODevice& device, const QString& given) {
    if (!given.isEmpty()) {
        return given;
    }
    if (const auto* file = qobject_cast<const QFileDevice*>(&device)) {
        return file->fileName();
    }
    return QString();
}

const QString Unchanged = project::UnchangedSentence;
// Only the save by path can promise this; a write to a caller's device goes straight into it and
// leaves the sentence out.
const QString OldFileKept = QStringLiteral("若该文件原已存在，其内容没有改变。");

// `exact` is false while VarCount cannot be read yet: the expected size is then only a minimum,
// and the sentence says so.
QString tooShort(const QString& name, qint64 expected, qint64 found, bool exact) {
    return QStringLiteral("%1不完整：按其内容%2应有 %3 字节，实际只有 %4 字节，文件可能已损坏。")
               .arg(label(name), exact ? QString() : QStringLiteral("至少"),
                    QString::number(expected), QString::number(found)) +
           Unchanged;
}

// Writes every byte or reports why not; a device may take a write in parts.
bool writeAll(QIODevice& device, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure too, since a device that takes nothing would keep this loop
        // running forever.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Reads until the end of the device or until `limit` bytes are in. Bytes past
// the largest layout are of no use, so a huge file picked by mistake is never
// read whole into memory.
bool readUpTo(QIODevice& device, qint64 limit, QByteArray& out) {
    // Sized to the limit first so that read can fill it in place, then cut to what arrived. After
    // a failure it still has the full length, so its contents must not be used.
    out.resize(limit);
    qint64 got = 0;
    while (got < limit) {
        const qint64 n = device.read(out.data() + got, limit - got);
        if (n < 0) {
            return false;
        }
        // Ending before the limit is the normal case and no error; whether the bytes suffice is
        // for fromBytes to judge.
        if (n == 0) {
            break;
        }
        got += n;
    }
    out.resize(got);
    return true;
}

QString writeFailure(const QString& name, const QString& reason) {
    return QStringLiteral("写入%1时出错：%2。").arg(label(name), reason);
}

} // namespace

namespace project {

// An unknown Protocol gives 0 rather than an error, which puts VarCount directly behind the
// header, at byte 10.
int blockSize(quint16 protocol) {
    switch (protocol) {
    case ProtocolMQTT:
        return mqtt::BlockSize;
    case ProtocolTCP:
        return tcp::BlockSize;
    case ProtocolZTY:
        return zty::BlockSize;
    default:
        return 0;
    }
}

// MQTT with 2 variables: 10 + 670 + 2 + 2 * 58 = 798 bytes.
qint64 fileSize(quint16 protocol, int varCount) {
    return HeaderSize + blockSize(protocol) + CountSize + qint64(VarRecord::Size) * varCount;
}

// The order of the appends is the file layout: fromBytes reads the same values at 0, 2, 4, 6 and
// 8, so a change here needs the same change there.
QByteArray toBytes(const DeviceSettings& settings, const VarTable& table) {
    const int count = qMin<int>(table.VarCount, VarTable::Slots);
    QByteArray out;
    out.reserve(fileSize(settings.Protocol, count));
    put16(out, settings.UartWord);
    put16(out, settings.UploadTime);
    put16(out, settings.ReplyWait);
    put16(out, settings.CmdInterval);
    put16(out, settings.Protocol);
    if (const QByteArray* block = settings.blockFor(settings.Protocol)) {
        // The whole block, tails behind the terminators included. A block of
        // the wrong size (never made by this program) is cut or zero-padded so
        // that the file keeps its layout.
        const int size = blockSize(settings.Protocol);
        out.append(block->left(size));
        // qMin keeps the padding from going negative. For a size of 271, a block of 200 bytes gets
        // 71 zeros and one of 300 gets none.
        out.append(QByteArray(size - qMin<int>(size, block->size()), '\0'));
    }
    put16(out, static_cast<quint16>(count));
    for (int i = 0; i < count; ++i) {
        const auto& bytes = table[i].bytes;
        out.append(reinterpret_cast<const char*>(bytes.data()), VarRecord::Size);
    }
    return out;
}

// Each check makes the next read possible: the header gives Protocol, Protocol gives the place of
// VarCount, and VarCount gives the full length.
ProjectFileResult fromBytes(const QByteArray& bytes, const QString& name, DeviceSettings& settings,
                            VarTable& table) {
    const qint64 size = bytes.size();
    if (size == 0) {
        return ProjectFileResult::failure(
            QStringLiteral("%1是空文件，其中没有项目。").arg(label(name)) + Unchanged);
    }
    // Protocol is out of reach here, so the size reported is that of the smallest layout, 12
    // bytes.
    if (size < HeaderSize) {
        return ProjectFileResult::failure(tooShort(name, HeaderSize + CountSize, size, false));
    }
    const quint16 protocol = get16(bytes, OffProtocol);
    const int block = blockSize(protocol);
    const qint64 offCount = HeaderSize + block;
    if (size < offCount + CountSize) {
        return ProjectFileResult::failure(tooShort(name, offCount + CountSize, size, false));
    }
    const quint16 count = get16(bytes, offCount);
    if (count > VarTable::Slots) {
        return ProjectFileResult::failure(
            QStringLiteral("%1记载了 %2 个变量，超过了变量表能容纳的 %3 个，文件可能已损坏。")
                .arg(label(name), QString::number(count), QString::number(VarTable::Slots)) +
            Unchanged);
    }
    // Only a shorter file is refused; bytes beyond the needed size are ignored.
    const qint64 needed = fileSize(protocol, count);
    if (size < needed) {
        return ProjectFileResult::failure(tooShort(name, needed, size, true));
    }

    // Everything is there: only now does anything change.
    settings.UartWord = get16(bytes, 0);
    settings.UploadTime = get16(bytes, 2);
    settings.ReplyWait = get16(bytes, 4);
    settings.CmdInterval = get16(bytes, 6);
    settings.Protocol = protocol;
    if (QByteArray* target = settings.blockFor(protocol)) {
        *target = bytes.mid(HeaderSize, block);
    }
    table.VarCount = count;
    // The check against `needed` covers every step of this pointer, so the loop needs no test of
    // its own.
    const char* record = bytes.constData() + offCount + CountSize;
    for (int i = 0; i < count; ++i, record += VarRecord::Size) {
        table[i] = VarRecord::fromBytes(record);
    }
    return {};
}

} // namespace project

ProjectFileResult WriteProjectFile(QIODevice& device, const DeviceSettings& settings,
                                   const VarTable& table, const QString& name) {
    if (!writeAll(device, project::toBytes(settings, table))) {
        return ProjectFileResult::failure(
            writeFailure(deviceName(device, name), device.errorString()));
    }
    return {};
}

ProjectFileResult WriteProjectFile(const QString& path, const DeviceSettings& settings,
                                   const VarTable& table) {
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile can lose the tail of a short write (disk
    // full, size limit) inside its own flush and still commit the cut file. This
    // way every short write comes back to writeAll, which then sees the error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return ProjectFileResult::failure(
            QStringLiteral("无法保存%1：%2。请确认文件夹存在并且可以写入。")
                .arg(label(path), file.errorString()) +
            OldFileKept);
    }
    const QByteArray bytes = project::toBytes(settings, table);
    if (!writeAll(file, bytes)) {
        // The message is put together before cancelWriting, which can replace the error text of
        // the failed write.
        const QString message = writeFailure(path, file.errorString()) + OldFileKept;
        file.cancelWriting();
        return ProjectFileResult::failure(message);
    }
    // The new file replaces the old one only when all of it is on disk.
    if (!file.flush() || file.size() != bytes.size()) {
        // The size can fall short without the device reporting an error, so a fixed reason stands
        // in for the missing text.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("写入的字节数不足，磁盘可能已满");
        file.cancelWriting();
        return ProjectFileResult::failure(writeFailure(path, reason) + OldFileKept);
    }
    if (!file.commit()) {
        return ProjectFileResult::failure(
            QStringLiteral("保存%1时出错：%2。").arg(label(path), file.errorString()) +
            OldFileKept);
    }
    return {};
}

// A file longer than MaxUsefulSize is cut there, which loses nothing that a valid layout can hold.
ProjectFileResult ReadProjectFile(QIODevice& device, DeviceSettings& settings, VarTable& table,
                                  const QString& name) {
    const QString shownName = deviceName(device, name);
    QByteArray bytes;
    if (!readUpTo(device, project::MaxUsefulSize, bytes)) {
        return ProjectFileResult::failure(
            QStringLiteral("读取%1时出错：%2。").arg(label(shownName), device.errorString()) +
            Unchanged);
    }
    return project::fromBytes(bytes, shownName, settings, table);
}

ProjectFileResult ReadProjectFile(const QString& path, DeviceSettings& settings, VarTable& table) {
    // A refusal is passed on word for word, and the file is then not opened.
    if (const QString refusal = inputfile::refusal(path); !refusal.isEmpty()) {
        return ProjectFileResult::failure(refusal);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ProjectFileResult::failure(
            QStringLiteral("无法打开%1：%2。请确认文件存在并且可以读取。")
                .arg(label(path), file.errorString()) +
            Unchanged);
    }
    return ReadProjectFile(file, settings, table, path);
}
