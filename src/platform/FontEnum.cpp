/*
 * Queries fontconfig for the installed font families and for the file that would draw a given
 * face. One process-wide configuration serves both queries: Config() loads it on first use and
 * ReleaseFontConfig() frees it. ListInstalledFonts merges every listed font into one entry per
 * family name. FindFontFace builds a pattern from the asked name, a generic fallback family and
 * the Japanese language, then returns the best match's file and face index.
 */
#include "platform/FontEnum.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>

namespace suzuri {

namespace {

// These deleters let unique_ptr free fontconfig objects on every return path.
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
    // Reads family values by index until fontconfig has no more; FC_FAMILYLANG at the same index
    // names that value's language.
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
    // Empty when the font has no family at all; ListInstalledFonts skips such fonts.
    return first ? reinterpret_cast<const char*>(first) : std::string();
}

bool CoversJapanese(FcPattern* font) {
    FcLangSet* langs = nullptr;
    // Only FcLangEqual counts, so a lang set matching just in part, such as a different territory,
    // answers false.
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

bool FixedPitch(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    // A font that states no spacing counts as proportional.
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

// One configuration for the process, loaded on first use and freed at exit: loading it scans the
// font caches, which costs more than every query after it.
class SharedConfig {
  public:
    ~SharedConfig() {
        if (config_) FcConfigDestroy(config_);
    }
    void Release() {
        if (config_) FcConfigDestroy(config_);
        config_ = nullptr;
        failed_ = false;
    }
    FcConfig* Get() {
        // failed_ stops every later call from retrying a failed load; Release clears it so the
        // next Get tries again.
        if (!config_ && !failed_) {
            config_ = FcInitLoadConfigAndFonts();
            failed_ = config_ == nullptr;
        }
        return config_;
    }

  private:
    FcConfig* config_ = nullptr;
    bool failed_ = false;
};

// Built on first call; its destructor frees the configuration at program exit.
SharedConfig& Shared() {
    static SharedConfig shared;
    return shared;
}

FcConfig* Config() {
    return Shared().Get();
}

bool Contains(std::string_view text, std::string_view part) {
    // Lowercases ASCII only, so multibyte UTF-8 bytes must match exactly. For example, "MS Mincho"
    // contains "mincho", while "明朝" matches only as written.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == lower(part[k])) ++k;
        if (k == part.size()) return true;
    }
    return false;
}

// The generic family that stands in for a face of this name when it is not installed.
const char* GenericFamily(std::string_view family) {
    // "ＭＳ 明朝" gives serif; "ＭＳ ゴシック" or any unknown name gives sans-serif.
    if (Contains(family, "明朝") || Contains(family, "mincho")) {
        return "serif";
    }
    return "sans-serif";
}

}  // namespace

std::vector<TInstalledFont> ListInstalledFonts() {
    FcConfig* config = Config();
    if (!config) return {};
    // Keyed by family name, so faces of one family merge and the result comes out sorted by the
    // name's bytes.
    std::map<std::string, TInstalledFont> byFamily;
    {
        // An empty pattern lists every font; the object set limits each result to the four
        // properties read below.
        std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
        std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
            FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, nullptr));
        std::unique_ptr<FcFontSet, FontSetDeleter> fonts;
        // If either build failed, fonts stays null, the loop never runs and the list is empty.
        if (pattern && objects) fonts.reset(FcFontList(config, pattern.get(), objects.get()));
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            std::string family = FamilyName(font);
            if (family.empty()) continue;
            TInstalledFont& entry = byFamily[family];
            entry.family = family;
            // A family counts as Japanese or fixed pitch when any one of its faces is.
            entry.coversJapanese = entry.coversJapanese || CoversJapanese(font);
            entry.fixedPitch = entry.fixedPitch || FixedPitch(font);
        }
    }
    std::vector<TInstalledFont> result;
    result.reserve(byFamily.size());
    for (auto& [name, font] : byFamily) result.push_back(std::move(font));
    return result;
}

TFontFaceFile FindFontFace(std::string_view familyUtf8) {
    FcConfig* config = Config();
    // Without a configuration the result has an empty file and the default index.
    if (!config) return {};
    TFontFaceFile face;
    if (FcPattern* pattern = FcPatternCreate()) {
        const std::string family(familyUtf8);
        // The asked name goes first, so it wins over the generic family whenever it is installed.
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // Windows face names such as "ＭＳ ゴシック" are rarely installed here: the generic family
        // after them picks the installed Japanese face of the same kind.
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(GenericFamily(familyUtf8)));
        // Asking for the language makes fontconfig fall back to a Japanese face instead of a
        // Latin one.
        if (FcLangSet* langs = FcLangSetCreate()) {
            FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddLangSet(pattern, FC_LANG, langs);
            FcLangSetDestroy(langs);
        }
        // Both substitution steps must run before FcFontMatch, which expects a filled-out pattern.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            // A match without a file leaves the face empty.
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                face.file = reinterpret_cast<const char*>(path);
                int index = 0;
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) {
                    face.index = index;
                }
            }
            // Destroyed by hand here, as is the pattern below, since neither is held by a deleter.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return face;
}

std::string FindFontFile(std::string_view familyUtf8) {
    // Only the file is kept; the face index inside a font collection is dropped.
    return FindFontFace(familyUtf8).file;
}

void ReleaseFontConfig() {
    // The next query loads a fresh configuration.
    Shared().Release();
}

}  // namespace suzuri
