/*
 * Types a tagged text onto a surface one character per step. AppendText and AppendTag add to the
 * main text and the log text. Step reads tokens, runs bracketed tags, and stops once a character
 * is placed or refused; Advance paces Step by elapsed milliseconds and Complete runs it to the
 * end. Tokens come first from a pending buffer, where "pc", "pr" and ruby tags insert text, then
 * from the main text. ClearPage opens each page with style tags built from the current fields, and
 * ApplyState rebuilds the surface by retyping a saved page up to its saved read positions.
 */
#include "layers/MessageText.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "text/FontSystem.h"

namespace suzuri {

namespace {

constexpr uint32_t kTextTag = 0x31544D4D;  // "MMT1"
// Complete and ClearPage run at most kCompleteSteps steps, and Advance at most kTypingSteps per
// call; text beyond that stays unread for a later call.
constexpr int kCompleteSteps = 4097;
constexpr int kTypingSteps = 4096;
// A step reads tags until a character; a text of nested generated tags is still finite, but a
// step never reads more than this many tokens.
constexpr int kTokensPerStep = 1 << 20;

// Splits a text into characters and collects their codes; the two sets below are built once, on
// first use.
std::unordered_set<uint32_t> CodesOf(const std::string& sjis) {
    std::unordered_set<uint32_t> codes;
    for (size_t i = 0; i < sjis.size();) {
        const size_t n = CharLength(sjis, i);
        codes.insert(MessageCharCode(std::string_view(sjis).substr(i, n)));
        i += n;
    }
    return codes;
}

// Characters that LineBreak lets hang past the line's end instead of breaking, one per line.
const std::unordered_set<uint32_t>& LineStartForbidden() {
    static const std::unordered_set<uint32_t> codes = CodesOf(SysText(
        u8" 　),.>]}、。，＞」〕］｝〉》』】：；:;"
        u8"ゝゞヽヾ々っゃゅょぁぃぅぇぉゎッャュョァィゥェォヮヵヶ・♪♭♯￥＄Σ☆★※！？!?～-－―"));
    return codes;
}

// A character in this set that would cross the edge starts the next line instead.
const std::unordered_set<uint32_t>& LineEndForbidden() {
    static const std::unordered_set<uint32_t> codes =
        CodesOf(SysText(u8"([{<（「〔［｛〈《『【＜"));
    return codes;
}

// Only ASCII spaces are trimmed.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Saturates instead of wrapping: 3e9 becomes INT32_MAX.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int ClampSize(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, kMessageMaxSize));
}

int ClampPitch(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -kMessageMaxPitch, kMessageMaxPitch));
}

// Field i of a tag as a number, or the default when it is missing or not a number.
int32_t Field(const TMessageTag& tag, size_t i, int32_t fallback) {
    // For example, in "[s,24]" field 1 is missing, so the fallback is used; "[s,24,x]" falls back
    // too.
    int32_t v;
    if (i < tag.fields.size() && ParseMessageNumber(tag.fields[i], v)) return v;
    return fallback;
}

// A text of any length: texts below 65 535 bytes keep the plain 16-bit prefix; longer ones
// write 0xFFFF and then a 32-bit length.
void SyncLongText(TFieldSync& fs, std::string& text) {
    uint16_t shortLength = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
    fs.U16(shortLength);
    uint32_t n = shortLength;
    if (shortLength == 0xFFFF) {
        n = static_cast<uint32_t>(text.size());
        fs.U32(n);
    }
    if (fs.Loading()) {
        // The length is checked against the remaining bytes before the string is sized, so a
        // damaged length throws instead of allocating.
        if (n > fs.Stream().Remaining()) {
            throw EReadError("message state: a text runs past the end of the data");
        }
        text.assign(n, '\0');
    }
    fs.Bytes(text.data(), n);
}

// The text block, both ways: the tag, the fields, the auto-wait switch and the two texts.
void SyncState(TFieldSync& fs, TMessageText::Fields& f, uint8_t& autoWait, std::string& mainText,
               std::string& logText) {
    // Writing and reading share this list, so its order is the saved layout; a new field changes
    // the format.
    fs.Tag(kTextTag, "message state: not a text block");
    fs.Values(f.state, f.vertical, f.area, f.x, f.y, f.lineStart, f.font, f.prevFont, f.width,
              f.height, f.prevWidth, f.prevHeight, f.colour, f.prevColour, f.pitchX, f.pitchY,
              f.prevPitchX, f.prevPitchY, f.rubyFont, f.rubyColour, f.prevRubyColour, f.rubyWidth,
              f.rubyHeight, f.rubyPitchX, f.rubyPitchY, f.rubyOffsetX, f.rubyOffsetY, f.speed,
              f.useConfiguredSpeed, f.wait, f.mainPos, f.pendingPos, f.lineChars, f.messageChars,
              f.tallest, f.hanging, f.limit, f.extentUsed, f.dirty, f.accumulator, f.masks,
              f.pageCheck, f.instant, f.scrollAtOnce, autoWait, f.indented);
    SyncLongText(fs, mainText);
    SyncLongText(fs, logText);
}

}  // namespace

// ---- tokens and tags ----

size_t MessageTokenLength(std::string_view text, size_t pos) {
    // A plain token is one character of one or two bytes. A tag runs to its matching ']', counting
    // nested brackets; only single-byte brackets count, so a trail byte never closes one. For
    // example, "[rb,[c],x]a" gives 10. An unclosed tag takes the rest of the text, and the end
    // gives 0.
    if (pos >= text.size()) return 0;
    if (text[pos] != '[') return CharLength(text, pos);
    int depth = 0;
    size_t i = pos;
    while (i < text.size()) {
        const size_t n = CharLength(text, i);
        if (n == 1 && text[i] == '[') ++depth;
        if (n == 1 && text[i] == ']' && --depth == 0) return i + 1 - pos;
        i += n;
    }
    return text.size() - pos;
}

