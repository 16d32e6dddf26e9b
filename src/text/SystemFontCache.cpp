#include "text/SystemFontCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace suzuri {

TGlyphKey::TGlyphKey(std::string_view faceName, int weightStep, int aaFactor, int height, int width,
                     uint32_t code, int flags, bool vertical)
    : weightStep(static_cast<uint8_t>(weightStep)),
      aaFactor(static_cast<uint8_t>(aaFactor)),
      flags(static_cast<uint8_t>(flags & 3)),
      vertical(vertical ? 1 : 0),
      height(static_cast<uint16_t>(height)),
      width(static_cast<uint16_t>(width)),
      code(code) {
    std::memcpy(face.data(), faceName.data(), std::min(faceName.size(), kFaceBytes));
}

// The face bytes and the two bytes after them fill four 64-bit words.
static_assert(offsetof(TGlyphKey, weightStep) == TGlyphKey::kFaceBytes &&
              offsetof(TGlyphKey, aaFactor) == TGlyphKey::kFaceBytes + 1);

size_t TGlyphKeyHash::operator()(const TGlyphKey& key) const {
    uint64_t words[4];
    std::memcpy(words, key.face.data(), sizeof words);
    uint64_t h =
        key.code | static_cast<uint64_t>(key.width) << 32 | static_cast<uint64_t>(key.height) << 48;
    h ^= static_cast<uint64_t>(key.flags) << 21 | static_cast<uint64_t>(key.vertical) << 23;
    for (uint64_t w : words) {
        h ^= w;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return static_cast<size_t>(h);
}

TSystemFontCache::TSystemFontCache() {
    buckets_.fill(-1);
}

int TSystemFontCache::Lookup(const TGlyphKey& key, uint32_t hash) const {
    // At most half the buckets are taken: every run of them ends.
    for (size_t b = hash & kBucketMask;; b = (b + 1) & kBucketMask) {
        const int slot = buckets_[b];
        if (slot < 0) return -1;
        const size_t s = static_cast<size_t>(slot);
        if (hashes_[s] == hash && ring_[s].key == key) return slot;
    }
}

void TSystemFontCache::IndexAdd(int slot, uint32_t hash) {
    size_t b = hash & kBucketMask;
    while (buckets_[b] >= 0) b = (b + 1) & kBucketMask;
    buckets_[b] = static_cast<int16_t>(slot);
    hashes_[static_cast<size_t>(slot)] = hash;
    ++size_;
}

void TSystemFontCache::IndexRemove(int slot) {
    size_t hole = hashes_[static_cast<size_t>(slot)] & kBucketMask;
    while (buckets_[hole] != slot) hole = (hole + 1) & kBucketMask;
    // The entries after the hole in its run move back into it unless that would put them before
    // their own bucket (then a look-up would stop at the hole short of them).
    for (size_t b = (hole + 1) & kBucketMask; buckets_[b] >= 0; b = (b + 1) & kBucketMask) {
        const size_t home = hashes_[static_cast<size_t>(buckets_[b])] & kBucketMask;
        if (((b - home) & kBucketMask) >= ((b - hole) & kBucketMask)) {
            buckets_[hole] = buckets_[b];
            hole = b;
        }
    }
    buckets_[hole] = -1;
    --size_;
}

const TCachedGlyph* TSystemFontCache::Find(const TGlyphKey& key) {
    // Every pass of a style asks for the same glyph, and text repeats characters: the glyph found
    // last is tried before the index.
    const size_t last = static_cast<size_t>(last_);
    if (used_[last] && ring_[last].key == key) {
        ++hits_;
        return &ring_[last];
    }
    const int slot = Lookup(key, static_cast<uint32_t>(TGlyphKeyHash{}(key)));
    if (slot < 0) {
        ++misses_;
        return nullptr;
    }
    ++hits_;
    last_ = slot;
    return &ring_[static_cast<size_t>(slot)];
}

TCachedGlyph& TSystemFontCache::Claim(const TGlyphKey& key) {
    const size_t slot = static_cast<size_t>(next_);
    next_ = (next_ + 1) % kCapacity;
    ++generation_;
    if (used_[slot]) IndexRemove(static_cast<int>(slot));
    used_[slot] = false;
    // A key already cached elsewhere moves to the new slot.
    const int old = Lookup(key, static_cast<uint32_t>(TGlyphKeyHash{}(key)));
    if (old >= 0) {
        used_[static_cast<size_t>(old)] = false;
        IndexRemove(old);
    }
    claimed_ = static_cast<int>(slot);
    TCachedGlyph& glyph = ring_[slot];
    glyph.key = key;
    glyph.spans.clear();
    return glyph;
}

const TCachedGlyph& TSystemFontCache::Commit() {
    const size_t slot = static_cast<size_t>(claimed_);
    claimed_ = -1;
    TCachedGlyph& glyph = ring_[slot];
    const size_t rows = static_cast<size_t>(std::max(glyph.height, 0));
    if (glyph.spans.size() != rows) {
        // A bitmap smaller than its size says (a glyph made by hand) counts as blank.
        glyph.spans.assign(rows, glyphblend::TCoverSpan{});
        if (glyph.width > 0 && glyph.width <= UINT16_MAX &&
            glyph.coverage.size() >= static_cast<size_t>(glyph.width) * rows) {
            glyphblend::FindCoverSpans(glyph.coverage.data(), glyph.width, glyph.height,
                                       glyph.spans.data());
        }
    }
    used_[slot] = true;
    last_ = static_cast<int>(slot);
    IndexAdd(static_cast<int>(slot), static_cast<uint32_t>(TGlyphKeyHash{}(glyph.key)));
    return glyph;
}

const TCachedGlyph& TSystemFontCache::Insert(TCachedGlyph glyph) {
    TCachedGlyph& slot = Claim(glyph.key);
    slot.width = glyph.width;
    slot.height = glyph.height;
    slot.coverage = std::move(glyph.coverage);
    slot.advanceX = glyph.advanceX;
    slot.advanceY = glyph.advanceY;
    return Commit();
}

void TSystemFontCache::Clear() {
    for (TCachedGlyph& g : ring_) g = TCachedGlyph{};
    used_.fill(false);
    buckets_.fill(-1);
    size_ = 0;
    next_ = 0;
    claimed_ = -1;
    ++generation_;
    last_ = 0;
    hits_ = 0;
    misses_ = 0;
}

TSystemFontCache& SystemFontCache() {
    static TSystemFontCache cache;
    return cache;
}

}  // namespace suzuri
