#include "ui/widgets/BoldFace.h"

#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace {

QFont regularChineseFaceFirst(QFont font) {
    // The face the font falls back to for Chinese, as the text engine finds
    // it; looked up once for each set of families (finding it loads a face).
    struct Face {
        QString family;
        QString style;
    };
    static QHash<QStringList, Face> known;
    const QStringList families = font.families();
    auto found = known.constFind(families);
    if (found == known.constEnd()) {
        QFont regular = font;
        regular.setBold(false);
        regular.setItalic(false);
        const QRawFont raw = QRawFont::fromFont(regular, QFontDatabase::SimplifiedChinese);
        found = known.insert(families,
                             raw.isValid() ? Face{raw.familyName(), raw.styleName()} : Face{});
    }
    if (found->family.isEmpty()) {
        return font;
    }
    QStringList first = families;
    first.removeAll(found->family);
    first.prepend(found->family);
    font.setFamilies(first);
    font.setStyleName(found->style);
    return font;
}

} // namespace

QFont boldOnRegularChineseFace(QFont font) {
    font = regularChineseFaceFirst(font);
    font.setBold(true);
    return font;
}
