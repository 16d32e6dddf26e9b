/*
 * Keeps a fixed ring of message entries addressed by age and turns tagged message text into plain
 * text. Add trims trailing new-line tags, fills the slot at position_, then moves position_ on
 * modulo kSlots and raises count_ up to kSlots; At counts back from position_ to find an age's
 * slot. Every getter goes through At, so ages outside count_ give an empty text or zero. SyncSlots
 * fixes a single field order for both saving and loading, and loading fills a separate array so
 * the store changes only after all fields were read and the range check passed.
 */
#include "script/KelLogData.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "base/FieldSync.h"
#include "base/Sjis.h"

namespace suzuri {

namespace {

// Where the tag that ends the text starts ("[" … "]" with no "]" between), or npos.
size_t LastTagStart(const std::string& text) {
    // Only text whose last byte is "]" can end in a tag; the loop stops before that byte so the
    // final "]" cannot reset open. Example: "a[b]c[n]" sets open to 1, resets it at 3, sets it to
    // 5 and returns 5.
    if (text.empty() || text.back() != ']') return std::string::npos;
    size_t open = std::string::npos;
    for (size_t i = 0; i + 1 < text.size();) {
        // Stepping by whole characters keeps a trail byte equal to "[" or "]" from being taken for
        // a bracket.
        const size_t n = CharLength(text, i);
        if (n == 1 && text[i] == '[') open = i;
        if (n == 1 && text[i] == ']') open = std::string::npos;
        i += n;
    }
    return open;
}

// Repeats so every trailing new-line tag goes: "hi[n][N]" becomes "hi[n]" and then "hi", while
// "hi[n][w]" stays unchanged because its last tag is not one.
void DropTrailingNewLineTags(std::string& text) {
    for (;;) {
        const size_t open = LastTagStart(text);
        // Only the tag's first letter is checked, case folded, so any tag name starting with "n"
        // or "N" counts.
        if (open == std::string::npos || open + 1 >= text.size() ||
            AsciiLower(text[open + 1]) != 'n') {
            return;
        }
        text.resize(open);
    }
}

// Splits a tag's inside at "," (two-byte characters never split).
std::vector<std::string> TagFields(std::string_view inside) {
    // Starts with one empty field, so text without a comma gives one field and empty text gives
    // one empty field; TagText can always read fields[0].
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < inside.size();) {
        const size_t n = CharLength(inside, i);
        if (n == 1 && inside[i] == ',') {
            fields.emplace_back();
        } else {
            fields.back().append(inside.substr(i, n));
        }
        i += n;
    }
    return fields;
}

// Counts characters, not bytes, and stops at the end of the text; a count of zero or less gives
// "".
std::string FirstChars(const std::string& text, long count) {
    size_t end = 0;
    for (long c = 0; c < count && end < text.size(); ++c) end += CharLength(text, end);
    return text.substr(0, end);
}

// Examples: "lim,3,abcdef" gives "abc", "rb,base,ruby" gives "base", "pc,x" gives "x"; any other
// tag, or a field count other than the one checked, gives "".
std::string TagText(std::string_view inside) {
    const std::vector<std::string> fields = TagFields(inside);
    const std::string head = LowerAscii(fields[0]);
    if (fields.size() == 3 && head.starts_with("lim")) {
        long n = 0;
        const std::string& f = fields[1];
        // from_chars leaves n at 0 when the field is not a number, so such a limited text shows
        // nothing.
        std::from_chars(f.data(), f.data() + f.size(), n);
        return FirstChars(fields[2], n);
    }
    if (fields.size() == 2 && (head.starts_with("pc") || head.starts_with("pr"))) {
        return fields[1];
    }
    if (fields.size() == 3 && head.starts_with("rb")) return fields[1];
    return {};
}

}  // namespace

