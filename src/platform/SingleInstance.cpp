#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"

namespace suzuri {

std::string SingleInstance::GameKey(const std::string& executableName,
                                    const std::string& gameFolder) {
    // FNV-1a, 64 bits: two folders of one user colliding is not a practical worry.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : gameFolder) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return executableName + "_" + hex;
}

std::string SingleInstance::LockFilePath(const std::string& key, const std::string& lockFolder) {
    std::string folder = lockFolder;
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        folder = (runtime && *runtime) ? runtime : "/tmp";
    }
    if (folder.back() != '/') folder += '/';
    // Only ASCII letters fold: the name may be UTF-8, whose other bytes must stay intact.
    return folder + LowerAscii("Application_" + key);
}

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& key, Result& result,
                                                        std::string* error,
                                                        const std::string& lockFolder) {
    std::string path = LockFilePath(key, lockFolder);
    // O_NOFOLLOW: /tmp is shared, so a planted symbolic link must not redirect the open.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        result = Result::Failed;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            result = Result::AlreadyRunning;
        } else {
            if (error) *error = path + ": " + std::strerror(err);
            result = Result::Failed;
        }
        return nullptr;
    }
    result = Result::Acquired;
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd));
}

// The lock file stays on disk: removing it would let a third process lock a fresh file while a
// second one still holds the old, unlinked one.
SingleInstance::~SingleInstance() {
    ::close(fd_);
}

std::string ExecutablePath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ExecutableName() {
    std::string path = ExecutablePath();
    if (path.empty()) return "suzuri";
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace suzuri
