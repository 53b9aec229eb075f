// Feeds arbitrary text to the project's JSON reader. A refused text changes
// nothing and says why; an accepted one is a project whose JSON reads back as
// the same project, gives the same JSON again, and carries nothing the JSON
// would lose.

#include "FuzzSupport.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"

namespace {

DeviceSettings startingSettings() {
    DeviceSettings s;
    s.UartWord = 0x0810;
    s.Protocol = ProtocolTCP;
    s.MqttBlock.fill('\x11');
    s.TcpBlock.fill('\x22');
    s.ZtyBlock.fill('\x33');
    return s;
}

VarTable* startingTable() {
    auto* t = new VarTable;
    for (int i = 0; i < VarTable::Slots; ++i) {
        (*t)[i].bytes.fill(static_cast<quint8>(i));
    }
    t->VarCount = 7;
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DeviceSettings initial = startingSettings();
    static const VarTable* const initialTable = startingTable();
    static VarTable* const table = new VarTable;
    static VarTable* const again = new VarTable;

    const QByteArray text = fuzz::bytesOf(data, size);
    DeviceSettings settings = initial;
    *table = *initialTable;
    const projectjson::ParseResult result = projectjson::fromJsonText(text, settings, *table);
    if (!result.ok) {
        FUZZ_CHECK(!result.error.isEmpty());
        FUZZ_CHECK(settings == initial);
        FUZZ_CHECK(table->VarCount == initialTable->VarCount);
        FUZZ_CHECK(table->records == initialTable->records);
        return 0;
    }
    FUZZ_CHECK(result.error.isEmpty());
    for (const QString& w : result.warnings) {
        FUZZ_CHECK(!w.isEmpty());
    }
    FUZZ_CHECK(table->VarCount <= VarTable::Slots);
    // Everything the text set is something the JSON can carry.
    FUZZ_CHECK(projectjson::lossNotes(settings, *table).isEmpty());

    const QByteArray shown = projectjson::toJsonText(settings, *table, true);
    DeviceSettings settingsAgain = initial;
    *again = *initialTable;
    const projectjson::ParseResult reread = projectjson::fromJsonText(shown, settingsAgain, *again);
    FUZZ_CHECK(reread.ok);
    FUZZ_CHECK(settingsAgain == settings);
    FUZZ_CHECK(again->VarCount == table->VarCount);
    FUZZ_CHECK(again->records == table->records);
    FUZZ_CHECK(projectjson::toJsonText(settingsAgain, *again, true) == shown);
    FUZZ_CHECK(project::toBytes(settingsAgain, *again) == project::toBytes(settings, *table));
    return 0;
}
