/*
 * Maps game paths (CP932 text with backslashes or slashes) onto host paths. It walks the folders
 * one component at a time and matches each component against the entries actually present. It also
 * reads host files, and writes them through a temporary file, fsync and rename. A process-wide
 * fault setting can make a chosen step of that write fail a given number of times.
 */
#include "base/HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

// Steps by CharLength, so a second byte of a two-byte character that equals a separator stays
// inside the name. Doubled or leading separators yield empty parts: \a//b gives {"", "a", "",
// "b"}.
std::vector<std::string> SplitComponents(std::string_view gamePath) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < gamePath.size();) {
        size_t n = CharLength(gamePath, i);
        char c = gamePath[i];
        if (n == 1 && (c == '\\' || c == '/')) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current.append(gamePath.substr(i, n));
        }
        i += n;
    }
    parts.push_back(std::move(current));
    return parts;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// An empty folder keeps the result relative to the working folder; the root case avoids a doubled
// slash.
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// The entry of `dir` whose name matches the component, by exact spelling first, then without regard
// to ASCII case, in UTF-8 and in raw CP932.
std::optional<std::string> MatchComponent(const std::string& dir, const std::string& cp932) {
    std::string utf8 = TryCp932ToUtf8(cp932).value_or(cp932);
    if (cp932.empty() || cp932 == "." || cp932 == "..") return cp932;
    if (Exists(Join(dir, utf8))) return utf8;
    if (utf8 != cp932 && Exists(Join(dir, cp932))) return cp932;
    // The folder is scanned only when neither spelling exists as given. The first entry in readdir
    // order that matches wins, and a folder that cannot be opened gives no match.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // ASCII folding means the same on UTF-8 and CP932 names; compare byte-wise apart from it.
        if (name.size() == utf8.size() && SameText(name, utf8)) {
            found = std::string(name);
            break;
        }
        if (name.size() == cp932.size() && SameText(name, cp932)) {
            found = std::string(name);
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::optional<std::string> Walk(std::string_view gamePath, bool mustExist,
                                const std::string& base = {}) {
    std::vector<std::string> parts = SplitComponents(gamePath);
    std::string path = base;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t first = 0;
    // A leading separator with no base starts from the root and skips the empty first part that
    // the separator produced.
    if (base.empty() && !gamePath.empty() && (gamePath[0] == '/' || gamePath[0] == '\\')) {
        path = "/";
        first = 1;
    }
    bool missing = false;
    for (size_t i = first; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty()) continue;
        std::optional<std::string> match;
        // After the first missing component nothing below it can exist, so later components are
        // not looked up on disk. With mustExist the walk fails instead; otherwise each component
        // is appended in UTF-8, or raw when conversion fails. Example: "save\Slot1.dat" with only
        // a folder "Save" present gives "Save/Slot1.dat".
        if (!missing) match = MatchComponent(path, part);
        if (!match) {
            if (mustExist) return std::nullopt;
            missing = true;
            match = TryCp932ToUtf8(part).value_or(part);
        }
        path = Join(path, *match);
    }
    return path;
}

}  // namespace

std::optional<std::string> FindHostPath(std::string_view gamePath) {
    if (gamePath.empty()) return std::nullopt;
    return Walk(gamePath, true);
}

std::string HostPathFor(std::string_view gamePath) {
    return Walk(gamePath, false).value_or("");
}

std::string HostPathFor(std::string_view gamePath, const std::string& hostBase) {
    if (hostBase.empty()) return HostPathFor(gamePath);
    return Walk(gamePath, false, hostBase).value_or(hostBase);
}

bool LooseFileExists(std::string_view gamePath) {
    auto path = FindHostPath(gamePath);
    if (!path) return false;
    struct stat st;
    return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> data;
    struct stat st;
    // A regular file reserves its size up front, a folder is refused, and anything else is read to
    // its end without a reservation. An empty file gives an empty vector, not nullopt.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(static_cast<size_t>(st.st_size));
    } else if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error discards the data read so
            // far.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

namespace {

// step is the write step to fail, error is the errno it reports, and times is how many more
// failures remain. A negative count never runs out.
struct WriteFault {
    std::mutex lock;
    THostWriteStep step = THostWriteStep::kNone;
    int error = 0;
    int times = 0;
};

WriteFault& Fault() {
    static WriteFault fault;
    return fault;
}

// Checked without the mutex, so ordinary writes do not lock while no fault is set.
std::atomic<bool> faultArmed{false};

// Whether this write fails at `step`; takes one of the remaining faults when it does.
bool Inject(THostWriteStep step) {
    if (!faultArmed.load(std::memory_order_relaxed)) return false;
    WriteFault& f = Fault();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.step != step || f.times == 0) return false;
    // Example: with times 2, the first two matching steps fail and the second one disarms the
    // fault. errno is set, so callers read the failure like a real one.
    if (f.times > 0 && --f.times == 0) faultArmed = false;
    errno = f.error;
    return true;
}

// Flushes the folder holding `path`, so that a rename in it survives a crash. Some file systems
// cannot sync a folder; the file itself is already on disk then, so that is no failure.
void SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a/b/c" syncs "a/b", "/c" syncs "/", and a bare name syncs the working folder.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void SetHostWriteFault(THostWriteStep step, int error, int times) {
    WriteFault& f = Fault();
    std::lock_guard<std::mutex> guard(f.lock);
    f.step = step;
    // An error of 0 means EIO; a step of kNone or a count of 0 disarms the fault.
    f.error = error != 0 ? error : EIO;
    f.times = step == THostWriteStep::kNone ? 0 : times;
    faultArmed = step != THostWriteStep::kNone && times != 0;
}

bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size) {
    // The temporary file sits beside the target, so the rename stays within one folder. The
    // process id keeps two processes apart, e.g. "save.dat.tmp1234".
    const std::string temp = hostPath + ".tmp" + std::to_string(::getpid());
    if (Inject(THostWriteStep::kOpen)) return false;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    bool ok = true;
    int error = 0;
    // An injected short write stores the first half, then the next call fails.
    const bool shortWrite = Inject(THostWriteStep::kShortWrite);
    const bool failWrite = !shortWrite && Inject(THostWriteStep::kWrite);
    const int injected = errno;
    // A partial write is continued from where it stopped, and EINTR retries the call. With an
    // injected short write of 100 bytes, the first call stores 50 and the second fails with the
    // injected errno.
    for (int calls = 0; ok && left > 0; ++calls) {
        ssize_t n;
        if (failWrite || (shortWrite && calls > 0)) {
            errno = injected;
            n = -1;
        } else {
            n = ::write(fd, p, shortWrite ? left / 2 : left);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so a crash cannot leave the target name on an
    // incomplete file.
    if (ok && (Inject(THostWriteStep::kFsync) || ::fsync(fd) != 0)) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && Inject(THostWriteStep::kClose)) {
        error = errno;
        ok = false;
    }
    if (ok && (Inject(THostWriteStep::kRename) || ::rename(temp.c_str(), hostPath.c_str()) != 0)) {
        error = errno;
        ok = false;
    }
    // errno is restored after unlink, so the caller sees the error of the step that failed.
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The rename itself is made durable by syncing the folder that holds the target.
    SyncFolderOf(hostPath);
    return true;
}

}  // namespace suzuri
