// The pieces of the "misc" object (kind 29) that have rules of their own: the unique identifier's
// text, the 16-bit text checksum, the "code" text scrambling, and the file-name functions. Texts
// are CP932; file names split at "\", "/" and ":" (never at the second byte of a two-byte
// character).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace suzuri {

// The 32 upper-case hexadecimal digits made from a 128-bit identifier in memory order: four words
// of its bytes, each stirred 31 times by a rotation and two exclusive-ors (a one-to-one step).
std::string UniqueIdText(const std::array<uint8_t, 16>& id);

// The checksum of "crc": the bits of each byte, least significant first, through a 16-stage
// register dividing by x^16 + x^12 + x^5 + 1 without augmenting; stage 0 is the top bit.
uint16_t TextChecksum16(std::string_view text);

// "code": scrambled with the name scrambler and a key of the engine's own, then written as
// hexadecimal (low nibble first); decoding accepts either case, reads a bad digit as 0 and
// ignores an odd last character.
std::string EncodeText(std::string_view text);
std::string DecodeText(std::string_view hex);

// The folder part including its last separator; the name after it; the extension from the last
// "." of the name (with the dot, or empty); the name with its extension replaced by `ext` as given.
std::string FileFolderPart(std::string_view path);
std::string FileNamePart(std::string_view path);
std::string FileExtensionPart(std::string_view path);
std::string ReplaceFileExtension(std::string_view path, std::string_view ext);

}  // namespace suzuri
