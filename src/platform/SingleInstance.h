// Only one engine runs per key and user: an exclusive flock on a lock file named "application_" +
// the lower-cased key in $XDG_RUNTIME_DIR (else /tmp). The engine keys it by executable name and
// game folder (GameKey). The kernel drops the lock when the process ends, however it ends, so a
// crash never leaves a stale guard.
#pragma once

#include <memory>
#include <string>

namespace suzuri {

class SingleInstance {
  public:
    enum class Result {
        Acquired,        // this process is the only one
        AlreadyRunning,  // another process holds the guard
        Failed           // no guard could be made (lock folder unusable); carry on unguarded
    };

    // The key of one game: the executable name, "_" and a hash of the game folder's full path
    // (a file name whatever the path holds).
    static std::string GameKey(const std::string& executableName, const std::string& gameFolder);

    // Tries to take the guard for a key (a file name, no folder). `lockFolder`
    // overrides the folder choice (tests). On Failed, `error` (if given) receives the reason
    // (UTF-8).
    static std::unique_ptr<SingleInstance> Acquire(const std::string& key, Result& result,
                                                   std::string* error = nullptr,
                                                   const std::string& lockFolder = {});

    // The lock file's path for a key.
    static std::string LockFilePath(const std::string& key, const std::string& lockFolder = {});

    ~SingleInstance();  // releases the guard
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

  private:
    explicit SingleInstance(int fd) : fd_(fd) {}
    int fd_;
};

// The running program's file name without folder (from /proc/self/exe), or "suzuri".
std::string ExecutableName();
// The running program's full path, or empty when unknown.
std::string ExecutablePath();

}  // namespace suzuri
