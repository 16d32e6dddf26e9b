/*
 * Reads pack archives. TFilePack finds the 28-byte trailer at the end of a .pack file, checks that
 * the index it points to lies inside the file, and keeps three things: the unscrambled names, the
 * entry records and a map from each name to the first entry of that name. An entry is read with
 * pread and checked against its block checksum when checking is on. It is then unscrambled and
 * byte-pair decoded as its record says. THashFilePack puts an optional .hash table of 2-byte entry
 * numbers in front of the pack and turns every loading failure into one EError.
 */
#include "storage/FilePackLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"

namespace suzuri {

namespace {

// Reads exactly n bytes at pos, looping because pread may return fewer; an interrupted call is
// retried, and an error or end of file before n bytes gives false.
bool ReadAt(int fd, uint64_t pos, void* dst, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(pos));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        pos += static_cast<uint64_t>(r);
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

// Only a dot after the last slash starts an extension: "a/b.pack" gives "a/b.hash", while
// "dir.v/file" has none there and gives "dir.v/file.hash".
std::string ReplaceExtension(const std::string& path, std::string_view ext) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + std::string(ext);
    }
    return path.substr(0, dot) + std::string(ext);
}

TFilePack::TFilePack(std::string hostPath, bool keepOpen)
    : fileName_(std::move(hostPath)), keepOpen_(keepOpen) {
    // The descriptor is opened even when keepOpen is false; the constructor closes it at its end,
    // and ReadStored reopens it for each read.
    Open();
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        Close();
        throw EError("cannot read " + fileName_);
    }
    basePosition_ = 0;
    endPosition_ = static_cast<uint64_t>(st.st_size);
    uint8_t trailer[kPackTrailerSize];
    if (endPosition_ >= kPackTrailerSize &&
        ReadAt(fd_, endPosition_ - kPackTrailerSize, trailer, kPackTrailerSize)) {
        // The magic is the text of the first 16 trailer bytes up to a NUL, compared through
        // SameText; bytes 16..19 hold the entry count and 20..27 the index position.
        size_t len = 0;
        while (len < 16 && trailer[len] != 0) ++len;
        if (SameText(std::string_view(reinterpret_cast<const char*>(trailer), len),
                     "filepackver1.0")) {
            hasTrailer_ = true;
            const uint32_t count = LoadLE32(trailer + 16);
            indexPosition_ = LoadLE64(trailer + 20);
            // Each entry needs at least 2 bytes for its name plus the 28-byte record. In a
            // 1000-byte file indexEnd is 972, so an index at 900 leaves 72 bytes, and a count of 3
            // (90 bytes) is refused before anything is allocated.
            const uint64_t indexEnd = endPosition_ - kPackTrailerSize;
            // Check the index against the file before reading or allocating anything for it.
            if (indexPosition_ > indexEnd - basePosition_ ||
                uint64_t{count} * (2 + kPackEntrySize) >
                    indexEnd - basePosition_ - indexPosition_) {
                Close();
                throw EError("pack index lies outside the file: " + fileName_);
            }
            std::vector<uint8_t> index(indexEnd - basePosition_ - indexPosition_);
            if (!ReadAt(fd_, basePosition_ + indexPosition_, index.data(), index.size())) {
                Close();
                throw EError("cannot read the pack index: " + fileName_);
            }
            try {
                ByteReader in(index);
                names_.reserve(count);
                entries_.reserve(count);
                for (uint32_t i = 0; i < count; ++i) {
                    std::string name = in.ReadString16();
                    NameScramble(name, kPackNameKey);
                    std::span<const uint8_t> rec = in.ReadSpan(kPackEntrySize);
                    PackEntry e;
                    e.position = LoadLE64(rec.data());
                    e.storedSize = LoadLE32(rec.data() + 8);
                    e.decodedSize = LoadLE32(rec.data() + 12);
                    e.compressed = LoadLE32(rec.data() + 16);
                    e.scrambled = LoadLE32(rec.data() + 20);
                    e.checksum = LoadLE32(rec.data() + 24);
                    // emplace leaves an existing key alone, so with duplicate names the first
                    // entry wins; the key is the name as stored, while IndexOf lower-cases its
                    // query.
                    firstByName_.emplace(name, static_cast<long>(i));
                    names_.push_back(std::move(name));
                    entries_.push_back(e);
                }
            } catch (const EReadError&) {
                Close();
                throw EError("pack index is truncated: " + fileName_);
            }
        }
    }
    if (!keepOpen_) Close();
}