uint32_t MessageCharCode(std::string_view token) {
    if (token.empty()) return 0;
    // A double-byte character's code is lead × 256 + trail; anything else is its first byte.
    uint32_t code = static_cast<unsigned char>(token[0]);
    if (token.size() >= 2 && IsLeadByte(static_cast<unsigned char>(token[0]))) {
        code = code * 256 + static_cast<unsigned char>(token[1]);
    }
    return code;
}

TMessageTag ParseMessageTag(std::string_view token) {
    // Only the outer bracket pair is removed; tokens of two bytes or fewer are kept whole. Commas
    // split fields only at depth 0, so "[rb,[c],x]" gives keyword "rb" and fields "[c]" and "x".
    // The keyword is lowercased; fields keep their case.
    token = TrimSpaces(token);
    if (token.size() > 2) token = token.substr(1, token.size() - 2);
    TMessageTag tag;
    std::vector<std::string> parts;
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < token.size();) {
        const size_t n = CharLength(token, i);
        if (n == 1) {
            if (token[i] == '[') ++depth;
            if (token[i] == ']' && depth > 0) --depth;
            if (token[i] == ',' && depth == 0) {
                parts.emplace_back(TrimSpaces(token.substr(start, i - start)));
                start = i + 1;
            }
        }
        i += n;
    }
    parts.emplace_back(TrimSpaces(token.substr(start)));
    tag.keyword = LowerAscii(parts.front());
    tag.fields.assign(parts.begin() + 1, parts.end());
    return tag;
}

TMessageTagMask MessageTagMask(std::string_view keyword) {
    // Maps each keyword to one of the three mask bytes and a bit in it; a set bit in f_.masks
    // makes ExecuteTag skip the tag. Paired forms such as "n" and "np" share a bit, and an unknown
    // keyword gets the default mask.
    static const struct {
        std::string_view keyword;
        int group;
        uint8_t bit;
    } kTable[] = {
        {"n", 0, 0x01},   {"np", 0, 0x01}, {"nn", 0, 0x02}, {"nnp", 0, 0x02}, {"pi", 0, 0x04},
        {"pip", 0, 0x04}, {"c", 0, 0x08},  {"s", 0, 0x10},  {"sp", 0, 0x10},  {"p", 0, 0x20},
        {"pp", 0, 0x20},  {"f", 0, 0x40},  {"w", 0, 0x80},  {"spd", 1, 0x01}, {"rpi", 1, 0x02},
        {"rs", 1, 0x04},  {"rb", 1, 0x08}, {"rp", 1, 0x10}, {"rf", 1, 0x20},  {"rc", 1, 0x40},
        {"i", 2, 0x01},   {"ip", 2, 0x01}, {"pc", 2, 0x02}, {"pr", 2, 0x04},  {"lim", 2, 0x10},
    };
    for (const auto& row : kTable) {
        if (row.keyword == keyword) return {row.group, row.bit};
    }
    return {};
}

bool ParseMessageNumber(std::string_view field, int32_t& value) {
    // An optional sign comes first, then an optional "$" for hexadecimal. Digits saturate at 2^40,
    // so long strings cannot overflow. Decimal results are clamped: "99999999999" gives INT32_MAX.
    // Hex is capped at 0xFFFFFFFF and its bits kept, negated first when signed: "-$1" gives -1. An
    // empty number or any other character returns false and leaves value untouched.
    field = TrimSpaces(field);
    bool negative = false;
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) {
        negative = field[0] == '-';
        field.remove_prefix(1);
    }
    int base = 10;
    if (!field.empty() && field[0] == '$') {
        base = 16;
        field.remove_prefix(1);
    }
    if (field.empty()) return false;
    uint64_t v = 0;
    for (char c : field) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') {
            digit = AsciiLower(c) - 'a' + 10;
        } else {
            return false;
        }
        v = std::min<uint64_t>(v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit),
                               uint64_t{1} << 40);
    }
    if (base == 16) {
        // "$FFFFFFFF" is a colour: its 32 bits as they are.
        const auto bits = static_cast<int64_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
        value = static_cast<int32_t>(static_cast<uint32_t>(negative ? -bits : bits));
        return true;
    }
    value = Clamp32(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
    return true;
}

bool IsLineStartForbidden(uint32_t code) {
    return LineStartForbidden().count(code) != 0;
}

bool IsLineEndForbidden(uint32_t code) {
    return LineEndForbidden().count(code) != 0;
}

bool IsSpaceCode(uint32_t code) {
    return code == 0x20 || code == 0x8140;
}

bool HasVisibleText(std::string_view text) {
    // Single-byte characters count only outside brackets; a two-byte character counts wherever it
    // is. For example, "[n][p,0,0]" has none and "[n]a" has one, so the style tags that open every
    // page are not text.
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 2) return true;
        if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']') {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            return true;
        }
        i += n;
    }
    return false;
}

// ---- the engine ----

TMessageText::TMessageText() : indentChars_(SysText(u8"「（")) {
    // Reset also types the default style tags through ClearPage.
    Reset();
}

// Every field, both texts and the pending buffer are cleared; the surface stays at its 4 × 4
// minimum until SetArea sizes it.
void TMessageText::Reset() {
    f_ = Fields{};
    main_.clear();
    pending_.clear();
    log_.clear();
    autoWait_ = false;
    surface_.SetSize(4, 4);
    ClearPage();
}

int TMessageText::AreaWidth() const {
    return std::abs(f_.area[2] - f_.area[0]);
}

int TMessageText::AreaHeight() const {
    return std::abs(f_.area[3] - f_.area[1]);
}

