// The key=value text form shared by the settings files, layout files and the message table, and the
// comma-separated value lists inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

// Lines separated by CR, LF or CR LF. A line's key is everything before its first "=", its value
// everything after, neither trimmed; keys compare without regard to ASCII case and the first
// matching line wins. Lines without "=" are kept for rewriting but never match.
class TKeyValueText {
  public:
    TKeyValueText() = default;
    explicit TKeyValueText(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    void Clear() { lines_.clear(); }

    bool Has(std::string_view key) const { return Find(key) >= 0; }
    // The value of the first line with this key, or the empty text.
    std::string Get(std::string_view key) const;
    // Replaces the first line with this key in place, or appends a new line.
    void Set(std::string_view key, std::string_view value);
    // Removes every line with this key.
    void Remove(std::string_view key);

    // The lines joined with CR LF.
    std::string ToText() const;
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    long Find(std::string_view key) const;
    std::vector<std::string> lines_;
};

// The key of a line (the text before its first "="), or nullopt for a line without one.
std::optional<std::string_view> LineKey(std::string_view line);

// An integer setting: decimal with an optional sign, or hexadecimal after "$". Nullopt for an empty
// or malformed text, or one outside 64 bits.
std::optional<int64_t> ParseSettingInt(std::string_view text);

// Splits a text into items at a separator (one character, two-byte allowed), Shift-JIS aware:
// - a separator inside double quotes, or inside (), [] or {} brackets, does not split; the quotes
//   and brackets stay in the items;
// - with dropBlanks, spaces and tabs outside double quotes are removed;
// - with stopAtComment, "//" outside double quotes ends the text;
// - with splitAtLineBreak, a CR LF pair splits as well (the pair itself is dropped);
// - a text ending in the separator yields a final empty item; an empty text yields no item.
struct SplitOptions {
    bool dropBlanks = true;
    bool stopAtComment = true;
    bool splitAtLineBreak = false;
};
std::vector<std::string> SplitList(std::string_view text, std::string_view separator,
                                   SplitOptions options = {});

// The value-list rule of settings and layout files: split at commas, blanks dropped, "//" comment.
inline std::vector<std::string> SplitValueList(std::string_view value) {
    return SplitList(value, ",", SplitOptions{});
}

// A layout value: lower-cased, split as a value list and padded with empty items to at least
// `minItems` items, so that a missing item reads as 0 or empty.
std::vector<std::string> SplitLayoutValue(std::string_view value, size_t minItems = 8);

}  // namespace suzuri
