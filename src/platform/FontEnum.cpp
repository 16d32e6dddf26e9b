#include "platform/FontEnum.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>

namespace suzuri {

namespace {

struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};

// The family name a Japanese desktop would show: the one tagged "ja", else the first.
std::string FamilyName(FcPattern* font) {
    FcChar8* first = nullptr;
    for (int i = 0;; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, i, &family) != FcResultMatch) break;
        if (i == 0) first = family;
        FcChar8* lang = nullptr;
        if (FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
            FcStrCmpIgnoreCase(lang, reinterpret_cast<const FcChar8*>("ja")) == 0) {
            return reinterpret_cast<const char*>(family);
        }
    }
    return first ? reinterpret_cast<const char*>(first) : std::string();
}

bool CoversJapanese(FcPattern* font) {
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

bool FixedPitch(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

}  // namespace

std::vector<TInstalledFont> ListInstalledFonts() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::map<std::string, TInstalledFont> byFamily;
    {
        std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
        std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
            FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, nullptr));
        std::unique_ptr<FcFontSet, FontSetDeleter> fonts;
        if (pattern && objects) fonts.reset(FcFontList(config, pattern.get(), objects.get()));
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            std::string family = FamilyName(font);
            if (family.empty()) continue;
            TInstalledFont& entry = byFamily[family];
            entry.family = family;
            entry.coversJapanese = entry.coversJapanese || CoversJapanese(font);
            entry.fixedPitch = entry.fixedPitch || FixedPitch(font);
        }
    }
    FcConfigDestroy(config);
    std::vector<TInstalledFont> result;
    result.reserve(byFamily.size());
    for (auto& [name, font] : byFamily) result.push_back(std::move(font));
    return result;
}

}  // namespace suzuri
