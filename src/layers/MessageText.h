// The message text engine: Shift-JIS text with inline tags typed one character at a time into a
// text surface, with ruby, Japanese line breaking (hanging punctuation, characters that may not
// start or end a line), page fill and scrolling, and vertical writing. It knows nothing of layers,
// skins or sound: TMessageLib owns one and adds those. Text is drawn only through
// text/FontSystem.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "graphics/ARGB8888.h"

namespace suzuri {

enum : uint8_t { kMessageIdle = 0, kMessageTyping = 1, kMessagePageFull = 2 };

inline constexpr int kMessageDefaultSpeed = 50;
inline constexpr int kMessageFontSlots = 8;
// Sizes, pitches and areas are kept within these bounds so that no sum overflows and no surface
// grows past what a screen can show.
inline constexpr int kMessageMaxSize = 1024;
inline constexpr int kMessageMaxPitch = 1024;
inline constexpr int kMessageMaxArea = 4096;
inline constexpr uint32_t kMessageBlank = 0x00888888u;

// ---- tokens and tags ----

// Byte length of the token at `pos`: one character (two bytes for a lead byte with a byte after
// it), or for "[" everything up to the "]" that closes it, nesting counted; the rest of the text
// when it is never closed. 0 at the end.
size_t MessageTokenLength(std::string_view text, size_t pos);

// A token's character code as DrawGlyph takes it: one byte, or lead byte × 256 + trail byte.
uint32_t MessageCharCode(std::string_view token);

struct TMessageTag {
    std::string keyword;              // lower case
    std::vector<std::string> fields;  // after the keyword, spaces trimmed
};

// "[kw,a,b]" → {"kw", {"a", "b"}}: spaces around the token are trimmed, a token longer than two
// characters loses its first and last byte, the rest splits at the commas outside nested tags.
TMessageTag ParseMessageTag(std::string_view token);

// A tag's place in the three masks: group 0..2 and bit; group −1 for an unknown keyword.
struct TMessageTagMask {
    int group = -1;
    uint8_t bit = 0;
};
TMessageTagMask MessageTagMask(std::string_view keyword);

// A decimal or "$" hexadecimal integer (optional sign), kept to 32 bits; false when the field is
// not one.
bool ParseMessageNumber(std::string_view field, int32_t& value);

// Line-breaking classes of a character code.
bool IsLineStartForbidden(uint32_t code);
bool IsLineEndForbidden(uint32_t code);
bool IsSpaceCode(uint32_t code);

// Whether text holds a character outside brackets, or any two-byte character.
bool HasVisibleText(std::string_view text);

// ---- the engine ----

class TMessageText {
  public:
    // Everything that travels in the saved text state besides the texts themselves.
    struct Fields {
        uint8_t state = kMessageIdle;
        uint8_t vertical = 0;
        std::array<int32_t, 4> area{};  // x1, y1, x2, y2 relative to the layer
        int32_t x = 0, y = 0;
        int32_t lineStart = 0;
        int32_t font = 0, prevFont = 0;
        int32_t width = 32, height = 32, prevWidth = 32, prevHeight = 32;
        uint32_t colour = 0xFFFFFFFFu, prevColour = 0xFFFFFFFFu;
        int32_t pitchX = 0, pitchY = 0, prevPitchX = 0, prevPitchY = 0;
        int32_t rubyFont = 7;
        uint32_t rubyColour = 0xFFFFFFFFu, prevRubyColour = 0xFFFFFFFFu;
        int32_t rubyWidth = 12, rubyHeight = 12;
        int32_t rubyPitchX = 0, rubyPitchY = 0;
        int32_t rubyOffsetX = 0, rubyOffsetY = -8;
        int32_t speed = -1;  // per-character override; −1 = not set
        uint8_t useConfiguredSpeed = 0;
        int32_t wait = 0;
        uint32_t mainPos = 0, pendingPos = 0;
        int32_t lineChars = 0, messageChars = 0, tallest = 0, hanging = 0;
        uint8_t indented = 0;  // the line's first character was an indent character
        int32_t limit = 0, extentUsed = 0;
        std::array<int32_t, 4> dirty{1000, 1000, 0, 0};
        int32_t accumulator = 0;
        std::array<uint8_t, 3> masks{};
        uint8_t pageCheck = 1;
        uint8_t instant = 0;
        uint8_t scrollAtOnce = 0;
        bool operator==(const Fields&) const = default;
    };

