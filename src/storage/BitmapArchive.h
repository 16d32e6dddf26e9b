// The read-only bitmap archive from which the display device can load a surface by identifier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"

namespace suzuri {

class EVRKError : public EError {
  public:
    using EError::EError;
};

class TBitmapArchive {
  public:
    struct Entry {
        uint32_t position = 0;  // absolute position in the archive
        uint32_t storedSize = 0;
        uint32_t decodedSize = 0;
        std::string identifier;
    };

    // Parses the header and directory; raises EVRKError for data that is not such an archive or
    // whose directory lies outside it.
    explicit TBitmapArchive(std::vector<uint8_t> bytes);
    static TBitmapArchive FromFile(const std::string& hostPath);

    bool Compressed() const { return compressed_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The decoded data of the first entry with this identifier (compared without regard to case).
    std::vector<uint8_t> Load(std::string_view identifier) const;

  private:
    std::vector<uint8_t> bytes_;
    bool compressed_ = false;
    std::vector<Entry> entries_;
};

}  // namespace suzuri