int TMessageText::Speed() const {
    // Milliseconds per character. A speed of -1, set by "spd" with no number, falls back to the
    // configured speed when that switch is on, else to the default. A speed of 0 lets Advance type
    // up to kTypingSteps characters a frame.
    if (f_.speed >= 0) return f_.speed;
    if (f_.useConfiguredSpeed) return std::max(SystemData().messageSpeed, 0);
    return kMessageDefaultSpeed;
}

void TMessageText::SetTagMasks(int a, int b, int c) {
    f_.masks = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
}

void TMessageText::AppendText(std::string_view text) {
    // A lone "\r" or "\r\n" becomes "[n]", while a lone "\n" is kept. CharLength keeps a trail
    // byte from being read as "\r". Both texts grow by the same string.
    std::string converted;
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 1 && text[i] == '\r') {
            converted += "[n]";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            converted.append(text.substr(i, n));
        }
        i += n;
    }
    main_ += converted;
    log_ += converted;
    f_.state = kMessageTyping;
}

void TMessageText::AppendTag(std::string_view tag) {
    const std::string lower = LowerAscii(tag);
    // In instant mode a wait tag is dropped before it reaches either text. The whole tag, fields
    // included, is lowercased.
    if (f_.instant && (lower == "w" || lower.rfind("w,", 0) == 0)) return;
    std::string text;
    text.reserve(lower.size() + 2);
    text += '[';
    text += lower;
    text += ']';
    main_ += text;
    log_ += text;
    f_.state = kMessageTyping;
}

bool TMessageText::ReadToken(std::string& token) {
    std::string* source = nullptr;
    uint32_t* pos = nullptr;
    // Pending text is read first, so inserted text is typed where it was inserted, ahead of the
    // rest of the main text.
    if (f_.pendingPos < pending_.size()) {
        source = &pending_;
        pos = &f_.pendingPos;
    } else if (f_.mainPos < main_.size()) {
        source = &main_;
        pos = &f_.mainPos;
    } else {
        return false;
    }
    const size_t n = MessageTokenLength(*source, *pos);
    token.assign(*source, *pos, n);
    *pos += static_cast<uint32_t>(n);
    return true;
}

bool TMessageText::Step(bool force) {
    // Fully read pending text is dropped here, so the next insertion starts at 0.
    if (f_.pendingPos >= pending_.size() && !pending_.empty()) {
        pending_.clear();
        f_.pendingPos = 0;
    }
    // Returns true only when nothing is left to read, which also sets the idle state.
    if (!HasUnread()) {
        f_.state = kMessageIdle;
        return true;
    }
    f_.state = kMessageTyping;
    // A wait blocks a normal step; a forced step (Complete, ClearPage, replay) cancels it.
    if (f_.wait > 0) {
        if (!force) return false;
        f_.wait = 0;
    }
    std::string token;
    for (int guard = 0; guard < kTokensPerStep; ++guard) {
        const ReadPos before{f_.mainPos, f_.pendingPos};
        if (!ReadToken(token)) break;
        // A character ends the step whether it is placed or not. PlaceChar returns false when the
        // character must be retried (a wait, a line break or a full page), so the read positions
        // from before it go to Restore.
        if (token[0] != '[') {
            IndentRule(token);
            if (!PlaceChar(token)) Restore(before);
            break;
        }
        // Only a ruby tag ends the step early; other tags run and the loop reads on.
        if (ExecuteTag(token, before)) break;
    }
    return false;
}

void TMessageText::Complete() {
    const uint8_t instant = f_.instant;
    // Instant mode drops waits and makes a full page scroll at once, so Complete does not stop on
    // a page. The accumulator is cleared so the next Advance does not type a burst.
    f_.instant = 1;
    for (int i = 0; i < kCompleteSteps && f_.state != kMessageIdle; ++i) Step(true);
    f_.instant = instant;
    f_.accumulator = 0;
}

void TMessageText::Advance(int elapsed) {
    elapsed = std::max(elapsed, 0);
    // An idle engine still gets one step a frame, which types a character if unread text is there.
    if (f_.state == kMessageIdle) {
        Step(false);
    } else if (f_.state == kMessageTyping && f_.wait == 0) {
        // For example, speed 30 and 100 ms give three steps with 10 ms left over. A step that ends
        // typing (idle or full page) drops the rest, and steps during a wait do nothing but still
        // use up time.
        f_.accumulator = Clamp32(static_cast<int64_t>(f_.accumulator) + elapsed);
        // A speed tag takes effect for the next character of the same frame.
        for (int i = 0; i < kTypingSteps && f_.accumulator >= Speed(); ++i) {
            f_.accumulator -= Speed();
            Step(false);
            if (f_.state != kMessageTyping) {
                f_.accumulator = 0;
                break;
            }
        }
    }
    // The wait counts down after typing, so a wait met this frame already loses this frame's time.
    if (f_.wait > 0) f_.wait = std::max(0, f_.wait - elapsed);
}

// ---- placing characters ----

void TMessageText::IndentRule(const std::string& token) {
    // Runs only for a line's first character. An opening character from indentChars_ is counted,
    // marked indented and moved back by lineStart: a cursor at lineStart 24 moves to 0. Because
    // lineChars is now nonzero, a retried character is not shifted twice.
    if (f_.lineChars != 0) return;
    bool indent = false;
    for (size_t i = 0; i < indentChars_.size();) {
        const size_t n = CharLength(indentChars_, i);
        if (indentChars_.compare(i, n, token) == 0) indent = true;
        i += n;
    }
    if (!indent) return;
    ++f_.lineChars;
    ++f_.messageChars;
    f_.indented = 1;
    int32_t& along = f_.vertical ? f_.y : f_.x;
    along = std::max<int32_t>(0, Clamp32(static_cast<int64_t>(along) - f_.lineStart));
}