    // Called with the milliseconds each placed character and each full page add to the auto
    // mode's wait (only while the auto-wait switch is on).
    using TAutoWaitHook = std::function<void(int ms)>;

    TMessageText();

    // Back to the defaults, then a fresh page.
    void Reset();

    // Appends text (a carriage return becomes "[n]", a line feed right after it is dropped) to
    // the main and the log text; typing starts. The speed is not looked at here.
    void AppendText(std::string_view text);
    // Appends "[" + lower-cased tag + "]"; "w,…" is dropped while the instant switch is on.
    void AppendTag(std::string_view tag);
    // Types one character (after any tags before it); true when nothing is left to type.
    bool Step(bool force);
    // Types everything typeable now with the instant switch on (at most 4097 steps).
    void Complete();
    // Time passes: typing at the current speed, waits counting down.
    void Advance(int elapsed);
    // A click on a full page: scroll one line and go on typing.
    void Scroll();
    // Clears the surface and the texts, then starts the page in the current style.
    void ClearPage();

    void SetArea(int x1, int y1, int x2, int y2);
    void SetVertical(bool on);
    void SetLineStart(int value) { f_.lineStart = value; }
    void SetTagMasks(int a, int b, int c);
    void SetPageCheck(bool on) { f_.pageCheck = on ? 1 : 0; }
    void SetInstant(bool on) { f_.instant = on ? 1 : 0; }
    void SetScrollAtOnce(bool on) { f_.scrollAtOnce = on ? 1 : 0; }
    void SetUseConfiguredSpeed(bool on) { f_.useConfiguredSpeed = on ? 1 : 0; }
    void SetAutoWait(bool on) { autoWait_ = on; }
    bool AutoWait() const { return autoWait_; }
    void SetAutoWaitHook(TAutoWaitHook hook) { onAutoWait_ = std::move(hook); }
    // The two characters that pull a line's first character back by the line start.
    void SetIndentChars(std::string chars) { indentChars_ = std::move(chars); }

    // Milliseconds per character now: the override, else the configured or default speed.
    int Speed() const;
    uint8_t State() const { return f_.state; }
    const Fields& Get() const { return f_; }
    int AreaWidth() const;
    int AreaHeight() const;
    bool AreaEmpty() const { return AreaWidth() == 0 || AreaHeight() == 0; }
    const TARGB8888& Surface() const { return surface_; }
    bool DirtyEmpty() const { return f_.dirty[0] >= f_.dirty[2] || f_.dirty[1] >= f_.dirty[3]; }
    const std::string& MainText() const { return main_; }
    const std::string& LogText() const { return log_; }
    void ClearLog() { log_.clear(); }
    bool HasUnread() const { return f_.pendingPos < pending_.size() || f_.mainPos < main_.size(); }

    // The state block and the texts; LoadState replays the main text up to the saved position,
    // so the surface shows what it showed. EError on damaged data (nothing changed).
    void SaveState(TMemoryStream& stream) const;
    void LoadState(TMemoryStream& stream);
    // LoadState in two steps (read and check, then replay); ReadState puts the stream back on
    // failure.
    struct SavedState {
        Fields fields;
        bool autoWait = false;
        std::string mainText, logText;
    };
    static SavedState ReadState(TMemoryStream& stream);
    void ApplyState(SavedState state);

  private:
    struct ReadPos {
        uint32_t main, pending;
    };
    bool ReadToken(std::string& token);
    void Restore(ReadPos p) {
        f_.mainPos = p.main;
        f_.pendingPos = p.pending;
    }
    // Returns whether the character counts as placed.
    bool PlaceChar(const std::string& token);
    void IndentRule(const std::string& token);
    // True when it started a new line (the character waits for the next step).
    bool LineBreak(uint32_t code, size_t length);
    // True when the page is full (scrolled at once or waiting for a click).
    bool PageFull();
    void NewLine(int advance);
    void ToLineEdge();
    // Executes one tag; true when the step must end ("rb").
    bool ExecuteTag(const std::string& token, ReadPos before);
    bool Ruby(const std::string& base, const std::string& ruby, ReadPos before);
    int TextWidth(std::string_view text) const;
    void GrowDirty(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    void AddAutoWait(int ms) const;
    void ApplyStyleTags();

    Fields f_;
    std::string main_, pending_, log_;
    TARGB8888 surface_;
    std::string indentChars_;
    bool autoWait_ = false;
    TAutoWaitHook onAutoWait_;
};

}  // namespace suzuri
