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

const TCachedGlyph* TSystemFontCache::Find(const TGlyphKey& key) {
    // Every pass of a style asks for the same glyph, and text repeats characters: the glyph found
    // last is tried before the index.
    const size_t last = static_cast<size_t>(last_);
    if (used_[last] && ring_[last].key == key) {
        ++hits_;
        return &ring_[last];
    }
    auto it = index_.find(key);
    if (it == index_.end()) {
        ++misses_;
        return nullptr;
    }
    ++hits_;
    last_ = it->second;
    return &ring_[static_cast<size_t>(it->second)];
}

TCachedGlyph& TSystemFontCache::Claim(const TGlyphKey& key) {
    const size_t slot = static_cast<size_t>(next_);
    next_ = (next_ + 1) % kCapacity;
    ++generation_;
    if (used_[slot]) index_.erase(ring_[slot].key);
    used_[slot] = false;
    // A key already cached elsewhere moves to the new slot.
    auto old = index_.find(key);
    if (old != index_.end()) {
        used_[static_cast<size_t>(old->second)] = false;
        index_.erase(old);
    }
    claimed_ = static_cast<int>(slot);
    TCachedGlyph& glyph = ring_[slot];
    glyph.key = key;
    return glyph;
}

const TCachedGlyph& TSystemFontCache::Commit() {
    const size_t slot = static_cast<size_t>(claimed_);
    claimed_ = -1;
    TCachedGlyph& glyph = ring_[slot];
    // A bitmap smaller than its size says (a glyph made by hand) counts as blank.
    glyph.spans.assign(static_cast<size_t>(std::max(glyph.height, 0)), glyphblend::TCoverSpan{});
    if (glyph.width > 0 && glyph.width <= UINT16_MAX &&
        glyph.coverage.size() >= static_cast<size_t>(glyph.width) * glyph.spans.size()) {
        glyphblend::FindCoverSpans(glyph.coverage.data(), glyph.width, glyph.height,
                                   glyph.spans.data());
    }
    used_[slot] = true;
    last_ = static_cast<int>(slot);
    index_.emplace(glyph.key, static_cast<int>(slot));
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
    index_.clear();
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