bool TMessageText::LineBreak(uint32_t code, size_t length) {
    // L is the byte length, so a single-byte character needs 1.5 units and a double-byte one 2.
    // For example, width 24, pitch 0, x 400 and L 2 give twice = 896 and reach 448, past a
    // 440-wide area, so the break rules below apply.
    const int64_t unit = static_cast<int64_t>(f_.width) + f_.pitchX;
    const int64_t along = f_.vertical ? f_.y : f_.x;
    const int64_t extent = f_.vertical ? AreaHeight() : AreaWidth();
    // round(along + (L + 2) × unit ÷ 2)
    const int64_t twice = 2 * along + static_cast<int64_t>(length + 2) * unit;
    // Halves are rounded away from zero.
    const int64_t reach = twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2);
    if (reach < extent) return false;
    // A character that starts a line is placed however wide it is: breaking again would never
    // place it.
    const bool lineHasText = f_.lineChars > f_.indented;
    // The indent character alone does not count as text, so it never forces a break.
    if (IsLineEndForbidden(code)) {
        if (!lineHasText) return false;
        NewLine(0);
        return true;
    }
    // Spaces always hang past the edge. A line-start-forbidden character hangs only if nothing has
    // hung yet on this line.
    if (IsSpaceCode(code) || (IsLineStartForbidden(code) && f_.hanging == 0)) {
        ++f_.hanging;
        return false;
    }
    // Breaking returns true, so PlaceChar leaves the character for the next step on the new line.
    if (!lineHasText) return false;
    NewLine(0);
    return true;
}

bool TMessageText::PageFull() {
    if (!f_.pageCheck || AreaEmpty()) return false;
    // In horizontal writing the page is full when the next line's bottom (y + height) passes the
    // area; in vertical writing, when the column has moved left of 0.
    const bool full =
        f_.vertical ? f_.x < 0 : AreaHeight() < static_cast<int64_t>(f_.y) + f_.height;
    if (!full) return false;
    // Instant or scroll-at-once scrolls right away; returning true still makes PlaceChar retry the
    // character on the freed line.
    if (f_.instant || f_.scrollAtOnce) {
        Scroll();
        return true;
    }
    f_.state = kMessagePageFull;
    // Otherwise the engine waits for a click, adding the configured click time to the auto mode.
    if (autoWait_) AddAutoWait(SystemData().autoPlayClickTime);
    return true;
}

void TMessageText::AddAutoWait(int ms) const {
    if (onAutoWait_ && ms > 0) onAutoWait_(ms);
}

bool TMessageText::PlaceChar(const std::string& token) {
    // True means consumed: with no area, or past the "lim" limit, the character is dropped without
    // drawing.
    if (AreaEmpty()) return true;
    const int64_t unitX = static_cast<int64_t>(f_.pitchX) + f_.width;
    // For example, limit 100, unit 24 and 64 used: 36 + 64 is not above 100, so the character is
    // placed; with 72 used it is dropped.
    if (f_.limit > 0 && f_.limit < (3 * unitX) / 2 + f_.extentUsed) return true;
    if (f_.wait > 0) return false;
    const uint32_t code = MessageCharCode(token);
    if (LineBreak(code, token.size())) return false;
    if (PageFull()) return false;
    // Vertical writing draws with width and height exchanged.
    const int w = f_.vertical ? f_.height : f_.width;
    const int h = f_.vertical ? f_.width : f_.height;
    // The font is clamped to a valid slot; the dirty rectangle grows by the glyph's advance plus 2
    // pixels.
    const TTextAdvance a = DrawGlyph(std::clamp(f_.font, 0, kMessageFontSlots - 1), surface_, f_.x,
                                     f_.y, f_.vertical != 0, f_.colour, w, h, code);
    surface_.Touch();
    GrowDirty(f_.x, f_.y, static_cast<int64_t>(f_.x) + a.dx + 2,
              static_cast<int64_t>(f_.y) + a.dy + 2);
    ++f_.lineChars;
    ++f_.messageChars;
    // Both directions advance by pitchX after the glyph. extentUsed feeds the limit test, and
    // tallest sets the next line's height.
    const int64_t step = (f_.vertical ? a.dy : a.dx) + static_cast<int64_t>(f_.pitchX);
    int32_t& along = f_.vertical ? f_.y : f_.x;
    along = Clamp32(along + step);
    f_.extentUsed = Clamp32(f_.extentUsed + step);
    f_.tallest = std::max(f_.tallest, f_.height);
    // Each character adds the larger of the message speed and the auto-play wait to the auto mode.
    if (autoWait_) {
        AddAutoWait(std::max(SystemData().messageSpeed, SystemData().autoPlayWaitTime));
    }
    return true;
}

// Takes the union with the old rectangle, clamped to the area. ClearPage's {1000, 1000, 0, 0} is
// inverted, so min and max take the first glyph's box.
void TMessageText::GrowDirty(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const int64_t w = AreaWidth(), h = AreaHeight();
    auto& d = f_.dirty;
    d[0] = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(d[0], x1), 0, w));
    d[1] = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(d[1], y1), 0, h));
    d[2] = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(d[2], x2), 0, w));
    d[3] = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(d[3], y2), 0, h));
}

void TMessageText::NewLine(int advance) {
    // A positive advance is used as it is. Zero or less means the line's tallest character (or
    // height) plus pitchY: height 24 and pitchY 8 give 32. Vertical writing moves a column left,
    // horizontal writing a line down, and the cursor returns to lineStart.
    const int64_t h =
        advance > 0 ? advance : static_cast<int64_t>(std::max(f_.tallest, f_.height)) + f_.pitchY;
    if (f_.vertical) {
        f_.x = Clamp32(f_.x - h);
        f_.y = f_.lineStart;
    } else {
        f_.x = f_.lineStart;
        f_.y = Clamp32(f_.y + h);
    }
    f_.hanging = 0;
    f_.tallest = 0;
    f_.lineChars = 0;
    f_.indented = 0;
}

