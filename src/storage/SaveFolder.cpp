#include "storage/SaveFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

std::mutex rootLock;
std::string root;  // empty: the game folder
std::string rootOverride;

std::string CurrentFolder() {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return ".";
    return buffer;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; true when the folder exists at the end.
bool MakeFolders(const std::string& path) {
    if (path.empty() || IsFolder(path)) return true;
    size_t slash = path.find_last_of('/');
    while (slash != std::string::npos && slash + 1 == path.size()) {
        slash = path.find_last_of('/', slash - 1);
    }
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
        return false;
    }
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(path));
}

// Whether files can really be made in the folder. The permission bits alone do not say (root
// ignores them; a read-only mount does not show in them), so a small file is written and removed
// the same way saves are written.
bool CanWriteIn(const std::string& folder) {
    if (::access(folder.c_str(), W_OK) != 0) return false;
    const std::string probe = folder + "/.suzuri-probe" + std::to_string(::getpid());
    if (!WriteHostFileAtomic(probe, "ok", 2)) return false;
    ::unlink(probe.c_str());
    return true;
}

// The game folder's "SaveData": usable (made when missing), read-only (the game folder or the
// folder cannot be written: the player's files go elsewhere), or blocked (something else is in
// the way, such as a file of that name: an error, not a reason to move the player's files).
enum class TGameFolder { Usable, ReadOnly, Blocked };

bool ReadOnlyError(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

TGameFolder GameSaveFolder(std::string& folder) {
    if (std::optional<std::string> found = FindHostPath("SaveData")) {
        folder = *found;
        if (!IsFolder(*found)) return TGameFolder::Blocked;
        return CanWriteIn(*found) ? TGameFolder::Usable : TGameFolder::ReadOnly;
    }
    folder = HostPathFor("SaveData");
    if (::mkdir(folder.c_str(), 0755) != 0) {
        return ReadOnlyError(errno) ? TGameFolder::ReadOnly : TGameFolder::Blocked;
    }
    if (CanWriteIn(folder)) return TGameFolder::Usable;
    ::rmdir(folder.c_str());  // not usable: leave the game folder as it was
    return TGameFolder::ReadOnly;
}

// A writer killed between writing its temporary file and renaming it leaves "<name>.tmp<pid>"
// behind; once that process is gone the file is nobody's.
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t tmp = name.rfind(".tmp");
        if (tmp == std::string::npos || tmp + 4 >= name.size()) continue;
        const std::string digits = name.substr(tmp + 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

std::string DefaultXdgRoot() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0]) {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    std::string game = CurrentFolder();
    while (game.size() > 1 && game.back() == '/') game.pop_back();
    const size_t slash = game.find_last_of('/');
    if (slash != std::string::npos) game = game.substr(slash + 1);
    if (game.empty() || game == "." || game == "/") game = "game";
    return base + "/suzuri/" + game;
}

bool EndsWithSvd(std::string_view name) {
    return name.size() > 4 && SameText(name.substr(name.size() - 4), ".svd");
}

}  // namespace

bool ChooseSaveRoot(std::string& where, const std::string& xdgFallback) {
    std::string folder;
    const TGameFolder game = rootOverride.empty() ? GameSaveFolder(folder) : TGameFolder::ReadOnly;
    if (game == TGameFolder::Usable) {
        ResetSaveRoot();
        RemoveStaleTemporaries(folder);
        std::string shown = folder;
        if (shown.empty() || shown[0] != '/') shown = CurrentFolder() + "/" + shown;
        where = "save folder: " + shown;
        return true;
    }
    if (game == TGameFolder::Blocked) {
        where = "save folder: none (" + folder + " cannot be made)";
        return false;
    }
    std::string base = !rootOverride.empty() ? rootOverride
                       : xdgFallback.empty() ? DefaultXdgRoot()
                                             : xdgFallback;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty()) {
        where = "save folder: none (the game folder is read-only and no home folder is known)";
        return false;
    }
    const std::string saves = base + "/SaveData";
    if (!MakeFolders(saves) || !CanWriteIn(saves)) {
        where = "save folder: none (cannot write in " + saves + ")";
        return false;
    }
    RemoveStaleTemporaries(saves);
    {
        std::lock_guard<std::mutex> guard(rootLock);
        root = base + "/";
    }
    where = "save folder: " + saves;
    return true;
}

