// The key lookup shared by the readers of the settings and table files: each key's first value,
// found without regard to ASCII case, and the 32-bit integer rule of settings values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace suzuri {

// Lines and keys as in TKeyValueText. The readers look up a few hundred keys; an index of first
// values by lower-cased key keeps that linear in the file's size.
class TSettingsIndex {
  public:
    explicit TSettingsIndex(std::string_view text);

    // The value of the first line with this key, or the empty text.
    std::string Get(std::string_view key) const;
    // The value as a 32-bit integer, or the fallback when it is absent or malformed. "$" values
    // wrap like a 32-bit register ("$FFFFFFFF" is -1); decimal values outside the range count as
    // malformed.
    int32_t Int(std::string_view key, int32_t fallback) const;

  private:
    std::unordered_map<std::string, std::string> values_;  // emplace keeps the first line's
};

// A numbered key: the pattern holds one "%d" (or two, for the second form) and the result must
// fit 63 characters, e.g. IndexedKey("Font[%d].Name", 2) is "Font[2].Name".
std::string IndexedKey(const char* pattern, int i);
std::string IndexedKey(const char* pattern, int i, int j);

}  // namespace suzuri
