/*
 * Keeps key-value pairs in a fixed vector of slots searched linearly, comparing a cheap hash
 * before the key. A new key overwrites the slot under a round-robin cursor, whatever that slot
 * holds, so a slot freed by Remove is not the next one filled.
 */
#include "storage/StringCacheLib.h"

namespace suzuri {

uint32_t TStringCache::KeyHash(std::string_view key) {
    uint32_t h = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        // Weights wrap every 256 positions, so the byte at position 256 counts zero; for "ab" the
        // hash is 97 × 1 + 98 × 2 = 293.
        h += static_cast<uint32_t>(static_cast<uint8_t>(key[i])) * ((i + 1) & 0xFF);
    }
    return h;
}

int TStringCache::Find(std::string_view key) const {
    if (key.empty()) return -1;
    const uint32_t h = KeyHash(key);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].hash == h && slots_[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

void TStringCache::Put(std::string_view key, uintptr_t value) {
    if (slots_.empty()) return;
    int i = Find(key);
    size_t slot;
    if (i >= 0) {
        slot = static_cast<size_t>(i);
    } else {
        // An empty key is never found, so putting one always takes the next victim slot, and
        // Lookup of it returns the default.
        slot = nextVictim_;
        nextVictim_ = (nextVictim_ + 1) % slots_.size();
    }
    slots_[slot].value = value;
    slots_[slot].key = key;
    slots_[slot].hash = KeyHash(key);
}

uintptr_t TStringCache::Lookup(std::string_view key, uintptr_t defaultValue) const {
    int i = Find(key);
    return i < 0 ? defaultValue : slots_[static_cast<size_t>(i)].value;
}

void TStringCache::Remove(std::string_view key) {
    int i = Find(key);
    if (i >= 0) slots_[static_cast<size_t>(i)] = TStringCacheData{};
}

void TStringCache::Clear() {
    for (auto& s : slots_) s = TStringCacheData{};
}

}  // namespace suzuri
