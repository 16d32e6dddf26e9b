/*
 * Reads an archive held whole in memory: a 256-byte header, then a directory of 268-byte entries,
 * then entry data at absolute positions. The constructor parses the directory once. Each Load
 * searches it, bounds-checks the entry and returns its bytes, copied or byte-pair decoded as the
 * header's first byte says.
 */
#include "storage/BitmapArchive.h"

#include <cstring>

#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"

namespace suzuri {

namespace {
constexpr size_t kHeaderSize = 256;
constexpr size_t kDirEntrySize = 268;
}  // namespace

TBitmapArchive::TBitmapArchive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    const std::string notArchive = SysText("ビットマップアーカイブとして扱えないデータです");
    if (bytes_.size() < kHeaderSize || std::memcmp(bytes_.data() + 4, "VRK0", 4) != 0) {
        throw EVRKError(notArchive);
    }
    compressed_ = bytes_[0] == 1;
    const uint32_t count = LoadLE32(bytes_.data() + 8);
    // The 64-bit product cannot wrap. A 1000-byte file allows at most 2 entries, because 3 × 268
    // exceeds the 744 bytes left.
    if (uint64_t{count} * kDirEntrySize > bytes_.size() - kHeaderSize) throw EVRKError(notArchive);
    entries_.reserve(count);
    const uint8_t* p = bytes_.data() + kHeaderSize;
    for (uint32_t i = 0; i < count; ++i, p += kDirEntrySize) {
        Entry e;
        e.position = LoadLE32(p);
        e.storedSize = LoadLE32(p + 4);
        e.decodedSize = LoadLE32(p + 8);
        const char* id = reinterpret_cast<const char*>(p + 12);
        // The identifier fills the entry's last 256 bytes, and strnlen keeps an unterminated name
        // inside them.
        e.identifier.assign(id, strnlen(id, 256));
        entries_.push_back(std::move(e));
    }
}

TBitmapArchive TBitmapArchive::FromFile(const std::string& hostPath) {
    auto bytes = ReadHostFile(hostPath);
    if (!bytes) throw EVRKError("cannot read " + hostPath);
    return TBitmapArchive(std::move(*bytes));
}

std::vector<uint8_t> TBitmapArchive::Load(std::string_view identifier) const {
    // When identifiers are duplicated, the first matching entry wins.
    for (const Entry& e : entries_) {
        if (!SameText(e.identifier, identifier)) continue;
        const uint64_t avail = e.position <= bytes_.size() ? bytes_.size() - e.position : 0;
        if (e.position > bytes_.size() || e.storedSize > avail) {
            throw EVRKError("archive entry lies outside the archive: " + e.identifier);
        }
        std::span<const uint8_t> stored(bytes_.data() + e.position, e.storedSize);
        if (!compressed_) {
            // Only the first decodedSize bytes of a larger stored entry are returned.
            if (e.decodedSize > stored.size()) {
                throw EVRKError("archive entry is truncated: " + e.identifier);
            }
            return std::vector<uint8_t>(stored.begin(), stored.begin() + e.decodedSize);
        }
        try {
            // Block sizes are 32-bit here. Decoder errors are rethrown as EVRKError, so callers
            // catch one type.
            return BytePairDecodeBlocks(stored, false, e.decodedSize);
        } catch (const EError& err) {
            throw EVRKError(err.what());
        }
    }
    std::string text = SysText("アーカイブ内には指定されたID '%s' を持つデータが見つかりません");
    text.replace(text.find("%s"), 2, identifier);
    throw EVRKError(text);
}

}  // namespace suzuri