TFilePack::~TFilePack() {
    Close();
}

void TFilePack::Open() {
    if (fd_ >= 0) return;
    fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EError("cannot open " + fileName_);
}

void TFilePack::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long TFilePack::IndexOf(std::string_view name) const {
    auto it = firstByName_.find(LowerAscii(name));
    return it == firstByName_.end() ? -1 : it->second;
}

std::vector<uint8_t> TFilePack::ReadStored(size_t index) {
    const PackEntry& e = entries_.at(index);
    // The stored bytes must lie inside the file; checked before the buffer is allocated.
    if (e.position > endPosition_ - basePosition_ ||
        e.storedSize > endPosition_ - basePosition_ - e.position) {
        throw EError("pack entry lies outside the file");
    }
    // Opening only after the bounds check means a rejected entry never touches the file; Open does
    // nothing when the descriptor is already open.
    Open();
    std::vector<uint8_t> bytes(e.storedSize);
    bool ok = ReadAt(fd_, basePosition_ + e.position, bytes.data(), bytes.size());
    if (!keepOpen_) Close();
    if (!ok) throw EError("cannot read a pack entry");
    return bytes;
}

std::unique_ptr<TMemoryStream> TFilePack::LoadEntry(long index) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    const PackEntry& e = entries_[static_cast<size_t>(index)];
    std::vector<uint8_t> bytes = ReadStored(static_cast<size_t>(index));
    // The checksum covers the bytes as stored, so it runs before unscrambling, and unscrambling
    // comes before decoding because the compressed stream is what was scrambled.
    if (checksumCheck_ && BlockChecksum(bytes) != e.checksum) {
        if (checksumFailure_) checksumFailure_(names_[static_cast<size_t>(index)]);
        return nullptr;
    }
    if (e.scrambled) BlockScramble(bytes.data(), bytes.size(), true, kPackEntryKey);
    if (e.compressed) bytes = BytePairDecode(bytes);
    return std::make_unique<TMemoryStream>(std::move(bytes));
}

// Either file may be absent: without a .hash, lookups use the pack's own index, and without a
// .pack every lookup fails.
THashFilePack::THashFilePack(const std::string& hostPath, bool keepOpen) {
    const std::string hashName = ReplaceExtension(hostPath, ".hash");
    const std::string packName = ReplaceExtension(hostPath, ".pack");
    struct stat st;
    if (::stat(hashName.c_str(), &st) == 0) {
        table_ = std::make_unique<THashTable>(THashTable::kPackBuckets);
        if (!table_->LoadFromFile(hashName)) throw EError("cannot read " + hashName);
    }
    if (::stat(packName.c_str(), &st) == 0) pack_ = std::make_unique<TFilePack>(packName, keepOpen);
}

long THashFilePack::EntryNumber(std::string_view name) {
    if (!pack_) return -1;
    if (table_) {
        uint8_t number[2];
        // The table's value is a 2-byte little-endian entry number; it is not range-checked here,
        // but LoadEntry gives null for a number outside the pack's entries.
        if (!table_->Get(name, number, 2)) return -1;
        return LoadLE16(number);
    }
    return pack_->IndexOf(name);
}

bool THashFilePack::Has(std::string_view name) {
    return EntryNumber(name) >= 0;
}

std::unique_ptr<TMemoryStream> THashFilePack::Load(std::string_view name) {
    try {
        long n = EntryNumber(name);
        if (n < 0) return nullptr;
        return pack_->LoadEntry(n);
    } catch (const std::exception&) {
        throw EError(SysText("パッケージからの読み込みに失敗しました:") + std::string(name));
    }
}

}  // namespace suzuri
