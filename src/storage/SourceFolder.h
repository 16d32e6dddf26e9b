// A game's unpacked source folder (the folder suzuri-pack takes) read as if it were a pack: the
// same entry names (relative path, backslashes, ASCII lower-cased, CP932) and the same UTF-8 to
// Shift-JIS conversion of text files, so that a game behaves alike from its folder and from its
// packs. The pack tool and the development mode share these rules through this file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

// The text files that packing with --utf8-to-sjis converts (".s", ".txt", ".dat"), by their
// UTF-8 name.
bool IsPackTextFile(std::string_view name);
bool IsValidUtf8(std::string_view text);
// Line and column (from 1, counted in characters) of the first character of a UTF-8 text that
// CP932 cannot hold, with the character: "line 3, column 7 ("…")".
std::string FirstUnconvertible(std::string_view utf8);
// A text file's bytes as a pack holds them: UTF-8 (a leading byte-order mark dropped) becomes
// CP932; anything that is not UTF-8 (CP932 already, or a binary table) stays as it is. False, with
// `where` from FirstUnconvertible and the bytes untouched, when a character has no CP932 form.
bool ConvertSourceText(std::vector<uint8_t>& bytes, std::string& where);
// The pack entry name of a file at `relativeUtf8` (a path below the source folder, '/' or '\'
// separators, as the file system spells it).
std::string SourceEntryName(std::string_view relativeUtf8);

class TSourceFolder {
  public:
    // `hostRoot`: the folder on disk (UTF-8). Nothing is read until the first Rescan.
    explicit TSourceFolder(std::string hostRoot);

    // Reads the folder tree again. The entry names of the files added, changed (time, size or
    // file identity) or removed since the previous scan, sorted; the first scan reports none.
    // Two files whose names differ only in ASCII case cannot both be packed: the first in sorted
    // order is kept and the other is listed in Problems().
    std::vector<std::string> Rescan();

    // Game paths as the engine passes them (any case, '\' or '/').
    bool Has(std::string_view gamePath) const;
    // The file's bytes as its pack entry would hold them; null when absent. EError when it cannot
    // be read or a UTF-8 text file holds a character with no Shift-JIS form (with its line and
    // column).
    std::unique_ptr<TMemoryStream> Load(std::string_view gamePath) const;
    // The file's path below the folder as written on disk (UTF-8, '/' separators); "" for an
    // unknown file.
    std::string SourceName(std::string_view gamePath) const;

    const std::string& Root() const { return root_; }
    size_t Count() const;
    // Files left out by the last scan, one line each (UTF-8).
    std::vector<std::string> Problems() const;

  private:
    struct Entry {
        std::string relative;  // UTF-8, '/' separators
        int64_t modified = 0;  // nanoseconds
        uint64_t size = 0;
        uint64_t inode = 0;
    };
    std::string Key(std::string_view gamePath) const;

    std::string root_;
    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
    std::unordered_map<std::string, std::string> keys_;  // relative path -> entry name
    std::vector<std::string> problems_;
    bool scanned_ = false;
};

// The development mode's source folder over every pack: found first by ResolveGamePath and
// LoadGameFile, and enough for OpenGamePacks to succeed without any pack. Null unmounts it.
void MountSourceFolder(std::shared_ptr<TSourceFolder> folder);
TSourceFolder* MountedSourceFolder();

}  // namespace suzuri
