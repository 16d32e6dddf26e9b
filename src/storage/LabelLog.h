// A persistent map from a lower-cased text key to a 32-bit number: the read-text log (script file
// and label → furthest line read) and the file log (file name → load count). Its stream is the
// hash table form of the .hash index with 4-byte values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/HashTableLib.h"

namespace suzuri {

class TLabelLog {
  public:
    TLabelLog() : table_(THashTable::kLabelLogBuckets) {}
    // -1 when the key has no entry.
    int32_t Get(std::string_view key);
    // False when the table is full.
    bool Set(std::string_view key, int32_t value);
    void Clear() { table_.Clear(); }
    uint32_t Count() const { return table_.Count(); }

    std::vector<uint8_t> Save() const;
    // Raises EError on damage (values that are not 4 bytes each included); the log is unchanged
    // then. An empty stream is an empty log.
    void Load(std::span<const uint8_t> bytes);

  private:
    THashTable table_;
};

}  // namespace suzuri
