/*
 * Presents a folder of loose files, whose names and texts are UTF-8, as if it were a pack. Rescan
 * walks the tree, maps each regular file to its entry name, records its time, size and inode, and
 * reports which entries changed since the previous scan. Has, SourceName and Load look an entry up
 * by a key built from the game path. Load also converts UTF-8 text files to CP932 as it reads
 * them. The entries, problems and scan flag are kept under lock_, and only Rescan touches the name
 * cache keys_.
 */
#include "storage/SourceFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {

namespace fs = std::filesystem;

namespace {

// Gives the byte length of a UTF-8 character from its lead byte, or 0 for a continuation byte or a
// lead above 0xF7: 0xE3 >> 4 is 14, so 0xE3 leads a 3-byte character.
size_t Utf8Length(unsigned char lead) {
    return lead < 0x80         ? 1
           : (lead >> 5) == 6  ? 2
           : (lead >> 4) == 14 ? 3
           : (lead >> 3) == 30 ? 4
                               : 0;
}

}  // namespace

bool IsPackTextFile(std::string_view name) {
    // A UTF-8 name: its bytes are scanned one by one (a Shift-JIS scan would take the end of a
    // UTF-8 character for a lead byte and miss the dot after it).
    name = name.substr(name.find_last_of("/\\") + 1);
    // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept. A name without a dot has no extension; ASCII case is ignored, so "A.TXT" counts.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string_view::npos ? std::string() : LowerAscii(name.substr(dot));
    return ext == ".s" || ext == ".txt" || ext == ".dat";
}

// Checks only the lead and continuation byte pattern, and that no character runs past the end.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t n = Utf8Length(static_cast<unsigned char>(s[i]));
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

std::string FirstUnconvertible(std::string_view utf8) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // A byte that cannot lead a character is taken as a one-byte character, and a character
        // cut short by the end is tried as the bytes left. Columns count characters, not bytes.
        size_t n = std::max<size_t>(Utf8Length(c), 1);
        n = std::min(n, utf8.size() - i);
        if (!TryUtf8ToCp932(utf8.substr(i, n))) {
            return "line " + std::to_string(line) + ", column " + std::to_string(col) + " (\"" +
                   std::string(utf8.substr(i, n)) + "\")";
        }
        if (c == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
        i += n;
    }
    return "unknown position";
}

bool ConvertSourceText(std::vector<uint8_t>& bytes, std::string& where) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The byte-order mark is dropped from converted text; a file that is not UTF-8 keeps its
    // bytes, mark included.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Files that are not UTF-8 (already CP932, or binary tables) are taken as they are.
    if (!IsValidUtf8(text)) return true;
    auto converted = TryUtf8ToCp932(text);
    if (!converted) {
        where = FirstUnconvertible(text);
        return false;
    }
    bytes.assign(converted->begin(), converted->end());
    return true;
}

std::string SourceEntryName(std::string_view relativeUtf8) {
    // Names on disk are UTF-8; entry names are CP932 (the same bytes for ASCII).
    if (std::all_of(relativeUtf8.begin(), relativeUtf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return TPackWriter::EntryName(relativeUtf8);
    }
    return TPackWriter::EntryName(TryUtf8ToCp932(relativeUtf8).value_or(std::string(relativeUtf8)));
}

TSourceFolder::TSourceFolder(std::string hostRoot) : root_(std::move(hostRoot)) {}

std::vector<std::string> TSourceFolder::Rescan() {
    std::map<std::string, Entry> found;
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    const fs::path root(root_);
    // Folders that cannot be opened for lack of permission are skipped; any other error ends the
    // walk, keeps the files found so far and becomes a problem.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read is left out like any other non-file.
        if (!it->is_regular_file(typeError)) continue;
        // Lexically: fs::relative would resolve every component of both paths on each scan.
        files.emplace_back(it->path().lexically_relative(root).generic_string(), it->path());
    }
    if (ec) problems.push_back(root_ + ": " + ec.message());
    // Sorted as the pack tool packs them, so that the same one of two clashing names wins.
    std::sort(files.begin(), files.end());
    // Built from this scan only, so names that have gone drop out of the cache when it replaces
    // keys_.
    std::unordered_map<std::string, std::string> keys;
    keys.reserve(files.size());
    for (const auto& [relative, path] : files) {
        struct stat st {};
        // A file removed since the walk is dropped here.
        if (::stat(path.c_str(), &st) != 0) continue;
        // Names seen by the last scan keep their entry name: converting every name once a
        // second would cost more than looking at the files.
        auto known = keys_.find(relative);
        std::string key = known != keys_.end() ? known->second : SourceEntryName(relative);
        keys.emplace(relative, key);
        Entry entry{relative,
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
        // try_emplace keeps the first file under a key; since files are sorted by relative path,
        // the later name is the one left out and reported.
        auto [at, added] = found.try_emplace(std::move(key), std::move(entry));
        if (!added) {
            problems.push_back(relative + ": left out, its name differs from " +
                               at->second.relative + " only in case (a pack holds one of them)");
        }
    }
    keys_ = std::move(keys);

    std::vector<std::string> changed;
    std::lock_guard guard(lock_);
    // The first scan reports nothing. Later scans list each key that is new, gone, or whose
    // relative name, time, size or inode differs, so a file replaced by a rename counts as changed
    // even with the same time and size.
    if (scanned_) {
        for (const auto& [key, entry] : found) {
            auto old = entries_.find(key);
            if (old == entries_.end() || old->second.modified != entry.modified ||
                old->second.size != entry.size || old->second.inode != entry.inode ||
                old->second.relative != entry.relative) {
                changed.push_back(key);
            }
        }
        for (const auto& [key, entry] : entries_) {
            if (!found.contains(key)) changed.push_back(key);
        }
        std::sort(changed.begin(), changed.end());
    }
    entries_ = std::move(found);
    problems_ = std::move(problems);
    scanned_ = true;
    return changed;
}

std::string TSourceFolder::Key(std::string_view gamePath) const {
    return LowerAscii(NormaliseGamePath(gamePath));
}

bool TSourceFolder::Has(std::string_view gamePath) const {
    std::string key = Key(gamePath);
    std::lock_guard guard(lock_);
    return entries_.contains(key);
}

std::unique_ptr<TMemoryStream> TSourceFolder::Load(std::string_view gamePath) const {
    std::string relative = SourceName(gamePath);
    // An unknown path gives nullptr, not an error; a known file that cannot be read raises EError.
    if (relative.empty()) return nullptr;
    auto bytes = ReadHostFile(root_ + "/" + relative);
    if (!bytes) throw EError(Utf8ToCp932(relative) + SysText(u8"：ファイルを読めません"));
    if (IsPackTextFile(relative)) {
        std::string where;
        if (!ConvertSourceText(*bytes, where)) {
            // The character itself cannot go into an engine text: only where it is.
            where = where.substr(0, where.find(" ("));
            throw EError(TryUtf8ToCp932(relative).value_or(relative) +
                         ": no Shift-JIS form for the character at " + where);
        }
    }
    return std::make_unique<TMemoryStream>(std::move(*bytes));
}

std::string TSourceFolder::SourceName(std::string_view gamePath) const {
    std::string key = Key(gamePath);
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : it->second.relative;
}

size_t TSourceFolder::Count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

// Returns a copy, so the caller's list stays as it is when a later Rescan replaces the problems.
std::vector<std::string> TSourceFolder::Problems() const {
    std::lock_guard guard(lock_);
    return problems_;
}

}  // namespace suzuri
