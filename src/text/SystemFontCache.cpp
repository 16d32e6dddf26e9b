#include "text/SystemFontCache.h"

#include <algorithm>
#include <cstring>

namespace suzuri {

TGlyphKey::TGlyphKey(std::string_view faceName, int weightStep, int aaFactor, int height, int width,
                     uint32_t code, int flags)
    : weightStep(static_cast<uint8_t>(weightStep)),
      aaFactor(static_cast<uint8_t>(aaFactor)),
      flags(static_cast<uint8_t>(flags & 3)),
      height(static_cast<uint16_t>(height)),
      width(static_cast<uint16_t>(width)),
      code(code) {
    std::memcpy(face.data(), faceName.data(), std::min(faceName.size(), kFaceBytes));
}

size_t TGlyphKeyHash::operator()(const TGlyphKey& key) const {
    // FNV-1a over the fields.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char c : key.face) mix(static_cast<uint8_t>(c));
    mix(key.weightStep);
    mix(key.aaFactor);
    mix(key.flags);
    mix(key.height);
    mix(key.width);
    mix(key.code);
    return static_cast<size_t>(h);
}

const TCachedGlyph* TSystemFontCache::Find(const TGlyphKey& key) {
    auto it = index_.find(key);
    if (it == index_.end()) {
        ++misses_;
        return nullptr;
    }
    ++hits_;
    return &ring_[static_cast<size_t>(it->second)];
}

const TCachedGlyph& TSystemFontCache::Insert(TCachedGlyph glyph) {
    const size_t slot = static_cast<size_t>(next_);
    next_ = (next_ + 1) % kCapacity;
    if (used_[slot]) index_.erase(ring_[slot].key);
    // A key already cached elsewhere moves to the new slot.
    auto old = index_.find(glyph.key);
    if (old != index_.end()) {
        used_[static_cast<size_t>(old->second)] = false;
        index_.erase(old);
    }
    ring_[slot] = std::move(glyph);
    used_[slot] = true;
    index_[ring_[slot].key] = static_cast<int>(slot);
    return ring_[slot];
}

void TSystemFontCache::Clear() {
    for (TCachedGlyph& g : ring_) g = TCachedGlyph{};
    used_.fill(false);
    index_.clear();
    next_ = 0;
    hits_ = 0;
    misses_ = 0;
}

TSystemFontCache& SystemFontCache() {
    static TSystemFontCache cache;
    return cache;
}

}  // namespace suzuri
