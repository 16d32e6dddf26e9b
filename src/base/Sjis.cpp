/*
 * Scans CP932 text one character at a time, so case folding, comparison and searching step over
 * two-byte characters whole and never treat a trail byte as ASCII. The case helpers fold only
 * one-byte characters. The search helpers return byte offsets, or npos.
 */
#include "base/Sjis.h"

namespace suzuri {

std::string LowerAscii(std::string_view s) {
    std::string r(s);
    LowerAsciiInPlace(r);
    return r;
}

void LowerAsciiInPlace(std::string& s) {
    // Trail bytes can fall in 0x41-0x5A, the range of 'A'-'Z'; stepping by character leaves them
    // unfolded.
    for (size_t i = 0; i < s.size();) {
        size_t n = CharLength(s, i);
        if (n == 1) s[i] = AsciiLower(s[i]);
        i += n;
    }
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    UpperAsciiInPlace(r);
    return r;
}

void UpperAsciiInPlace(std::string& s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = CharLength(s, i);
        if (n == 1) s[i] = AsciiUpper(s[i]);
        i += n;
    }
}

int CompareText(std::string_view a, std::string_view b) {
    size_t i = 0;
    while (i < a.size() && i < b.size()) {
        // The character length comes from a alone. A two-byte character compares its bytes
        // exactly; a one-byte character compares after lowering.
        size_t n = CharLength(a, i);
        for (size_t k = 0; k < n && i + k < b.size(); ++k) {
            unsigned char x = static_cast<unsigned char>(a[i + k]);
            unsigned char y = static_cast<unsigned char>(b[i + k]);
            if (n == 1) {
                x = static_cast<unsigned char>(AsciiLower(static_cast<char>(x)));
                y = static_cast<unsigned char>(AsciiLower(static_cast<char>(y)));
            }
            if (x != y) return x < y ? -1 : 1;
        }
        i += n;
    }
    // When the common prefix is equal, the shorter text sorts first, so "ab" comes before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

size_t FindChar(std::string_view s, char c, size_t from) {
    for (size_t i = from; i < s.size(); i += CharLength(s, i)) {
        if (s[i] == c) return i;
    }
    return std::string_view::npos;
}

size_t FindLastChar(std::string_view s, char c) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (s[i] == c) found = i;
    }
    return found;
}

std::string_view FileExtension(std::string_view path) {
    size_t start = 0;
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (path[i] == '\\' || path[i] == '/') {
            start = i + 1;
            // A separator forgets any earlier dot, so "a.b\\c" has no extension while "a\\b.txt"
            // gives ".txt".
            dot = std::string_view::npos;
        } else if (path[i] == '.') {
            dot = i;
        }
    }
    return dot == std::string_view::npos || dot < start ? std::string_view{} : path.substr(dot);
}

std::string_view SjisPrefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = end + CharLength(text, end);
        // The loop stops before a character that would cross the limit. For one ASCII byte
        // followed by a two-byte character with limit 2, the result is the one-byte prefix.
        if (next > limit) break;
        end = next;
    }
    return text.substr(0, end);
}

size_t FindText(std::string_view s, std::string_view needle, size_t from) {
    if (needle.empty()) return from <= s.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= s.size(); i += CharLength(s, i)) {
        if (s.compare(i, needle.size(), needle) == 0) return i;
    }
    return std::string_view::npos;
}

}  // namespace suzuri