// Unlike NewLine, this goes to 0 and ignores lineStart.
void TMessageText::ToLineEdge() {
    if (f_.vertical) {
        f_.y = 0;
    } else {
        f_.x = 0;
    }
}

void TMessageText::Scroll() {
    // A full page moves by one line, and always by enough that the next line fits.
    int64_t shift = 0;
    // For example, in horizontal writing with area 200, height 24, pitchY 8 and y 190: 190 > 176,
    // so shift = max(32, 14) = 32 and y becomes 158. A cursor above the top shifts by -32.
    // Vertical writing mirrors this on x.
    const int64_t line = static_cast<int64_t>(f_.height) + f_.pitchY;
    if (f_.vertical) {
        const int64_t w = AreaWidth();
        if (f_.x < 0) {
            shift = std::max<int64_t>(line, -static_cast<int64_t>(f_.x));
        } else if (f_.x > w - f_.height) {
            shift = -line;
        }
        f_.x = Clamp32(f_.x + shift);
        f_.y = f_.lineStart;
    } else {
        const int64_t h = AreaHeight();
        if (f_.y > h - f_.height) {
            shift = std::max<int64_t>(line, static_cast<int64_t>(f_.y) + f_.height - h);
        } else if (f_.y < 0) {
            shift = -line;
        }
        f_.y = Clamp32(f_.y - shift);
        f_.x = f_.lineStart;
    }
    if (shift != 0) {
        const int sw = surface_.Width(), sh = surface_.Height();
        // The pixel shift is clamped to the surface limit, and the copy order keeps each source
        // row or column unread until it is copied.
        const int s =
            static_cast<int>(std::clamp<int64_t>(shift, -kMessageMaxArea, kMessageMaxArea));
        // Horizontal writing moves the content up by s rows; vertical writing moves it right by
        // s columns. Uncovered pixels become blank.
        if (f_.vertical) {
            const int n = std::min(std::abs(s), sw);
            for (int y = 0; y < sh; ++y) {
                uint32_t* row = surface_.Row(y);
                if (s > 0) {
                    std::copy_backward(row, row + (sw - n), row + sw);
                    std::fill(row, row + n, kMessageBlank);
                } else {
                    std::copy(row + n, row + sw, row);
                    std::fill(row + (sw - n), row + sw, kMessageBlank);
                }
            }
        } else {
            const int n = std::min(std::abs(s), sh);
            // Moving up copies top-down and moving down copies bottom-up; rows with no source are
            // blanked.
            auto move = [&](int y) {
                const int from = s > 0 ? y + n : y - n;
                if (from >= 0 && from < sh) {
                    std::copy_n(surface_.Row(from), sw, surface_.Row(y));
                } else {
                    std::fill_n(surface_.Row(y), sw, kMessageBlank);
                }
            };
            if (s > 0) {
                for (int y = 0; y < sh; ++y) move(y);
            } else {
                for (int y = sh - 1; y >= 0; --y) move(y);
            }
        }
        surface_.Touch();
        auto& d = f_.dirty;
        // The dirty rectangle moves with the content, clamped to the area.
        if (!DirtyEmpty()) {
            if (f_.vertical) {
                d[0] = static_cast<int32_t>(std::clamp<int64_t>(d[0] + s, 0, AreaWidth()));
                d[2] = static_cast<int32_t>(std::clamp<int64_t>(d[2] + s, 0, AreaWidth()));
            } else {
                d[1] = static_cast<int32_t>(std::clamp<int64_t>(d[1] - s, 0, AreaHeight()));
                d[3] = static_cast<int32_t>(std::clamp<int64_t>(d[3] - s, 0, AreaHeight()));
            }
        }
    }
    f_.hanging = 0;
    f_.tallest = 0;
    f_.lineChars = 0;
    f_.indented = 0;
    // Typing resumes, which ends a page-full wait.
    f_.state = kMessageTyping;
}

// ---- tags ----

int TMessageText::TextWidth(std::string_view text) const {
    // This is an estimate: tags cost nothing, a two-byte character costs width + pitchX and others
    // half width + pitchX. With width 24 and pitch 2, "ab" plus one two-byte character gives 14 +
    // 14 + 26 = 54.
    int64_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = MessageTokenLength(text, i);
        if (text[i] != '[') {
            width += (n == 2 ? f_.width : f_.width / 2) + static_cast<int64_t>(f_.pitchX);
        }
        i += n;
    }
    return Clamp32(width);
}

