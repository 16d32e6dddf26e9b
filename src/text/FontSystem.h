// The eight font slots and text drawing onto pictures. Layers draw text only through DrawGlyph and
// DrawText; which font a slot holds (a platform face through FreeType or a bitmap font from a
// ".of" pair) is the font table's business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/BitmapFont.h"
#include "text/SystemFont.h"

namespace suzuri {

class TARGB8888;
class TMemoryStream;
struct TFontDecoration;
struct TFontSetup;

constexpr int kFontSlotCount = 8;

// How far the pen moved: across (dx) and down (dy).
struct TTextAdvance {
    int dx = 0;
    int dy = 0;
};

// Draws one CP932 character (a one-byte code, or lead byte * 256 + trail byte) with the font of
// `slot` into `image`, its cell's top-left corner at (x, y), in `colour` (ARGB), `width` × `height`
// pixels. Returns the pen's advance; (0, 0) when the slot's font has no such glyph.
TTextAdvance DrawGlyph(int slot, TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                       int width, int height, uint32_t code);

// Draws CP932 text character by character with the font of `slot`, falling back to slot 0 for a
// character the slot cannot draw. Horizontally the extent is (sum of dx, dy of the last glyph),
// vertically (dx of the last glyph, sum of dy).
TTextAdvance DrawText(TARGB8888& image, int x, int y, bool vertical, int slot, uint32_t colour,
                      int width, int height, std::string_view cp932);

// The next character of CP932 text at `pos` (a byte 0x80–0x9F or 0xE0–0xFF followed by another
// byte makes a two-byte code), moving `pos` past it; 0 at the end.
uint32_t NextCharacter(std::string_view cp932, size_t& pos);

// What a slot holds: a platform font or a bitmap font, never both.
class TARGB8888Font {
  public:
    TARGB8888Font(std::string name, std::unique_ptr<TSystemFont> font);
    TARGB8888Font(std::string name, std::unique_ptr<TBitmapFont> font);
    ~TARGB8888Font();

    const std::string& Name() const { return name_; }
    TSystemFont* SystemFont() const { return systemFont_.get(); }
    const TBitmapFont* BitmapFont() const { return bitmapFont_.get(); }
    TTextAdvance Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour, int width,
                      int height, uint32_t code) const;

  private:
    std::string name_;  // CP932
    std::unique_ptr<TSystemFont> systemFont_;
    std::unique_ptr<TBitmapFont> bitmapFont_;
};

// The face every slot starts with: "ＭＳ ゴシック" (CP932), anti-aliasing factor 2, default style.
const std::string& StandardFaceName();
inline constexpr int kStartAntiAliasFactor = 2;

// Makes the slot a platform font (slots outside 0..7 are ignored).
void SetSystemFont(int slot, std::string_view faceName, int flags, bool centring,
                   const TFontStyle& style, int aaFactor);
// Makes the slot a bitmap font from either stream (null: that file is absent). A damaged file
// raises EError and leaves the slot as it was.
void SetBitmapFont(int slot, std::string_view name, const TMemoryStream* horizontal,
                   const TMemoryStream* vertical);
// The slot's font (slots outside 0..7 give null).
const TARGB8888Font* FontSlot(int slot);
// Every slot back to the start face and the glyph cache emptied.
void ResetFontTable();

// The platform style of a configured text style: the text itself is the last pass (white, at
// `emphasis`), the decoration's copies come before it in their order, taking their colour's alpha
// from the text colour.
TFontStyle StyleFromDecoration(int emphasis, const TFontDecoration& decoration);
// Applies one font set-up of the settings to its slot: a bitmap font loaded from the game's ".of"
// files (a damaged file is written to the error log and the slot becomes a platform font of that
// name), or a platform font with the set-up's style and anti-aliasing.
void ApplyFontSetup(int slot, const TFontSetup& setup);
// Plugs ApplyFontSetup into the settings, so that every ApplyFontSettings reaches the slots.
void InstallFontSetupHandler();

}  // namespace suzuri