std::string PlainMessageText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 1 && text[i] == '[') {
            // Scans for the closing "]" character by character, so a trail byte equal to "]" does
            // not close the tag.
            size_t close = i + 1;
            while (close < text.size() && !(text[close] == ']')) close += CharLength(text, close);
            if (close >= text.size()) break;  // an unclosed tag shows nothing
            // Only the tag's inside, without brackets, is passed on; reading resumes after the
            // "]".
            out += TagText(std::string_view(text).substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

void TKelLogData::Clear() {
    // Assigning {} resets every slot to its defaults, volume included.
    slots_ = {};
    count_ = 0;
    position_ = 0;
}

void TKelLogData::Add(std::string text, std::string name, int32_t gain, int32_t volume,
                      int32_t secondary, int32_t start, std::string voice) {
    DropTrailingNewLineTags(text);
    if (text.empty()) return;
    // position_ is the next slot to write; once the ring is full it holds the oldest entry, which
    // is overwritten.
    TKelLogEntry& e = slots_[static_cast<size_t>(position_)];
    e.name = std::move(name);
    e.text = std::move(text);
    e.voice = std::move(voice);
    e.gain = gain;
    e.volume = volume;
    e.secondary = secondary;
    e.start = start;
    // After 300 additions position_ is 44 and count_ stays at 256.
    position_ = (position_ + 1) % kSlots;
    count_ = std::min(count_ + 1, kSlots);
}

const TKelLogEntry* TKelLogData::At(int age) const {
    if (age < 0 || age >= count_) return nullptr;
    // Adding kSlots before the second modulo keeps the index non-negative. Example: position_ 44
    // and age 50 give (44 - 51) % 256 = -7, then (-7 + 256) % 256 = 249.
    return &slots_[static_cast<size_t>(((position_ - 1 - age) % kSlots + kSlots) % kSlots)];
}

// The member pointer lets all string getters share this one lookup.
std::string TKelLogData::Field(int age, std::string TKelLogEntry::*field) const {
    const TKelLogEntry* e = At(age);
    return e ? e->*field : std::string();
}

int32_t TKelLogData::Number(int age, int32_t TKelLogEntry::*field) const {
    const TKelLogEntry* e = At(age);
    return e ? e->*field : 0;
}

std::string TKelLogData::GetPlainText(int age) const {
    const TKelLogEntry* e = At(age);
    return e ? PlainMessageText(e->text) : std::string();
}

// One routine for both directions, so saving and loading cannot disagree on the order; the entry
// fields go in the order secondary, start, volume, gain, not in their declaration order.
void TKelLogData::SyncSlots(TFieldSync& sync, int32_t& count, int32_t& position,
                            std::array<TKelLogEntry, kSlots>& slots) {
    sync.I32(count);
    sync.I32(position);
    for (TKelLogEntry& e : slots) {
        sync.String16(e.name);
        sync.String16(e.text);
        sync.String16(e.voice);
        sync.I32(e.secondary);
        sync.I32(e.start);
        sync.I32(e.volume);
        sync.I32(e.gain);
    }
}

void TKelLogData::SaveToStream(TMemoryStream& stream) const {
    TFieldSync sync = TFieldSync::Writer(stream);
    // Local copies give SyncSlots writable references without touching the members.
    int32_t count = count_;
    int32_t position = position_;
    // The writer only reads the slots.
    SyncSlots(sync, count, position, const_cast<std::array<TKelLogEntry, kSlots>&>(slots_));
}

void TKelLogData::LoadFromStream(TMemoryStream& stream) {
    // Remembered so that a failed read puts the stream back where this record began.
    const size_t start = stream.Position();
    TFieldSync sync = TFieldSync::Reader(stream);
    int32_t count = 0;
    int32_t position = 0;
    // Reads land in this separate array; slots_ is only replaced after everything succeeded.
    auto slots = std::make_unique<std::array<TKelLogEntry, kSlots>>();
    try {
        SyncSlots(sync, count, position, *slots);
        // position_ indexes slots_ in Add and At, so it must stay below kSlots; count_ may equal
        // it.
        if (count < 0 || count > kSlots || position < 0 || position >= kSlots) {
            throw EReadError("back-log: count or position out of range");
        }
    } catch (const EError&) {
        // Rewinds before rethrowing, so the caller sees the stream at the start of the record.
        stream.Seek(start);
        throw;
    }
    slots_ = std::move(*slots);
    count_ = count;
    position_ = position;
}

}  // namespace suzuri
