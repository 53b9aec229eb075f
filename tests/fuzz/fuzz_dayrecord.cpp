// Feeds arbitrary bytes, as a day file, to the reader of the shift's figures.
// Besides the sanitizers' reports, it checks the reader's promises: the lines
// it leaves out are named in order and exist; the figures add up (every unit
// in one verdict's hour, the causes and the commands counting the same failed
// lines, a yield between 0 and 1); and every object Qt's own JSON reader
// takes as a record (an outcome and a time), written back as Qt writes it (as
// the station writes its lines), is read as one unit with the IMEI, station
// and verdict Qt reads. A broken promise is named on standard error.

#include "FuzzSupport.h"
#include "production/ShiftFigures.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>

namespace {

int sum(const QList<QPair<QString, int>>& counts) {
    int n = 0;
    for (const auto& [key, count] : counts) {
        n += count;
    }
    return n;
}

// A line Qt reads as a record: an object with an outcome and a time.
bool qtRecord(const QByteArray& line, QJsonObject* object) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    *object = doc.object();
    const QJsonValue outcome = object->value(QStringLiteral("outcome"));
    const QJsonValue time = object->value(QStringLiteral("time"));
    return outcome.isString() && !outcome.toString().isEmpty() && time.isString() &&
           QDateTime::fromString(time.toString(), Qt::ISODateWithMs).isValid();
}

// A text as Qt read it; one with half a surrogate pair, which is no text
// in UTF-8, only as the replacement character.
bool sameText(const QString& read, const QJsonValue& qt) {
    const QString text = qt.isString() ? qt.toString() : QString();
    return read == QString::fromUtf8(text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    production::ShiftCounter counter;
    const QList<int> skipped = counter.addLines(bytes);
    const qsizetype lines = bytes.count('\n') + 1;
    for (qsizetype i = 0; i < skipped.size(); ++i) {
        FUZZ_CHECK(skipped[i] >= 1 && skipped[i] <= lines);
        FUZZ_CHECK(i == 0 || skipped[i - 1] < skipped[i]);
    }
    const production::ShiftReport r = counter.report(true);
    const production::ShiftFigures& f = r.figures;
    FUZZ_CHECK(f.records + skipped.size() <= lines);
    FUZZ_CHECK(f.units <= f.records && f.units == r.units.size());
    FUZZ_CHECK(f.firstPass + f.afterRetry <= f.units && f.afterRetry + f.failed <= f.units);
    FUZZ_CHECK(f.firstPassYield >= 0 && f.firstPassYield <= 1);
    int inHours = 0;
    for (const production::HourCount& h : f.perHour) {
        inHours += h.passed + h.failed;
    }
    FUZZ_CHECK(inHours == f.units);
    FUZZ_CHECK(sum(f.failuresByCause) == sum(f.failuresByCommand));

    // Each line Qt takes as a record, as Qt writes it (the way the station
    // writes its lines), read alone: the same unit as Qt reads it.
    for (const QByteArray& line : bytes.split('\n')) {
        QJsonObject o;
        if (!qtRecord(line, &o)) {
            continue;
        }
        production::ShiftCounter one;
        FUZZ_CHECK(one.addLine(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        const production::ShiftReport back = one.report(true);
        FUZZ_CHECK(back.units.size() == 1);
        const QJsonValue imei = o.value(QStringLiteral("imei"));
        const QJsonValue station = o.value(QStringLiteral("station"));
        FUZZ_CHECK(sameText(back.units[0].imei, imei));
        FUZZ_CHECK(sameText(back.units[0].station, station));
        FUZZ_CHECK(back.units[0].passed ==
                   (o.value(QStringLiteral("outcome")).toString() == QLatin1String("ok")));
    }
    return 0;
}
