/*
 * Implements THashTable. Values lie back to back in one byte block, and each bucket lists its keys
 * with their offsets into that block. A lookup lower-cases the key, tries the 32-slot cache, then
 * scans the key's bucket and caches a hit. The file form is a 32-byte header followed by the
 * bucket lists and the data block, byte-pair encoded and then block-scrambled with kHashIndexKey.
 * Loading undoes these steps in reverse and checks every count and offset before keeping anything.
 */
#include "storage/HashTableLib.h"

#include <cstring>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"

namespace suzuri {

namespace {
constexpr char kHashMagic[] = "HashVer1.2";
constexpr size_t kHeaderSize = 32;
}  // namespace

THashTable::THashTable(uint32_t buckets) : buckets_(buckets ? buckets : 1), index_(buckets_) {}

uint32_t THashTable::BucketOf(std::string_view lowerKey) const {
    // A signed 32-bit sum in the file format; keys short enough to be stored never overflow it.
    const uint32_t sum = TStringCache::KeyHash(lowerKey);
    const int32_t s = static_cast<int32_t>(sum);
    // For a non-negative sum both branches agree, so with 512 buckets a sum of 1000 lands in
    // bucket 488; a sum whose sign bit is set is reduced as unsigned.
    return s >= 0 ? static_cast<uint32_t>(s) % buckets_ : sum % buckets_;
}

long THashTable::FindOffset(const std::string& lowerKey) {
    // The cache holds the offsets of keys already found, so a hit skips the bucket scan.
    int slot = cache_.Find(lowerKey);
    if (slot >= 0) return static_cast<long>(cache_.Lookup(lowerKey, 0));
    for (const auto& rec : index_[BucketOf(lowerKey)]) {
        if (rec.key == lowerKey) {
            cache_.Put(lowerKey, static_cast<uintptr_t>(rec.valueOffset));
            return static_cast<long>(rec.valueOffset);
        }
    }
    return -1;
}

bool THashTable::Put(std::string_view key, const void* bytes, size_t size) {
    // The limit is checked before the lookup, so a full table also refuses to overwrite an
    // existing key.
    if (count_ >= kMaxEntries) return false;
    std::string lower = LowerAscii(key);
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    long at = FindOffset(lower);
    if (at >= 0) {
        size_t pos = static_cast<size_t>(at);
        // An existing value is overwritten at its old offset; the block grows when the new value
        // would reach past its end.
        if (pos + size > data_.size()) data_.resize(pos + size);
        if (size) std::memcpy(data_.data() + pos, src, size);
        return true;
    }
    // A new key's value is appended, so its offset is the block's size before the insert.
    const uint64_t pos = data_.size();
    data_.insert(data_.end(), src, src + size);
    index_[BucketOf(lower)].push_back({lower, pos});
    cache_.Put(lower, static_cast<uintptr_t>(pos));
    ++count_;
    return true;
}

bool THashTable::Get(std::string_view key, void* buffer, size_t size) {
    long at = FindOffset(LowerAscii(key));
    if (at < 0) return false;
    if (buffer && size) {
        const size_t pos = static_cast<size_t>(at);
        // Written as a subtraction so that pos + size cannot wrap; a value too short for the
        // request reads as absent.
        if (pos > data_.size() || size > data_.size() - pos) return false;
        std::memcpy(buffer, data_.data() + pos, size);
    }
    return true;
}

void THashTable::Clear() {
    for (auto& b : index_) b.clear();
    cache_.Clear();
    data_ = {};
    count_ = 0;
}

bool THashTable::LoadFromFile(const std::string& hostPath) {
    auto bytes = ReadHostFile(hostPath);
    if (!bytes) return false;
    ByteReader in(*bytes);
    return LoadFromStream(in);
}

bool THashTable::LoadFromStream(ByteReader& in) {
    // Clearing first keeps a load from mixing with earlier contents.
    Clear();
    try {
        if (in.Remaining() < kHeaderSize) throw EError(SysText("ファイルヘッダが異なります"));
        std::span<const uint8_t> magic = in.ReadSpan(16);
        size_t len = 0;
        while (len < 16 && magic[len] != 0) ++len;
        if (!SameText(std::string_view(reinterpret_cast<const char*>(magic.data()), len),
                      "hashver1.2")) {
            throw EError(SysText("ファイルヘッダが異なります"));
        }
        const uint32_t buckets = in.ReadU32();
        // The bucket count is fixed at construction; a file made for another count is refused,
        // because every key's bucket would differ.
        if (buckets != buckets_) throw EError(SysText("ハッシュテーブルの大きさが異なります"));
        const uint32_t count = in.ReadU32();
        const uint32_t dataSize = in.ReadU32();
        const uint32_t storedSize = in.ReadU32();
        if (count > kMaxEntries) throw EError("hash file declares too many entries");
        if (storedSize > in.Remaining()) throw EError("hash file is truncated");

        std::span<const uint8_t> stored = in.ReadSpan(storedSize);
        // The stored bytes are copied because BlockScramble works in place and the input is
        // read-only.
        std::vector<uint8_t> packed(stored.begin(), stored.end());
        BlockScramble(packed.data(), packed.size(), true, kHashIndexKey);
        std::vector<uint8_t> block = BytePairDecode(packed);

        // Each bucket needs at least its u16 count and each entry at least 10 bytes; checking that
        // first keeps a damaged count from driving a long loop.
        const uint64_t minimum = uint64_t{buckets_} * 2 + uint64_t{count} * 10 + dataSize;
        // For example, 512 buckets, 100 entries and 200 data bytes need at least 1024 + 1000 + 200
        // = 2224 decoded bytes.
        if (minimum > block.size()) throw EError("hash file index is truncated");
        ByteReader idx(block);
        uint64_t total = 0;
        for (uint32_t b = 0; b < buckets_; ++b) {
            const uint16_t n = idx.ReadU16();
            total += n;
            if (total > count) throw EError("hash file buckets hold more entries than declared");
            auto& bucket = index_[b];
            bucket.reserve(n);
            for (uint16_t k = 0; k < n; ++k) {
                THashTableIndexEntry rec;
                rec.key = idx.ReadString16();
                rec.valueOffset = idx.ReadU64();
                // An offset equal to dataSize is allowed here; Get checks each value's length
                // against the block when it is read.
                if (rec.valueOffset > dataSize)
                    throw EError("hash file value lies outside its data");
                bucket.push_back(std::move(rec));
            }
        }
        if (total != count) throw EError("hash file buckets hold fewer entries than declared");
        if (idx.Remaining() != dataSize) throw EError("hash file data block has the wrong size");
        data_.assign(idx.Current(), idx.Current() + dataSize);
        count_ = count;
    } catch (const EReadError&) {
        Clear();
        throw EError("hash file is truncated");
    } catch (...) {
        Clear();
        throw;
    }
    return true;
}

bool THashTable::SaveToStream(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> block;
    ByteWriter w(block);
    for (const auto& bucket : index_) {
        // Counts are written with the widths the loader reads: 16 bits per bucket count and 32
        // bits in the header.
        w.WriteU16(static_cast<uint16_t>(bucket.size()));
        for (const auto& rec : bucket) {
            w.WriteString16(rec.key);
            w.WriteU64(rec.valueOffset);
        }
    }
    w.Write(data_.data(), data_.size());
    std::vector<uint8_t> packed = BytePairEncode(block);
    BlockScramble(packed.data(), packed.size(), false, kHashIndexKey);

    ByteWriter o(out);
    uint8_t magic[16] = {};
    std::memcpy(magic, kHashMagic, sizeof kHashMagic - 1);
    o.Write(magic, 16);
    o.WriteU32(buckets_);
    o.WriteU32(count_);
    o.WriteU32(static_cast<uint32_t>(data_.size()));
    o.WriteU32(static_cast<uint32_t>(packed.size()));
    o.Write(packed.data(), packed.size());
    return true;
}

}  // namespace suzuri
