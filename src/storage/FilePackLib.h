// Pack archives: a .pack file holding entries' bytes and an index, and an optional .hash index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"
#include "storage/HashTableLib.h"

namespace suzuri {

// The 28-byte entry record, stored exactly so in the file.
struct PackEntry {
    uint64_t position = 0;  // relative to the pack's base position
    uint32_t storedSize = 0;
    uint32_t decodedSize = 0;  // not read by the engine; our writer stores the decoded size here
    uint32_t compressed = 0;
    uint32_t scrambled = 0;
    uint32_t checksum = 0;  // block checksum of the stored bytes
};
inline constexpr size_t kPackEntrySize = 28;
inline constexpr size_t kPackTrailerSize = 28;
inline constexpr char kPackMagic[] = "FilePackVer1.0";

using PackChecksumFailure = std::function<void(const std::string& entryName)>;

// One opened .pack file.
class TFilePack {
  public:
    // Opens the pack and reads its trailer and index. A file without the trailer magic makes an
    // empty pack; a file that cannot be opened or whose index is damaged raises EError.
    TFilePack(std::string hostPath, bool keepOpen);
    ~TFilePack();
    TFilePack(const TFilePack&) = delete;
    TFilePack& operator=(const TFilePack&) = delete;

    size_t Count() const { return entries_.size(); }
    // False for a file without the trailer magic, such as a pack whose end was cut off: it reads
    // as empty, and the tools and the start-up say that it is damaged.
    bool HasTrailer() const { return hasTrailer_; }
    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<PackEntry>& Entries() const { return entries_; }
    const std::string& FileName() const { return fileName_; }

    // The number of the first entry of that name (lower-cased before comparing), or -1.
    long IndexOf(std::string_view name) const;

    // The entry's decoded bytes positioned at 0; null for an index out of range or, with checksum
    // checking on, a checksum mismatch (after the notification). Raises EError on read or decode
    // failure.
    std::unique_ptr<TMemoryStream> LoadEntry(long index);
    // The entry's bytes exactly as stored in the file.
    std::vector<uint8_t> ReadStored(size_t index);

    void SetChecksumCheck(bool on) { checksumCheck_ = on; }
    bool ChecksumCheck() const { return checksumCheck_; }
    void SetChecksumFailure(PackChecksumFailure notify) { checksumFailure_ = std::move(notify); }

  private:
    void Open();
    void Close();

    std::string fileName_;
    int fd_ = -1;
    bool keepOpen_;
    uint64_t basePosition_ = 0;
    uint64_t endPosition_ = 0;
    uint64_t indexPosition_ = 0;
    bool hasTrailer_ = false;
    std::vector<std::string> names_;
    std::vector<PackEntry> entries_;
    std::unordered_map<std::string, long> firstByName_;
    bool checksumCheck_ = false;
    PackChecksumFailure checksumFailure_;
};

// One pack archive: the .hash table (when present) and the .pack (when present).
class THashFilePack {
  public:
    // The .hash and .pack names are made by replacing the extension of hostPath. Raises EError for
    // a damaged .hash or .pack. (Writing packs is TPackWriter's work; the engine only reads.)
    THashFilePack(const std::string& hostPath, bool keepOpen);

    bool Has(std::string_view name);
    // Null without a pack or for an absent entry; any failure is raised as EError with the text
    // "パッケージからの読み込みに失敗しました:" and the name.
    std::unique_ptr<TMemoryStream> Load(std::string_view name);

    THashTable* Table() { return table_.get(); }
    TFilePack* Pack() { return pack_.get(); }

  private:
    long EntryNumber(std::string_view name);

    std::unique_ptr<THashTable> table_;
    std::unique_ptr<TFilePack> pack_;
};

// Replaces the extension (the part from the last '.' of the last path component) with ext.
std::string ReplaceExtension(const std::string& path, std::string_view ext);

}  // namespace suzuri
