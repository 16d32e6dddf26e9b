// CP932 <-> UTF-8 conversion through iconv. Inside the engine all text is CP932; UTF-8 appears only
// at the platform edge (file names on disk, fonts, captions, dialogs, JSON dumps, tool output).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suzuri {

// Strict conversions: nullopt when the input holds a byte sequence the other side cannot express.
std::optional<std::string> TryCp932ToUtf8(std::string_view cp932);
std::optional<std::string> TryUtf8ToCp932(std::string_view utf8);

// Lenient conversions for display: an unconvertible byte becomes '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// The characters of CP932 text as Unicode code points, for the font rasteriser; an unconvertible
// byte becomes '?'.
std::u32string Cp932ToCodePoints(std::string_view cp932);

// The engine's own texts are written in the sources as UTF-8 literals; this returns their CP932
// form, converted once and kept for the life of the process.
const std::string& SysText(std::string_view utf8);
inline const std::string& SysText(const char8_t* utf8) {
    return SysText(std::string_view(reinterpret_cast<const char*>(utf8)));
}

}  // namespace suzuri
