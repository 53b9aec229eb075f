// Feeds arbitrary bytes to the project file reader. Besides the sanitizers'
// reports, it checks the reader's promises: a refused file changes nothing and
// carries a message; an accepted one writes back as the very bytes it was
// read from (up to the end of its layout), and what it writes reads back as
// the same project. A broken promise is named on standard error.

#include "FuzzSupport.h"
#include "project/ProjectFile.h"

#include <QBuffer>
#include <cstdint>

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

ProjectFileResult readBytes(const QByteArray& bytes, DeviceSettings& settings, VarTable& table) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadProjectFile(buffer, settings, table, QStringLiteral("fuzz.rorizo2"));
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
    static VarTable* const again = new VarTable;

    const QByteArray bytes = fuzz::bytesOf(data, size);
    DeviceSettings settings = initial;
    *table = *initialTable;
    const ProjectFileResult result = readBytes(bytes, settings, *table);

    if (!result.ok) {
        FUZZ_CHECK(!result.error.isEmpty());
        FUZZ_CHECK(settings == initial);
        FUZZ_CHECK(table->VarCount == initialTable->VarCount);
        FUZZ_CHECK(table->records == initialTable->records);
        return 0;
    }
    FUZZ_CHECK(result.error.isEmpty());
    FUZZ_CHECK(table->VarCount <= VarTable::Slots);
    // The two blocks the file does not carry are left alone.
    for (quint16 p = ProtocolMQTT; p <= ProtocolZTY; ++p) {
        if (p != settings.Protocol) {
            FUZZ_CHECK(*settings.blockFor(p) == *initial.blockFor(p));
        }
    }
    // Slots past the file's variables are left alone.
    for (int i = table->VarCount; i < VarTable::Slots; ++i) {
        FUZZ_CHECK((*table)[i] == (*initialTable)[i]);
    }
    const QByteArray written = project::toBytes(settings, *table);
    FUZZ_CHECK(written == bytes.left(written.size()));

    // What the program wrote, read as the program would read it the next time.
    DeviceSettings settingsAgain = initial;
    *again = *initialTable;
    const ProjectFileResult reread = readBytes(written, settingsAgain, *again);
    FUZZ_CHECK(reread.ok);
    FUZZ_CHECK(settingsAgain == settings);
    FUZZ_CHECK(again->VarCount == table->VarCount);
    FUZZ_CHECK(again->records == table->records);
    return 0;
}
