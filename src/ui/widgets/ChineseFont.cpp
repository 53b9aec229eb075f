/*
 * Puts a face that covers Simplified Chinese at the head of a font's family list, asking
 * fontconfig in up to three steps: the first family alone, that family with the language, then
 * sans-serif with the language. Each answer is tested by the languages the face itself declares,
 * since fontconfig returns its nearest match even when nothing fits.
 */
#include "ui/widgets/ChineseFont.h"

#include <QApplication>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

const FcChar8* const SimplifiedChinese = reinterpret_cast<const FcChar8*>("zh-cn");

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The face the font configuration gives for the family, asked for the
// language or for none; null when it gives none.
Pattern match(const QByteArray& family, const FcChar8* language) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) {
        return {};
    }
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.constData()));
    if (language) {
        FcPatternAddString(pattern.get(), FC_LANG, language);
    }
    // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
    // rules first, then the defaults for what is still unset.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
        return {};
    }
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern.get(), &result));
}

// Only an exact zh-cn entry counts; a face that covers Chinese for another territory alone, such
// as zh-tw, is refused, and so is a null face.
bool showsChinese(const FcPattern* face) {
    FcLangSet* languages = nullptr;
    return face && FcPatternGetLangSet(face, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, SimplifiedChinese) == FcLangEqual;
}

} // namespace

QFont fontForChineseText(QFont font) {
    QStringList families = font.families();
    if (families.isEmpty()) {
        families << font.family();
    }
    const QByteArray first = families.constFirst().toUtf8();
    if (first.isEmpty() || !FcInit()) {
        return font;
    }
    if (showsChinese(match(first, nullptr).get())) {
        return font;
    }
    // A named face keeps its name over the language; then the sans-serif face
    // for the language, as desktop fonts are.
    Pattern chinese = match(first, SimplifiedChinese);
    if (!showsChinese(chinese.get())) {
        chinese = match(QByteArrayLiteral("sans-serif"), SimplifiedChinese);
    }
    FcChar8* family = nullptr;
    if (!showsChinese(chinese.get()) ||
        FcPatternGetString(chinese.get(), FC_FAMILY, 0, &family) != FcResultMatch) {
        return font;
    }
    // The string belongs to the pattern, so it is copied while chinese still holds it.
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
    // A family already further down the list moves to the front instead of standing there twice.
    families.removeAll(name);
    families.prepend(name);
    font.setFamilies(families);
    return font;
}

void setApplicationFont() {
    QFont font = fontForChineseText(QApplication::font());
    font.setStyleStrategy(QFont::PreferNoShaping);
    QApplication::setFont(font);
}
