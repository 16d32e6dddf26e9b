/*
 * Keeps the disk paths that scripts name inside the game folder or the save folder.
 * PlainRelativePath refuses a path by its text alone. The host path is then made absolute and
 * canonical, so that symbolic links are resolved. Below compares the result, element by element,
 * with the canonical game folder (the current folder) and, when one was chosen, the save root.
 */
#include "storage/ScriptDiskPath.h"

#include <filesystem>
#include <system_error>

#include "base/HostPath.h"
#include "base/Sjis.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

namespace fs = std::filesystem;

// A relative path without "..", drives or NUL; separators are one-byte "\" or "/" only (0x5C as
// the second byte of a two-byte character is part of that character).
bool PlainRelativePath(std::string_view path) {
    if (path.empty()) return false;
    std::string_view component;
    size_t start = 0;
    // The end of the text counts as one more separator, so the last component is checked too: in
    // "a\.." the ".." is found there. Empty and "." components pass.
    for (size_t i = 0; i <= path.size();) {
        const bool end = i == path.size();
        const size_t n = end ? 1 : CharLength(path, i);
        const char c = end ? '\\' : path[i];
        if (n == 1 && (c == ':' || c == '\0')) return false;
        if (n == 1 && (c == '\\' || c == '/')) {
            if (i == 0) return false;  // absolute
            component = path.substr(start, i - start);
            if (component == "..") return false;
            start = i + 1;
        }
        i += n;
    }
    return true;
}

// `inner` equals `outer` or lies below it (both canonical).
bool Below(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    // The comparison is by path element, not by text prefix, so "/g/game2" is not below "/g/game"
    // although its text starts with it.
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

bool InsideGameOrSaveFolder(const std::string& hostPath) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(hostPath, ec), ec);
    if (ec) return false;
    const fs::path game = fs::weakly_canonical(fs::current_path(ec), ec);
    if (!ec && Below(target, game)) return true;
    const std::string& root = SaveRoot();
    // An empty root means the player's files are in the game folder, which the check above has
    // already covered.
    if (root.empty()) return false;
    const fs::path save = fs::weakly_canonical(root, ec);
    return !ec && Below(target, save);
}

std::optional<std::string> GameFolderFile(std::string_view gamePath) {
    if (!PlainRelativePath(gamePath)) return std::nullopt;
    const std::optional<std::string> found = FindHostPath(gamePath);
    std::error_code ec;
    // A missing file, or a name that is not a regular file, gives the empty text rather than a
    // refusal; only a path that resolves outside the game folder is refused.
    if (!found || !fs::is_regular_file(*found, ec)) return std::string();
    const fs::path target = fs::weakly_canonical(fs::absolute(*found, ec), ec);
    if (ec) return std::nullopt;
    const fs::path game = fs::weakly_canonical(fs::current_path(ec), ec);
    if (ec || !Below(target, game)) return std::nullopt;
    return target.string();
}

std::optional<std::string> ScriptDiskPath(std::string_view gamePath, TDiskAccess access) {
    if (!PlainRelativePath(gamePath)) return std::nullopt;
    std::string host;
    if (access == TDiskAccess::Read) {
        if (auto found = FindHostPath(gamePath)) host = *found;
    }
    // Writing never looks for an existing file: the target is always where the player's files go.
    if (host.empty()) host = PlayerFilePath(gamePath);
    if (!InsideGameOrSaveFolder(host)) return std::nullopt;
    return host;
}

}  // namespace suzuri