void SetSaveRootOverride(const std::string& folder) {
    std::lock_guard<std::mutex> guard(rootLock);
    rootOverride = folder;
}

void ResetSaveRoot() {
    std::lock_guard<std::mutex> guard(rootLock);
    root.clear();
}

const std::string& SaveRoot() {
    return root;
}

std::string PlayerFilePath(std::string_view gamePath) {
    std::string base;
    {
        std::lock_guard<std::mutex> guard(rootLock);
        base = root;
    }
    if (base.empty()) return HostPathFor(gamePath);
    // Below the chosen root the game path is relative whatever it starts with.
    size_t skip = 0;
    while (skip < gamePath.size() && (gamePath[skip] == '\\' || gamePath[skip] == '/')) ++skip;
    return HostPathFor(gamePath.substr(skip), base);
}

std::optional<std::string> SaveFilePath(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (size_t i = 0; i < name.size();) {
        const size_t n = CharLength(name, i);
        // Only one-byte characters can be separators: 0x5C as a trail byte is part of a letter.
        if (n == 1) {
            const char c = name[i];
            if (c == '\\' || c == '/' || c == ':' || c == '\0') return std::nullopt;
        }
        i += n;
    }
    std::string gamePath = kSaveFolderName;
    gamePath.append(name);
    return PlayerFilePath(gamePath);
}

bool SaveFileExists(std::string_view name) {
    std::optional<std::string> path = SaveFilePath(name);
    if (!path) return false;
    struct stat st;
    return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteSaveFile(std::string_view name) {
    std::optional<std::string> path = SaveFilePath(name);
    if (!path || !SaveFileExists(name)) return false;
    return ::unlink(path->c_str()) == 0;
}

std::vector<std::string> ListSaveFiles() {
    std::vector<std::string> names;
    const std::string folder = PlayerFilePath("SaveData");
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string_view host = e->d_name;
        if (!EndsWithSvd(host)) continue;
        struct stat st;
        if (::stat((folder + "/" + std::string(host)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // Engine texts are CP932; a name that does not convert is kept as its bytes.
        names.push_back(TryUtf8ToCp932(host).value_or(std::string(host)));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<TKelSaveData> ReadSaveHeader(std::string_view name, bool wantThumbnail,
                                           uint32_t codeKey) {
    std::optional<std::string> path = SaveFilePath(name);
    if (!path) return std::nullopt;
    TKelSaveData save(codeKey);
    if (!save.LoadHeaderFromFile(*path, wantThumbnail)) return std::nullopt;
    return save;
}

std::string QuickSaveFileName(int n) {
    return "QuickSaveData" + std::to_string(n) + ".svd";
}

std::string NextQuickSaveName(int count, uint32_t codeKey) {
    std::string oldest;
    double oldestTime = 0;
    for (int n = 0; n < count; ++n) {
        const std::string name = QuickSaveFileName(n);
        if (!SaveFileExists(name)) return name;
    }
    for (int n = 0; n < count; ++n) {
        const std::string name = QuickSaveFileName(n);
        std::optional<TKelSaveData> save = ReadSaveHeader(name, false, codeKey);
        if (!save) continue;
        const double t = save->Header().saveTime;
        if (oldest.empty() || t < oldestTime) {
            oldest = name;
            oldestTime = t;
        }
    }
    return oldest;
}

std::string NewestQuickSaveName(int count, uint32_t codeKey) {
    std::string newest;
    double newestTime = 0;
    for (int n = 0; n < count; ++n) {
        const std::string name = QuickSaveFileName(n);
        std::optional<TKelSaveData> save = ReadSaveHeader(name, false, codeKey);
        if (!save) continue;
        const double t = save->Header().saveTime;
        if (newest.empty() || t > newestTime) {
            newest = name;
            newestTime = t;
        }
    }
    return newest;
}

}  // namespace suzuri
