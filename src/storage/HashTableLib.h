// A string-keyed table of fixed-size values with a persistent file form (the .hash file of a pack,
// the label log). Keys are lower-cased (ASCII only); lookups go through a 32-slot cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "storage/StringCacheLib.h"

namespace suzuri {

struct THashTableIndexEntry {
    std::string key;  // lower-cased
    uint64_t valueOffset = 0;
};

class THashTable {
  public:
    static constexpr uint32_t kMaxEntries = 65535;
    static constexpr uint32_t kPackBuckets = 512;
    static constexpr uint32_t kLabelLogBuckets = 256;

    explicit THashTable(uint32_t buckets);

    // The bucket of a lower-cased key.
    uint32_t BucketOf(std::string_view lowerKey) const;

    // Adds or overwrites a value; false when the table is full (65 535 entries).
    bool Put(std::string_view key, const void* bytes, size_t size);
    // True when the key exists; copies size bytes of its value when a buffer is given. A value that
    // would reach past the data block (a damaged file) reads as absent.
    bool Get(std::string_view key, void* buffer = nullptr, size_t size = 0);
    void Clear();

    // False when the file does not exist or cannot be read; raises EError for a damaged file.
    bool LoadFromFile(const std::string& hostPath);
    // Raises EError with the file's fault; the table is left empty then.
    bool LoadFromStream(ByteReader& in);
    bool SaveToStream(std::vector<uint8_t>& out) const;

    uint32_t Buckets() const { return buckets_; }
    uint32_t Count() const { return count_; }
    // Every key with its value offset, bucket by bucket (for tools and tests).
    const std::vector<std::vector<THashTableIndexEntry>>& Index() const { return index_; }
    const std::vector<uint8_t>& DataBlock() const { return data_; }

  private:
    long FindOffset(const std::string& lowerKey);

    uint32_t buckets_;
    std::vector<std::vector<THashTableIndexEntry>> index_;
    std::vector<uint8_t> data_;
    uint32_t count_ = 0;
    TStringCache cache_{32};
};

}  // namespace suzuri
