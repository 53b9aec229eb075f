// Feeds arbitrary bytes to the project file reader. Besides the sanitizers'
// reports, it checks the reader's promises: a refused file changes nothing and
// carries a message; an accepted one writes back as the very bytes it was
// read from (up to the end of its layout).

#include "project/ProjectFile.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

namespace {

DeviceSettings startingSettings() {
    DeviceSettings s;
    s.UartWord = 0x0810;
    s.UploadTime = 8;
    s.ReplyWait = 100;
    s.CmdInterval = 200;
    s.MqttBlock.fill('\x11');
    s.TcpBlock.fill('\x22');
    s.ZtyBlock.fill('\x33');
    return s;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DeviceSettings initial = startingSettings();
    static VarTable* const initialTable = [] {
        auto* t = new VarTable;
        for (int i = 0; i < VarTable::Slots; ++i) {
            (*t)[i].bytes.fill(static_cast<quint8>(i));
        }
        t->VarCount = 7;
        return t;
    }();
    static VarTable* const table = new VarTable;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);

    DeviceSettings settings = initial;
    *table = *initialTable;
    const ProjectFileResult result =
        ReadProjectFile(buffer, settings, *table, QStringLiteral("fuzz.rorizo2"));

    if (!result.ok) {
        check(!result.error.isEmpty());
        check(settings == initial);
        check(table->VarCount == initialTable->VarCount);
        check(table->records == initialTable->records);
        return 0;
    }
    check(result.error.isEmpty());
    check(table->VarCount <= VarTable::Slots);
    // The two blocks the file does not carry are left alone.
    for (quint16 p = ProtocolMQTT; p <= ProtocolZTY; ++p) {
        if (p != settings.Protocol) {
            check(*settings.blockFor(p) == *initial.blockFor(p));
        }
    }
    // Slots past the file's variables are left alone.
    for (int i = table->VarCount; i < VarTable::Slots; ++i) {
        check((*table)[i] == (*initialTable)[i]);
    }
    const QByteArray again = project::toBytes(settings, *table);
    check(again == bytes.left(again.size()));
    return 0;
}
