// Writes pack archives (.pack with its .hash). The engine only reads packs; this is for the pack
// tool and for tests that build fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FilePackLib.h"
#include "storage/HashTableLib.h"

namespace suzuri {

class TPackWriter {
  public:
    struct Options {
        bool compress = true;  // stored compressed only when that is smaller
        bool scramble = true;
    };

    // Starts writing packHostPath (its .hash beside it). Nothing replaces an existing pack until
    // Finish succeeds. Raises EError when the temporary file cannot be created.
    explicit TPackWriter(std::string packHostPath);
    ~TPackWriter();
    TPackWriter(const TPackWriter&) = delete;
    TPackWriter& operator=(const TPackWriter&) = delete;

    // The entry name is a game-relative CP932 path; it is stored lower-cased with backslashes.
    // Raises EError for a duplicate or empty name, or past 65 535 entries.
    void Add(std::string_view name, std::span<const uint8_t> bytes, Options options);
    void Add(std::string_view name, std::span<const uint8_t> bytes) { Add(name, bytes, Options{}); }

    // Writes the index and trailer, then the .hash, and moves both into place.
    void Finish();

    // The stored name of an entry: lower-cased, "/" turned into "\", leading separators dropped.
    static std::string EntryName(std::string_view name);

  private:
    void Write(const void* data, size_t size);

    std::string packPath_;
    std::string tempPack_;
    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    std::vector<std::string> names_;
    std::vector<PackEntry> entries_;
    THashTable table_{THashTable::kPackBuckets};
    bool finished_ = false;
};

}  // namespace suzuri
