// The data-encoding building blocks shared by packs, save data and animated bitmaps: the keyed
// block scrambler, the name scrambler, the 32-bit block checksum, the byte-pair compressed stream
// and the checksummed block. All of them are defined bit for bit; docs/formats.md describes them
// for tool writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace suzuri {

// Fixed constants of the formats. Writers and readers must agree on them.
inline constexpr uint32_t kBlockScrambleW = 0x6B2E9A5D;  // whitening constant
inline constexpr uint32_t kBlockScrambleV = 0x3C8F41A7;  // initial state
inline constexpr uint32_t kBlockScrambleT = 0x9E3779B9;  // step
inline constexpr uint8_t kNameScrambleC = 0xA7;
inline constexpr uint32_t kHashIndexKey = 0x48534B31;    // .hash files and the label log
inline constexpr uint32_t kPackEntryKey = 0x50454B59;    // scrambled pack entries
inline constexpr uint32_t kPackNameKey = 0x4E4D4B5D;     // pack entry names (low byte used)
inline constexpr uint32_t kDefaultCodeKey = 0x00B5C3D1;  // CodeKey when Game.dat gives none
inline constexpr uint8_t kCodeCommandKey = 0x3B;         // the script's string encoding command

inline constexpr uint32_t kBytePairMagic = 0xFF435031;  // "1PC\xFF"
inline constexpr uint32_t kBytePairFlagU16Sizes = 1;
inline constexpr size_t kBytePairMaxDecoded = 64u * 1024 * 1024;
inline constexpr uint32_t kChecksummedMagic = 0xFD324D4E;

// Scrambles or unscrambles whole 8-byte blocks in place; the last size % 8 bytes stay unchanged.
void BlockScramble(uint8_t* data, size_t size, bool decode, uint32_t key);

// Scrambles a text with the name scrambler; the operation is its own inverse.
void NameScramble(uint8_t* data, size_t size, uint32_t key);
void NameScramble(std::string& text, uint32_t key);

// Block checksum over whole 8-byte blocks (trailing bytes are not covered; less than 8 bytes
// gives 0).
uint32_t BlockChecksum(const uint8_t* data, size_t size);
inline uint32_t BlockChecksum(std::span<const uint8_t> s) {
    return BlockChecksum(s.data(), s.size());
}

// Decodes a byte-pair compressed stream in either container form. Raises EError for a stream that
// is damaged (truncated, self-referencing codes, expanding past or short of its declared size) or
// declares more than 64 MiB. Never reads past the input or writes past the declared size.
std::vector<uint8_t> BytePairDecode(std::span<const uint8_t> in);

// Decodes bare blocks (pair table, data size, data; repeated until the input ends) that must give
// exactly outSize bytes. Raises EError on damage or for more than 64 MiB.
std::vector<uint8_t> BytePairDecodeBlocks(std::span<const uint8_t> in, bool u16Sizes,
                                          size_t outSize);

// Encodes into the container form with 16-bit block sizes (flags 1).
std::vector<uint8_t> BytePairEncode(std::span<const uint8_t> in);

// Checksummed block: magic, checksum of the payload, payload size, payload.
std::vector<uint8_t> WrapChecksummed(std::span<const uint8_t> payload);
// The payload of a checksummed block; raises EError on a wrong magic, size or checksum.
std::span<const uint8_t> UnwrapChecksummed(std::span<const uint8_t> block);

}  // namespace suzuri