// Returns true only when a ruby tag ends the step; unknown keywords and masked tags are skipped.
bool TMessageText::ExecuteTag(const std::string& token, ReadPos before) {
    const TMessageTag tag = ParseMessageTag(token);
    const TMessageTagMask mask = MessageTagMask(tag.keyword);
    if (mask.group < 0) return false;
    if (f_.masks[static_cast<size_t>(mask.group)] & mask.bit) return false;
    const std::string& k = tag.keyword;
    const size_t count = tag.fields.size();
    const int64_t lineUnit = static_cast<int64_t>(f_.height) + f_.pitchY;
    const int areaAlong = f_.vertical ? AreaHeight() : AreaWidth();
    int32_t& along = f_.vertical ? f_.y : f_.x;

    auto afterPitch = [&] {
        if (f_.vertical) {
            // The first column keeps the line spacing from the right edge, as the first line
            // keeps it from the top.
            const int64_t right = static_cast<int64_t>(surface_.Width()) - f_.height - f_.pitchY;
            if (f_.x > right) f_.x = Clamp32(std::max<int64_t>(right, 0));
        } else {
            f_.y = std::max(f_.y, f_.pitchY);
        }
    };
    // The no-field forms swap current and previous, so a second swap restores them.
    auto swapPitch = [&] {
        std::swap(f_.pitchX, f_.prevPitchX);
        std::swap(f_.pitchY, f_.prevPitchY);
    };
    auto swapSize = [&] {
        std::swap(f_.width, f_.prevWidth);
        std::swap(f_.height, f_.prevHeight);
    };
    // The cursor is clamped into the area, and hanging restarts because the line position changed.
    auto moveCursor = [&](int64_t x, int64_t y) {
        f_.x = static_cast<int32_t>(std::clamp<int64_t>(x, 0, AreaWidth()));
        f_.y = static_cast<int32_t>(std::clamp<int64_t>(y, 0, AreaHeight()));
        f_.hanging = 0;
    };

    if (k == "n") {
        NewLine(Field(tag, 0, 0));
    } else if (k == "np") {
        // "np" is a percentage of a line: "[np,50]" with height 24 and pitchY 8 gives 16. No
        // field, or a result of 0 or less, falls back to NewLine's default.
        NewLine(count == 0 ? 0 : Clamp32(Field(tag, 0, 100) * lineUnit / 100));
    } else if (k == "nn" || k == "nnp") {
        NewLine(k == "nn" ? Field(tag, 0, 0) : Clamp32(Field(tag, 0, 0) * lineUnit / 100));
        ToLineEdge();
    } else if (k == "pi" || k == "pip") {
        // With fewer than two fields the pitch is swapped back. "pip" is a percentage of the
        // current pitch: pitch 4, 8 with "[pip,50,200]" gives 2, 16.
        if (count < 2) {
            swapPitch();
        } else {
            int64_t px = Field(tag, 0, 32), py = Field(tag, 1, 32);
            if (k == "pip") {
                px = px * f_.pitchX / 100;
                py = py * f_.pitchY / 100;
            }
            f_.prevPitchX = f_.pitchX;
            f_.prevPitchY = f_.pitchY;
            f_.pitchX = ClampPitch(px);
            f_.pitchY = ClampPitch(py);
        }
        afterPitch();
    } else if (k == "c") {
        if (count == 0) {
            std::swap(f_.colour, f_.prevColour);
        } else {
            f_.prevColour = f_.colour;
            // A hex field keeps its bits; a missing or bad number gives -1, all bits set.
            f_.colour = static_cast<uint32_t>(Field(tag, 0, -1));
        }
    } else if (k == "s" || k == "sp") {
        if (count < 2) {
            swapSize();
        } else {
            // The same scheme as pitch: "s" defaults to 32, and "sp" is a percentage defaulting to
            // 100; sizes clamp to 0–kMessageMaxSize.
            int64_t w = Field(tag, 0, k == "s" ? 32 : 100), h = Field(tag, 1, k == "s" ? 32 : 100);
            if (k == "sp") {
                w = w * f_.width / 100;
                h = h * f_.height / 100;
            }
            f_.prevWidth = f_.width;
            f_.prevHeight = f_.height;
            f_.width = ClampSize(w);
            f_.height = ClampSize(h);
        }
    } else if (k == "p") {
        if (count < 2) {
            moveCursor(0, 0);
        } else {
            moveCursor(Field(tag, 0, 0), Field(tag, 1, 0));
        }
    } else if (k == "pp") {
        if (count < 2) {
            moveCursor(0, 0);
        } else {
            // A percentage of the area: "[pp,50,50]" in a 400 × 200 area puts the cursor at 200,
            // 100.
            moveCursor(int64_t{Field(tag, 0, 0)} * AreaWidth() / 100,
                       int64_t{Field(tag, 1, 0)} * AreaHeight() / 100);
        }
    } else if (k == "f") {
        if (count == 0) {
            std::swap(f_.font, f_.prevFont);
        } else {
            const int32_t index = Field(tag, 0, 0);
            // An index outside the slots is ignored, and the font stays as it is.
            if (index >= 0 && index < kMessageFontSlots) {
                f_.prevFont = f_.font;
                f_.font = index;
            }
        }
    } else if (k == "w") {
        // Ignored in instant mode; the default is 100 ms and negatives become 0.
        if (!f_.instant) f_.wait = std::max(0, Field(tag, 0, 100));
    } else if (k == "spd") {
        // Anything below -1 becomes -1, the fallback speed.
        f_.speed = std::max(-1, Field(tag, 0, -1));
    } else if (k == "rpi") {
        // Fewer than two fields restore the fixed ruby defaults.
        f_.rubyPitchX = count < 2 ? 0 : ClampPitch(Field(tag, 0, 0));
        f_.rubyPitchY = count < 2 ? 0 : ClampPitch(Field(tag, 1, 0));
    } else if (k == "rs") {
        f_.rubyWidth = count < 2 ? 12 : ClampSize(Field(tag, 0, 32));
        f_.rubyHeight = count < 2 ? 12 : ClampSize(Field(tag, 1, 32));
    } else if (k == "rb") {
        // The step ends after Ruby, whether the ruby was drawn or the tag was put back.
        if (count >= 2 && !tag.fields[0].empty() && !tag.fields[1].empty()) {
            return Ruby(tag.fields[0], tag.fields[1], before);
        }
    } else if (k == "rp") {
        f_.rubyOffsetX = count < 2 ? 0 : ClampPitch(Field(tag, 0, 0));
        f_.rubyOffsetY = count < 2 ? -12 : ClampPitch(Field(tag, 1, 0));
    } else if (k == "rf") {
        // No field selects slot 7; an index outside the slots is ignored.
        const int32_t index = count == 0 ? 7 : Field(tag, 0, 0);
        if (index >= 0 && index < kMessageFontSlots) f_.rubyFont = index;
    } else if (k == "rc") {
        f_.prevRubyColour = f_.rubyColour;
        f_.rubyColour = static_cast<uint32_t>(count == 0 ? -1 : Field(tag, 0, -1));
    } else if (k == "i" || k == "ip") {
        int32_t v;
        if (count >= 1 && ParseMessageNumber(tag.fields[0], v)) {
            // For example, "[ip,200]" with width 24 and pitch 0 moves 48 along the line; the
            // cursor never goes below 0.
            const int64_t d =
                k == "i" ? v : int64_t{v} * (static_cast<int64_t>(f_.width) + f_.pitchX) / 100;
            along = static_cast<int32_t>(std::clamp<int64_t>(along + d, 0, INT32_MAX));
        }
    } else if (k == "pc" || k == "pr") {
        if (count >= 1 && !tag.fields[0].empty()) {
            const std::string& text = tag.fields[0];
            const int64_t width = TextWidth(text);
            // The cursor is placed by the TextWidth estimate, then the text goes into pending to
            // be typed from there. With area 400, estimate 100 and width 24, "pc" starts at 150
            // and "pr" at 276.
            const int64_t pos = k == "pc" ? (areaAlong - width) / 2 : areaAlong - width - f_.width;
            along = static_cast<int32_t>(std::clamp<int64_t>(pos, 0, INT32_MAX));
            pending_.insert(f_.pendingPos, text);
        }
    } else if (k == "lim") {
        int32_t v;
        if (count >= 1 && ParseMessageNumber(tag.fields[0], v)) {
            // A new limit starts its count from 0.
            f_.limit = std::max(0, v);
            f_.extentUsed = 0;
        }
    }
    return false;
}

