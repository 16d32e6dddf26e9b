// Shift-JIS (CP932) character scanning and ASCII-only case folding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace suzuri {

// A byte in 0x81-0x9F or 0xE0-0xFF starts a two-byte character.
constexpr bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

// Length in bytes of the character starting at s[i]: 2 for a lead byte with a byte after it,
// else 1.
inline size_t CharLength(std::string_view s, size_t i) {
    return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Folds ASCII letters only; both bytes of a two-byte character stay as they are.
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
void LowerAsciiInPlace(std::string& s);
void UpperAsciiInPlace(std::string& s);

// Comparison without regard to ASCII case (two-byte characters compare exactly).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// Position of the first character equal to c (a single byte, never a trail byte), or npos.
size_t FindChar(std::string_view s, char c, size_t from = 0);

// Position of the last character equal to c, or npos.
size_t FindLastChar(std::string_view s, char c);

// The extension of a game path's last component, from its last '.', or "" (Shift-JIS aware).
std::string_view FileExtension(std::string_view path);

// The longest prefix of at most `limit` bytes that does not cut a two-byte character in half.
std::string_view SjisPrefix(std::string_view text, size_t limit);

// Position of the first occurrence of needle that starts on a character boundary, or npos.
size_t FindText(std::string_view s, std::string_view needle, size_t from = 0);

}  // namespace suzuri
