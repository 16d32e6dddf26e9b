/*
 * Holds the process-wide font table: kFontSlotCount slots, made on first use, each starting with
 * the standard face. TARGB8888Font wraps either a system font or a bitmap font, so drawing by slot
 * does not depend on the kind. SetSystemFont, SetBitmapFont and ApplyFontSetup replace a single
 * slot, and ResetFontTable restores every slot and clears the system font cache. DrawText decodes
 * CP932 text, draws it through a slot and falls back to slot 0 for characters the slot does not
 * have.
 */
#include "text/FontSystem.h"

#include <array>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "graphics/ARGB8888.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

std::unique_ptr<TARGB8888Font> StartFont() {
    return std::make_unique<TARGB8888Font>(
        StandardFaceName(),
        std::make_unique<TSystemFont>(StandardFaceName(), 0, false, DefaultFontStyle(),
                                      kStartAntiAliasFactor));
}

using FontTable = std::array<std::unique_ptr<TARGB8888Font>, kFontSlotCount>;

FontTable& Table() {
    // The function-local static builds the table the first time any caller touches it, and C++
    // runs this initialiser only once.
    static FontTable table = [] {
        FontTable t;
        for (auto& font : t) font = StartFont();
        return t;
    }();
    return table;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kFontSlotCount;
}

bool IsLeadByte(uint8_t b) {
    // Lead bytes are 0x80–0x9F and 0xE0–0xFF, so the half-width katakana 0xA1–0xDF stay one-byte
    // codes.
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}

}  // namespace

const std::string& StandardFaceName() {
    return SysText(u8"ＭＳ ゴシック");
}

TARGB8888Font::TARGB8888Font(std::string name, std::unique_ptr<TSystemFont> font)
    : name_(std::move(name)), systemFont_(std::move(font)) {}

TARGB8888Font::TARGB8888Font(std::string name, std::unique_ptr<TBitmapFont> font)
    : name_(std::move(name)), bitmapFont_(std::move(font)) {}

TARGB8888Font::~TARGB8888Font() = default;

TTextAdvance TARGB8888Font::Draw(TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                                 int width, int height, uint32_t code) const {
    // A system font takes precedence; a slot holding neither kind returns (0, 0).
    if (systemFont_) return systemFont_->Draw(image, x, y, vertical, colour, width, height, code);
    if (bitmapFont_) return bitmapFont_->Draw(image, x, y, vertical, colour, width, height, code);
    return {};
}

TTextAdvance DrawGlyph(int slot, TARGB8888& image, int x, int y, bool vertical, uint32_t colour,
                       int width, int height, uint32_t code) {
    // An invalid slot or an empty image returns (0, 0), which DrawText treats as a missing glyph.
    if (!ValidSlot(slot) || image.Empty()) return {};
    return Table()[static_cast<size_t>(slot)]->Draw(image, x, y, vertical, colour, width, height,
                                                    code);
}

uint32_t NextCharacter(std::string_view cp932, size_t& pos) {
    if (pos >= cp932.size()) return 0;
    const uint8_t lead = static_cast<uint8_t>(cp932[pos]);
    // A lead byte at the end of the text comes back alone as a one-byte code. Example: bytes 82 A0
    // give 0x82A0, and pos moves by 2.
    if (IsLeadByte(lead) && pos + 1 < cp932.size()) {
        const uint8_t trail = static_cast<uint8_t>(cp932[pos + 1]);
        pos += 2;
        return static_cast<uint32_t>(lead) << 8 | trail;
    }
    ++pos;
    return lead;
}

TTextAdvance DrawText(TARGB8888& image, int x, int y, bool vertical, int slot, uint32_t colour,
                      int width, int height, std::string_view cp932) {
    TTextAdvance extent;
    size_t pos = 0;
    while (pos < cp932.size()) {
        const uint32_t code = NextCharacter(cp932, pos);
        TTextAdvance a = DrawGlyph(slot, image, x, y, vertical, colour, width, height, code);
        // A zero advance is taken to mean a missing glyph, and slot 0 then draws the character; a
        // glyph that truly advances zero is drawn again by slot 0 as well.
        if (a.dx == 0 && a.dy == 0 && slot != 0) {
            a = DrawGlyph(0, image, x, y, vertical, colour, width, height, code);
        }
        // The extent adds the advances along the writing direction and keeps the last character's
        // size across it; two horizontal glyphs advancing 12 and 16 give dx 28.
        if (vertical) {
            y += a.dy;
            extent.dy += a.dy;
            extent.dx = a.dx;
        } else {
            x += a.dx;
            extent.dx += a.dx;
            extent.dy = a.dy;
        }
    }
    return extent;
}