bool TMessageText::Ruby(const std::string& base, const std::string& ruby, ReadPos before) {
    // Dropped like a character when there is no area or it is past the limit, but the limit is
    // tested against one character width.
    if (AreaEmpty()) return true;
    if (f_.limit > 0 && f_.limit < static_cast<int64_t>(f_.extentUsed) + f_.width) return true;
    // The ruby is centred on an estimated base width: a 4-byte base at width 24 gives 48 and a
    // 6-byte ruby at 12 gives 30, so the ruby starts (48 - 30) / 2 = 9 in.
    const int64_t baseWidth = static_cast<int64_t>(base.size()) * (f_.width + f_.pitchX) / 2;
    const int64_t rubyWidth =
        (static_cast<int64_t>(ruby.size()) - 1) * (f_.rubyWidth + f_.rubyPitchX) / 2;
    // On a break or a full page the whole tag is put back and read again on the new line. The test
    // uses the base's first character code and its full byte length.
    if (LineBreak(MessageCharCode(base), base.size()) || PageFull()) {
        Restore(before);
        return true;
    }
    // Ruby runs along the line above the base (to its left in vertical writing).
    const bool v = f_.vertical != 0;
    int64_t along =
        (v ? f_.y : f_.x) + static_cast<int64_t>(f_.rubyOffsetX) + (baseWidth - rubyWidth) / 2;
    const int64_t across = (v ? f_.x : f_.y) + static_cast<int64_t>(f_.rubyOffsetY);
    const int w = v ? f_.rubyHeight : f_.rubyWidth;
    const int h = v ? f_.rubyWidth : f_.rubyHeight;
    for (size_t i = 0; i < ruby.size();) {
        const size_t n = MessageTokenLength(ruby, i);
        // Tags inside the ruby are skipped; each glyph advances by its own advance plus
        // rubyPitchX.
        if (ruby[i] != '[') {
            const int gx = Clamp32(v ? across : along), gy = Clamp32(v ? along : across);
            const TTextAdvance a = DrawGlyph(f_.rubyFont, surface_, gx, gy, v, f_.rubyColour, w, h,
                                             MessageCharCode(std::string_view(ruby).substr(i, n)));
            GrowDirty(gx, gy, int64_t{gx} + a.dx + 2, int64_t{gy} + a.dy + 2);
            along += (v ? a.dy : a.dx) + static_cast<int64_t>(f_.rubyPitchX);
        }
        i += n;
    }
    surface_.Touch();
    // The base is inserted into pending, so it is typed as ordinary characters right after the
    // ruby.
    pending_.insert(f_.pendingPos, base);
    return true;
}

// ---- pages ----

void TMessageText::ApplyStyleTags() {
    // Each tag is built from the current fields, so a new page opens with the style in effect.
    // Vertical writing starts in the rightmost column, one line spacing in from the edge.
    char buffer[64];
    auto tag = [&](const char* format, auto... values) {
        std::snprintf(buffer, sizeof buffer, format, values...);
        AppendTag(buffer);
    };
    if (f_.vertical) {
        tag("p,%d,%d", AreaWidth() - f_.height - f_.pitchY, f_.lineStart);
    } else {
        tag("p,%d,%d", f_.lineStart, std::max(0, f_.pitchY));
    }
    tag("spd,%d", f_.speed);
    tag("f,%d", f_.font);
    tag("c,$%08" PRIx32, f_.colour);
    tag("pi,%d,%d", f_.pitchX, f_.pitchY);
    tag("s,%d,%d", f_.width, f_.height);
    tag("rf,%d", f_.rubyFont);
    tag("rc,$%08" PRIx32, f_.rubyColour);
    tag("rpi,%d,%d", f_.rubyPitchX, f_.rubyPitchY);
    tag("rs,%d,%d", f_.rubyWidth, f_.rubyHeight);
    tag("rp,%d,%d", f_.rubyOffsetX, f_.rubyOffsetY);
}

void TMessageText::ClearPage() {
    Complete();
    surface_.FillRect(0, 0, surface_.Width(), surface_.Height(), kMessageBlank, kBlendCopy);
    surface_.Touch();
    main_.clear();
    pending_.clear();
    log_.clear();
    f_.mainPos = f_.pendingPos = 0;
    f_.limit = f_.extentUsed = 0;
    f_.lineChars = f_.messageChars = f_.tallest = f_.hanging = 0;
    f_.indented = 0;
    f_.wait = 0;
    // Masks are cleared so every style tag applies; masks and instant are put back afterwards. The
    // tags stay at the head of the main and log texts, which is why WithoutCursorMoves and
    // HasVisibleText pass over them.
    const auto masks = f_.masks;
    const uint8_t instant = f_.instant;
    f_.masks = {};
    f_.instant = 0;
    ApplyStyleTags();
    for (int i = 0; i < kCompleteSteps && HasUnread(); ++i) Step(true);
    f_.instant = instant;
    f_.masks = masks;
    // The dirty rectangle starts inverted (empty) and the counters start at 0, since the style
    // tags place no character.
    f_.dirty = {1000, 1000, 0, 0};
    f_.lineChars = f_.messageChars = f_.hanging = 0;
    f_.indented = 0;
    f_.state = kMessageIdle;
}

