/*
 * Builds each font's choice list from the font table's key=value text as two parallel vectors per
 * font: the names, and at the same index each name's kind. Entries that name a keyword expand into
 * the installed Japanese faces from the platform's enumeration, filtered by pitch. Any other entry
 * is taken as a bitmap font name. Every font's lists are cleared before refilling, even when the
 * table has no entries for that font.
 */
#include "config/FontTable.h"

#include <optional>

#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SettingsIndex.h"
#include "platform/FontEnum.h"

namespace suzuri {

namespace {

// Installed faces the lists never offer: vertical variants and the legacy raster faces.
bool ExcludedFace(std::string_view name) {
    if (name.empty() || name[0] == '@') return true;
    for (const char* legacy : {"terminal", "system", "fixedsys", "small fonts"}) {
        if (SameText(name, legacy)) return true;
    }
    return false;
}

// The text after the last path separator.
std::string_view FileNamePart(std::string_view value) {
    // Whichever separator comes last decides the cut, so "a/b\\c" and "a\\b/c" both give "c". A
    // value without any separator stays whole.
    size_t cut = std::string_view::npos;
    for (char sep : {'\\', '/'}) {
        size_t p = FindLastChar(value, sep);
        if (p != std::string_view::npos && (cut == std::string_view::npos || p > cut)) cut = p;
    }
    return cut == std::string_view::npos ? value : value.substr(cut + 1);
}

}  // namespace

std::vector<TFontFace> InstalledJapaneseFaces() {
    std::vector<TFontFace> faces;
    for (const TInstalledFont& f : ListInstalledFonts()) {
        if (!f.coversJapanese) continue;
        // A name CP932 cannot spell could not be chosen or stored in the settings.
        std::optional<std::string> name = TryUtf8ToCp932(f.family);
        // An empty converted name would never reach a list anyway, because ExcludedFace rejects
        // it.
        if (!name || name->empty()) continue;
        faces.push_back({std::move(*name), f.fixedPitch});
    }
    return faces;
}

void LoadFontTable(const TMemoryStream* stream) {
    LoadFontTable(SystemData(), stream);
}

void LoadFontTable(TSystemData& record, const TMemoryStream* stream) {
    // The null check comes before the enumeration, so a missing table file triggers no font
    // enumeration.
    if (!stream) return;
    LoadFontTable(record, stream, InstalledJapaneseFaces());
}

void LoadFontTable(TSystemData& record, const TMemoryStream* stream,
                   const std::vector<TFontFace>& installed) {
    if (!stream) return;
    const TSettingsIndex kv(stream->Text());
    for (int f = 0; f < kFontCount; ++f) {
        std::vector<std::string>& names = record.fontNameList[f];
        std::vector<std::string>& kinds = record.fontKindList[f];
        names.clear();
        kinds.clear();
        for (int e = 0; e < kFontListEntries; ++e) {
            std::string value = kv.Get(IndexedKey("font[%d].list[%d]", f, e));
            std::string_view name = FileNamePart(value);
            // A value that is absent, empty or ends in a separator adds nothing, so the list keeps
            // no gap.
            if (name.empty()) continue;
            const bool all = SameText(name, "system");
            const bool fixedOnly = SameText(name, "system_fix");
            const bool variableOnly = SameText(name, "system_pro");
            if (all || fixedOnly || variableOnly) {
                for (const TFontFace& face : installed) {
                    if (ExcludedFace(face.name)) continue;
                    // With "system" neither pitch filter applies, so every face that passes
                    // ExcludedFace is added. Two keyword entries in one list add the same faces
                    // twice.
                    if ((fixedOnly && !face.fixedPitch) || (variableOnly && face.fixedPitch)) {
                        continue;
                    }
                    names.push_back(face.name);
                    kinds.push_back(kFontKindInstalled);
                }
            } else {
                names.emplace_back(name);
                kinds.push_back(kFontKindBitmap);
            }
        }
    }
}

}  // namespace suzuri