void SetSystemFont(int slot, std::string_view faceName, int flags, bool centring,
                   const TFontStyle& style, int aaFactor) {
    if (!ValidSlot(slot)) return;
    Table()[static_cast<size_t>(slot)] = std::make_unique<TARGB8888Font>(
        std::string(faceName),
        std::make_unique<TSystemFont>(faceName, flags, centring, style, aaFactor));
}

void SetBitmapFont(int slot, std::string_view name, const TMemoryStream* horizontal,
                   const TMemoryStream* vertical) {
    if (!ValidSlot(slot)) return;
    auto font = std::make_unique<TBitmapFont>(TBitmapFont::Load(horizontal, vertical, name));
    Table()[static_cast<size_t>(slot)] =
        std::make_unique<TARGB8888Font>(std::string(name), std::move(font));
}

const TARGB8888Font* FontSlot(int slot) {
    return ValidSlot(slot) ? Table()[static_cast<size_t>(slot)].get() : nullptr;
}

void ResetFontTable() {
    for (auto& font : Table()) font = StartFont();
    SystemFontCache().Clear();
}

TFontStyle StyleFromDecoration(int emphasis, const TFontDecoration& decoration) {
    TFontStyle style{};
    // Copies take the passes from the first on, in order; at most 15 fit under the text.
    size_t pass = 0;
    for (const TGlyphCopy& copy : decoration.copies) {
        // The loop stops while the final pass is still free, so that pass always holds the text
        // itself and any later copies are dropped.
        if (pass + 1 >= style.size()) break;
        style[pass++] = {copy.color, static_cast<int16_t>(copy.dx), static_cast<int16_t>(copy.dy),
                         static_cast<uint8_t>(std::max(copy.emphasis, 0)), kPassKeepColour};
    }
    // Negative emphasis is clamped to 0. The text pass is white with flags 0, where the copies
    // carry kPassKeepColour.
    style.back() = {0xFFFFFFFFu, 0, 0, static_cast<uint8_t>(std::max(emphasis, 0)), 0};
    return style;
}

void ApplyFontSetup(int slot, const TFontSetup& setup) {
    if (!ValidSlot(slot) || setup.source == TFontSetup::Source::None) return;
    // current cannot be null here: the slot is valid, and every assignment to the table stores a
    // newly made font.
    const TARGB8888Font* current = FontSlot(slot);
    if (setup.source == TFontSetup::Source::Bitmap) {
        // A bitmap font only changes with its name; the style settings do not reach it.
        if (current->BitmapFont() && current->Name() == setup.name) return;
        try {
            std::unique_ptr<TMemoryStream> h, v;
            if (!setup.bitmapFile.empty()) h = LoadGameFile(setup.bitmapFile);
            if (!setup.verticalBitmapFile.empty()) v = LoadGameFile(setup.verticalBitmapFile);
            // When neither file yields a stream, or loading raises EError (which is logged, not
            // rethrown), control falls through to a system font under the same name.
            if (h || v) {
                SetBitmapFont(slot, setup.name, h.get(), v.get());
                return;
            }
        } catch (const EError& e) {
            std::string line = "[ERROR]:";
            line.append(e.what());
            WriteErrorLog(line);
        }
    }
    // Reached for system setups and for bitmap setups whose files were absent or damaged.
    SetSystemFont(slot, setup.name, 0, false,
                  StyleFromDecoration(setup.decoration.emphasis, setup.decoration), setup.aaLevel);
}

void InstallFontSetupHandler() {
    // ApplyFontSetup becomes the handler that receives font setup changes and applies them to the
    // table.
    SetFontSetupHandler(ApplyFontSetup);
}

}  // namespace suzuri