void TMessageText::SetArea(int x1, int y1, int x2, int y2) {
    auto clamp = [](int v) { return std::clamp(v, -kMessageMaxArea, kMessageMaxArea); };
    const std::array<int32_t, 4> area{clamp(x1), clamp(y1), clamp(x2), clamp(y2)};
    // An unchanged area keeps the page. Any change resizes the surface to at least 4 × 4 and
    // clears the page.
    if (area == f_.area) return;
    f_.area = area;
    surface_.SetSize(std::clamp(AreaWidth(), 4, kMessageMaxArea),
                     std::clamp(AreaHeight(), 4, kMessageMaxArea));
    ClearPage();
}

void TMessageText::SetVertical(bool on) {
    // Always clears the page, even if nothing changed.
    f_.vertical = on ? 1 : 0;
    ClearPage();
}

// ---- state ----

void TMessageText::SaveState(TMemoryStream& s) const {
    // Copies are made because the shared sync takes references for both directions.
    Fields f = f_;
    uint8_t autoWait = autoWait_ ? 1 : 0;
    std::string mainText = main_, logText = log_;
    TFieldSync writer = TFieldSync::Writer(s);
    SyncState(writer, f, autoWait, mainText, logText);
}

void TMessageText::LoadState(TMemoryStream& s) {
    ApplyState(ReadState(s));
}

TMessageText::SavedState TMessageText::ReadState(TMemoryStream& s) {
    const size_t start = s.Position();
    SavedState state;
    const Fields& f = state.fields;
    try {
        uint8_t autoWait = 0;
        TFieldSync reader = TFieldSync::Reader(s);
        SyncState(reader, state.fields, autoWait, state.mainText, state.logText);
        state.autoWait = autoWait != 0;
        auto inRange = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
        // Fields are checked after reading: state and switches within their values, fonts 0–7,
        // sizes, pitches and area within their limits, and mainPos within the main text.
        // pendingPos is not checked here; ApplyState clamps it.
        bool ok = f.state <= kMessagePageFull && f.vertical <= 1 && f.indented <= 1 &&
                  f.mainPos <= state.mainText.size() && inRange(f.font, 0, 7) &&
                  inRange(f.prevFont, 0, 7) && inRange(f.rubyFont, 0, 7) && f.wait >= 0 &&
                  f.accumulator >= 0 && f.speed >= -1;
        for (int32_t v : f.area) ok = ok && inRange(v, -kMessageMaxArea, kMessageMaxArea);
        for (int32_t v :
             {f.width, f.height, f.prevWidth, f.prevHeight, f.rubyWidth, f.rubyHeight}) {
            ok = ok && inRange(v, 0, kMessageMaxSize);
        }
        for (int32_t v : {f.pitchX, f.pitchY, f.prevPitchX, f.prevPitchY, f.rubyPitchX,
                          f.rubyPitchY, f.rubyOffsetX, f.rubyOffsetY}) {
            ok = ok && inRange(v, -kMessageMaxPitch, kMessageMaxPitch);
        }
        if (!ok) throw EError("message state: a field is out of range");
    } catch (const EError&) {
        // The stream returns to its start and the error goes on; the engine is not touched.
        s.Seek(start);
        throw;
    }
    return state;
}

void TMessageText::ApplyState(SavedState state) {
    Fields& f = state.fields;
    // The page is typed again from its start (its first tags set its style) up to where it was.
    f_ = Fields{};
    // Only the area, direction, lineStart, page switches and masks are set before the replay; the
    // rest comes from the page's own style tags.
    f_.area = f.area;
    surface_.SetSize(std::clamp(AreaWidth(), 4, kMessageMaxArea),
                     std::clamp(AreaHeight(), 4, kMessageMaxArea));
    surface_.FillRect(0, 0, surface_.Width(), surface_.Height(), kMessageBlank, kBlendCopy);
    f_.vertical = f.vertical;
    f_.lineStart = f.lineStart;
    f_.pageCheck = f.pageCheck;
    f_.scrollAtOnce = f.scrollAtOnce;
    f_.masks = f.masks;
    main_ = std::move(state.mainText);
    pending_.clear();
    autoWait_ = false;  // the replay adds nothing to the auto mode's wait
    f_.state = kMessageTyping;
    auto behind = [&] {
        if (f_.mainPos != f.mainPos) return f_.mainPos < f.mainPos;
        return f_.pendingPos < f.pendingPos && f_.pendingPos < pending_.size();
    };
    // Forced steps cancel waits, and a full page is scrolled before the next step. The replay
    // stops at the saved main position (and, within it, the saved pending position or the end of
    // pending), after 2^22 steps, or when nothing is left.
    for (int guard = 0; guard < (1 << 22) && behind() && HasUnread(); ++guard) {
        if (f_.state == kMessagePageFull) Scroll();
        Step(true);
    }
    // Pending text is not saved but rebuilt by replaying its tags, so the saved position is
    // clamped to what exists. The saved fields then replace the replay's, while the retyped
    // surface is kept.
    f.pendingPos = std::min<uint32_t>(f.pendingPos, static_cast<uint32_t>(pending_.size()));
    f_ = f;
    log_ = std::move(state.logText);
    autoWait_ = state.autoWait;
    surface_.Touch();
}

}  // namespace suzuri
