// TSystemFontCache: the glyphs the platform fonts rasterised, shared by every slot. 512 entries
// used as a ring (a new glyph replaces the oldest), found by a key that holds every parameter
// that changes the bitmap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/GlyphBlend.h"

namespace suzuri {

// Compared byte for byte: the face name cut to 30 bytes (zero-padded), and the rest. `vertical`
// marks a vertical form that is a glyph of its own (punctuation and brackets); a character that
// keeps its glyph down the line is cached once, under its horizontal key.
struct TGlyphKey {
    static constexpr size_t kFaceBytes = 30;
    std::array<char, kFaceBytes> face{};
    uint8_t weightStep = 0;
    uint8_t aaFactor = 1;
    uint8_t flags = 0;  // two bits
    uint8_t vertical = 0;
    uint16_t height = 0;
    uint16_t width = 0;
    uint32_t code = 0;

    TGlyphKey() = default;
    TGlyphKey(std::string_view faceName, int weightStep, int aaFactor, int height, int width,
              uint32_t code, int flags, bool vertical = false);
    bool operator==(const TGlyphKey&) const = default;
};

struct TGlyphKeyHash {
    size_t operator()(const TGlyphKey& key) const;
};

// A rasterised glyph: `width` × `height` coverage bytes (0..255), and the glyph's own advance.
// `spans` (one per row, set by the rasteriser or else by the cache) say where each row's coverage
// lies, so that drawing never walks a blank margin.
struct TCachedGlyph {
    TGlyphKey key;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
    int advanceX = 0;
    int advanceY = 0;
    std::vector<glyphblend::TCoverSpan> spans;
};

class TSystemFontCache {
  public:
    static constexpr int kCapacity = 512;

    TSystemFontCache();

    // The glyph of that key, or null; counts a hit or a miss.
    const TCachedGlyph* Find(const TGlyphKey& key);
    // Stores the glyph in the next ring slot (the oldest glyph leaves) and returns it, its row
    // spans worked out.
    const TCachedGlyph& Insert(TCachedGlyph glyph);
    // Insert in two steps, for a glyph drawn straight into its slot: Claim empties the next ring
    // slot (the oldest glyph leaves; its buffers stay for the new one) and gives it the key; the
    // caller fills in the bitmap and advance, and may give the row spans (one per row); Commit
    // works out the row spans unless given and makes the glyph findable. Nothing else may be done
    // with the cache in between.
    TCachedGlyph& Claim(const TGlyphKey& key);
    const TCachedGlyph& Commit();
    // Empties the ring and the counters.
    void Clear();

    int Size() const { return size_; }
    // Changes whenever a glyph is stored or the cache emptied: a glyph found before stays where it
    // was found as long as the generation is the same.
    uint64_t Generation() const { return generation_; }
    // Counts a hit for a glyph found again through a pointer kept while the generation held.
    void CountHit() { ++hits_; }
    uint64_t Hits() const { return hits_; }
    uint64_t Misses() const { return misses_; }

  private:
    // The index: ring slots by key, open addressing with linear probing in a table at most half
    // full, so that a miss allocates nothing and a look-up reads one short run of buckets.
    static constexpr size_t kBuckets = 2 * kCapacity;  // a power of two
    static constexpr size_t kBucketMask = kBuckets - 1;
    static_assert((kBuckets & kBucketMask) == 0 && kCapacity <= INT16_MAX);

    std::array<TCachedGlyph, kCapacity> ring_;
    std::array<bool, kCapacity> used_{};
    int next_ = 0;
    int claimed_ = -1;                       // the slot Claim handed out, until Commit
    int last_ = 0;                           // the slot of the glyph found or stored last
    std::array<int16_t, kBuckets> buckets_;  // a ring slot, or -1 for an empty bucket
    // The hash of each indexed slot's key: probing compares it before the key, and removing an
    // entry finds where the ones after it belong without hashing their keys again.
    std::array<uint32_t, kCapacity> hashes_{};
    int size_ = 0;
    int Lookup(const TGlyphKey& key, uint32_t hash) const;  // the key's ring slot, or -1
    void IndexAdd(int slot, uint32_t hash);
    void IndexRemove(int slot);
    uint64_t generation_ = 0;
    uint64_t hits_ = 0;
    uint64_t misses_ = 0;
};

// The cache every platform font shares.
TSystemFontCache& SystemFontCache();

}  // namespace suzuri
