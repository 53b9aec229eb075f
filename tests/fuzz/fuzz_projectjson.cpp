// Feeds arbitrary text to the project's JSON reader. A refused text changes
// nothing and says why; an accepted one is a project whose JSON reads back as
// the same project, gives the same JSON again, carries nothing the JSON would
// lose, and shows every text of the input exactly as it was given.

#include "FuzzSupport.h"
#include "project/ProjectFile.h"
#include "project/ProjectJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// Every string member of `given` (a block or a variable) is the same string
// in `shown` under the same name.
void checkStrings(const QJsonObject& given, const QJsonObject& shown) {
    for (auto it = given.begin(); it != given.end(); ++it) {
        if (it.value().isString()) {
            FUZZ_CHECK(shown.value(it.key()).isString());
            FUZZ_CHECK(shown.value(it.key()).toString() == it.value().toString());
        }
    }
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
    // The texts as given: a text that the project cannot hold exactly (a
    // character that changes on its way through GBK, a cut) is refused, never
    // taken as another.
    const QJsonObject in = QJsonDocument::fromJson(text).object();
    const QJsonObject out = QJsonDocument::fromJson(shown).object();
    for (const char* block : {"MqttBlock", "TcpBlock", "ZtyBlock"}) {
        if (in.value(QLatin1String(block)).isObject()) {
            checkStrings(in.value(QLatin1String(block)).toObject(),
                         out.value(QLatin1String(block)).toObject());
        }
    }
    const QJsonArray inVars = in.value(QStringLiteral("Variables")).toArray();
    const QJsonArray outVars = out.value(QStringLiteral("Variables")).toArray();
    FUZZ_CHECK(inVars.size() == outVars.size());
    for (int i = 0; i < inVars.size(); ++i) {
        checkStrings(inVars[i].toObject(), outVars[i].toObject());
    }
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
