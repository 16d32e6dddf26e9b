/*
 * Turns each font's settings in the record into a setup. The chosen face is checked against the
 * font's list and, when it is not listed, falls back to the list's first bitmap entry or to the
 * standard face. A pair of bitmap files is then looked up in the game's font folder, and the style
 * bits and anti-alias choice become a decoration and a level. The eight setups live in one
 * process-wide array that persists between calls, so each call compares the new name with the
 * stored one and reloads only when it differs. Each setup is then handed to the registered
 * handler, if one is set.
 */
#include "config/FontSetup.h"

#include <utility>

#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/FontTable.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

const std::string& StandardFace() {
    return SysText("ＭＳ ゴシック");
}

// Every slot starts out named after the standard face, with nothing loaded yet.
std::array<TFontSetup, kFontCount> InitialFonts() {
    std::array<TFontSetup, kFontCount> fonts;
    for (TFontSetup& f : fonts) f.name = StandardFace();
    return fonts;
}

std::array<TFontSetup, kFontCount>& FontState() {
    // A function-local static is built on first use, so FontSetups already shows the standard face
    // names before any ApplyFontSettings call.
    static std::array<TFontSetup, kFontCount> fonts = InitialFonts();
    return fonts;
}

FontSetupHandler& FontHandler() {
    static FontSetupHandler handler;
    return handler;
}

// Leading and trailing blanks and control characters go.
std::string Trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

// Outline copies are drawn heavier than the text so that they show around it.
constexpr int kOutlineEmphasis = 5;

// Choice 0 gives 1 and choice 2 gives 4. Every other value, including 1, negative or out-of-range
// choices, gives 2.
int AntiAliasLevel(int32_t choice) {
    if (choice == 0) return 1;
    if (choice == 2) return 4;
    return 2;
}

TFontDecoration Decoration(int32_t style, int32_t styleColor) {
    // Only the low 24 bits of the color are kept, because each copy supplies its own alpha.
    // Example: style 7 with color 0x12345678 gives glyph emphasis 3, a shadow at (2,2) in
    // 0x66345678 with emphasis 3, then four outline copies in 0xFF345678 with emphasis 5.
    const uint32_t rgb = static_cast<uint32_t>(styleColor) & 0xFFFFFFu;
    TFontDecoration d;
    d.emphasis = (style & 1) ? 3 : 0;
    if (style & 2) d.copies.push_back({2, 2, 0x66000000u | rgb, d.emphasis});
    if (style & 4) {
        for (auto [dx, dy] :
             {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            d.copies.push_back({dx, dy, 0xFF000000u | rgb, kOutlineEmphasis});
        }
    }
    return d;
}

}  // namespace

void SetFontSetupHandler(FontSetupHandler handler) {
    FontHandler() = std::move(handler);
}

const std::array<TFontSetup, kFontCount>& FontSetups() {
    return FontState();
}

void ApplyFontSettings() {
    ApplyFontSettings(SystemData());
}

void ApplyFontSettings(const TSystemData& record) {
    const std::string& fallback = StandardFace();
    std::array<TFontSetup, kFontCount>& fonts = FontState();
    for (int i = 0; i < kFontCount; ++i) {
        const std::vector<std::string>& list = record.fontNameList[i];
        const std::vector<std::string>& kinds = record.fontKindList[i];
        std::string name = Trim(record.fontName[i]);
        if (list.empty()) {
            name = fallback;
        } else {
            bool listed = false;
            for (const std::string& entry : list) listed = listed || SameText(entry, name);
            if (!listed) {
                // Only the first kind decides the fallback. A list that starts with a bitmap entry
                // falls back to that entry; a list that starts with an installed face falls back
                // to the standard face.
                const bool bitmap = !kinds.empty() && kinds[0] != kFontKindInstalled;
                name = bitmap ? list[0] : fallback;
            }
        }

        TFontSetup& font = fonts[i];
        // This is cleared on every call so that it reports only what this call loaded.
        font.reloaded = false;
        if (name != font.name) {
            font.name = name;
            font.bitmapFile.clear();
            font.verticalBitmapFile.clear();
            // A name with a path in it could reach outside the font folder: never a bitmap font.
            if (FindChar(name, '\\') == std::string::npos &&
                FindChar(name, '/') == std::string::npos) {
                // Only a non-empty path counts as a found file. Finding either the upright or the
                // vertical file makes the font a bitmap font.
                font.bitmapFile = ResolveGamePath("system\\font\\" + name + ".of");
                font.verticalBitmapFile = ResolveGamePath("system\\font\\@" + name + ".of");
            }
            const bool bitmap = !font.bitmapFile.empty() || !font.verticalBitmapFile.empty();
            font.source = bitmap ? TFontSetup::Source::Bitmap : TFontSetup::Source::System;
            font.reloaded = true;
        } else if (font.source == TFontSetup::Source::None) {
            font.source = TFontSetup::Source::System;
            font.reloaded = true;
        }
        font.decoration = Decoration(record.fontStyle[i], record.fontStyleColor[i]);
        font.aaLevel = AntiAliasLevel(record.fontAA[i]);
        // The handler sees every font on every call, whether it changed or not; reloaded tells it
        // which fonts need loading.
        if (FontHandler()) FontHandler()(i, font);
    }
}

void ResetFontSetups() {
    FontState() = InitialFonts();
}

}  // namespace suzuri
