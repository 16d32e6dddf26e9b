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

std::string FindFontFile(std::string_view familyUtf8) {
    // A configuration of our own, freed again: the process-wide one would stay for good.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string file;
    if (FcPattern* pattern = FcPatternCreate()) {
        const std::string family(familyUtf8);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // A Japanese system face is often installed under another name: asking for the language
        // makes fontconfig fall back to a Japanese face instead of a Latin one.
        if (FcLangSet* langs = FcLangSetCreate()) {
            FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddLangSet(pattern, FC_LANG, langs);
            FcLangSetDestroy(langs);
        }
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                file = reinterpret_cast<const char*>(path);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

}  // namespace suzuri
