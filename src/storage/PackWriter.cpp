/*
 * Builds a pack archive in a temporary file beside the target and puts it in place only when
 * Finish succeeds. Add appends each entry's stored bytes and records its position, sizes, flags
 * and checksum, and maps its name to its entry number in a hash table. Finish appends an index of
 * scrambled names and entry records, then a trailer. It then syncs and closes the file, writes the
 * .hash atomically, and renames the temporary file onto the pack. The destructor deletes the
 * temporary file unless Finish completed.
 */
#include "storage/PackWriter.h"

#include <unistd.h>

#include <cstring>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "storage/DataCodec.h"

namespace suzuri {

TPackWriter::TPackWriter(std::string packHostPath) : packPath_(std::move(packHostPath)) {
    // The process id keeps two processes building the same pack from sharing a temporary file.
    tempPack_ = packPath_ + ".tmp" + std::to_string(::getpid());
    file_ = std::fopen(tempPack_.c_str(), "wb");
    if (!file_) throw EError("cannot create " + tempPack_);
}

TPackWriter::~TPackWriter() {
    if (file_) std::fclose(file_);
    // Any writer whose Finish did not complete, including one that threw partway, removes its
    // temporary file.
    if (!finished_) ::unlink(tempPack_.c_str());
}

// Walks whole characters with CharLength, so a trail byte equal to '/' or '\' is not taken as a
// separator. Separators before any text are dropped; each later one becomes one backslash. For
// example, "/Data/a.PNG" becomes "data\a.png".
std::string TPackWriter::EntryName(std::string_view name) {
    std::string s;
    for (size_t i = 0; i < name.size();) {
        size_t n = CharLength(name, i);
        if (n == 1 && (name[i] == '/' || name[i] == '\\')) {
            if (!s.empty()) s += '\\';
        } else {
            s.append(name.substr(i, n));
        }
        i += n;
    }
    LowerAsciiInPlace(s);
    return s;
}

void TPackWriter::Write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size)
        throw EError("cannot write " + tempPack_);
    // position_ is the offset of the next byte, which gives entry positions and the index position
    // without asking the file.
    position_ += size;
}

void TPackWriter::Add(std::string_view name, std::span<const uint8_t> bytes, Options options) {
    std::string entryName = EntryName(name);
    // All checks run before anything is written, so a rejected entry leaves the file and tables as
    // they were. The limits match a 16-bit name length, a 2-byte entry number and 32-bit sizes.
    if (entryName.empty()) throw EError("empty entry name");
    if (entryName.size() > 0xFFFF) throw EError("entry name too long: " + entryName);
    if (entries_.size() >= THashTable::kMaxEntries) throw EError("too many entries for one pack");
    if (bytes.size() > 0xFFFFFFFFu) throw EError("entry too large: " + entryName);
    if (table_.Get(entryName)) throw EError("duplicate entry name: " + entryName);

    PackEntry e;
    e.position = position_;
    e.decodedSize = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> stored;
    // Compressed bytes are kept only when strictly smaller. A 100-byte entry that encodes to 100
    // bytes is stored raw with compressed = 0.
    if (options.compress && bytes.size() <= kBytePairMaxDecoded) {
        stored = BytePairEncode(bytes);
        if (stored.size() < bytes.size()) {
            e.compressed = 1;
        } else {
            stored.assign(bytes.begin(), bytes.end());
        }
    } else {
        stored.assign(bytes.begin(), bytes.end());
    }
    // Scrambling comes after compression, and the checksum covers the final stored bytes.
    if (options.scramble) {
        BlockScramble(stored.data(), stored.size(), false, kPackEntryKey);
        e.scrambled = 1;
    }
    e.storedSize = static_cast<uint32_t>(stored.size());
    e.checksum = BlockChecksum(stored);
    Write(stored.data(), stored.size());

    // The hash value is the entry's index in names_ and entries_, which Finish writes in the same
    // order.
    uint8_t number[2];
    StoreLE16(number, static_cast<uint16_t>(entries_.size()));
    table_.Put(entryName, number, 2);
    names_.push_back(std::move(entryName));
    entries_.push_back(e);
}

void TPackWriter::Finish() {
    if (finished_) return;
    const uint64_t indexPosition = position_;
    std::vector<uint8_t> index;
    ByteWriter w(index);
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::string scrambled = names_[i];
        // Only the index copy is scrambled; the .hash keeps the plain lower-cased name.
        NameScramble(scrambled, kPackNameKey);
        w.WriteString16(scrambled);
        const PackEntry& e = entries_[i];
        w.WriteU64(e.position);
        w.WriteU32(e.storedSize);
        w.WriteU32(e.decodedSize);
        w.WriteU32(e.compressed);
        w.WriteU32(e.scrambled);
        w.WriteU32(e.checksum);
    }
    uint8_t magic[16] = {};
    std::memcpy(magic, kPackMagic, sizeof kPackMagic - 1);
    w.Write(magic, 16);
    // The trailer closes the file: a 16-byte zero-padded magic, a 4-byte count and an 8-byte index
    // position.
    w.WriteU32(static_cast<uint32_t>(entries_.size()));
    w.WriteU64(indexPosition);
    Write(index.data(), index.size());
    // Flush and fsync come before close, so the data reaches the disk before the rename exposes
    // it. file_ is nulled so the destructor does not close it again.
    bool ok = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) throw EError("cannot write " + tempPack_);

    std::vector<uint8_t> hash;
    table_.SaveToStream(hash);
    const std::string hashPath = ReplaceExtension(packPath_, ".hash");
    if (!WriteHostFileAtomic(hashPath, hash.data(), hash.size())) {
        throw EError("cannot write " + hashPath);
    }
    if (std::rename(tempPack_.c_str(), packPath_.c_str()) != 0) {
        throw EError("cannot write " + packPath_);
    }
    // This is set only after the rename, so a throw anywhere above still lets the destructor
    // delete the temporary file.
    finished_ = true;
}

}  // namespace suzuri
