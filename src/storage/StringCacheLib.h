// A small fixed-capacity cache from string key to a pointer-sized value, replaced round-robin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

struct TStringCacheData {
    uintptr_t value = 0;  // 0 = none
    std::string key;
    uint32_t hash = 0;
};

class TStringCache {
  public:
    explicit TStringCache(size_t capacity) : slots_(capacity) {}

    // Sum of byte x (position & 0xFF), positions from 1, in wrapping 32-bit arithmetic.
    static uint32_t KeyHash(std::string_view key);

    int Find(std::string_view key) const;
    void Put(std::string_view key, uintptr_t value);
    uintptr_t Lookup(std::string_view key, uintptr_t defaultValue) const;
    void Remove(std::string_view key);
    void Clear();

    size_t Capacity() const { return slots_.size(); }

  private:
    std::vector<TStringCacheData> slots_;
    size_t nextVictim_ = 0;
};

}  // namespace suzuri
