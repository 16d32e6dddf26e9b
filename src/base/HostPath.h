// Game-relative paths (CP932, backslash separators) on the Linux file system. Game folders are
// written on case-insensitive systems, so every component is matched without regard to ASCII case;
// names on disk are taken as UTF-8 (the usual Linux spelling) or, failing that, as raw CP932 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

// The host path (relative to the working directory unless the game path is absolute) of an existing
// file or folder, or nullopt.
std::optional<std::string> FindHostPath(std::string_view gamePath);

// The host path for a file that may not exist yet: components that exist keep their spelling on
// disk, the rest take the given spelling converted to UTF-8.
std::string HostPathFor(std::string_view gamePath);
// The same below an existing host folder (a UTF-8 path, taken as it is): the game path's
// components are matched inside it.
std::string HostPathFor(std::string_view gamePath, const std::string& hostBase);

// Whether a regular file of that game path exists on disk.
bool LooseFileExists(std::string_view gamePath);

// Reads a whole file by host path; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& hostPath);

// Replaces a file atomically: the bytes go to a temporary file in the same folder, which is flushed
// and renamed over the target, and the folder is flushed after the rename, so the previous content
// survives any failure or crash. False on failure (errno says why); the temporary file is removed.
bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size);

// Fault injection for tests: the steps of WriteHostFileAtomic that can be made to fail.
enum class THostWriteStep {
    kNone,
    kOpen,        // creating the temporary file (a read-only folder: EROFS, EACCES)
    kWrite,       // the first write call
    kShortWrite,  // the first write stores half the bytes, the next one fails
    kFsync,
    kClose,
    kRename,
};
// Makes WriteHostFileAtomic fail at `step` with errno `error`, for the next `times` writes (-1:
// until cleared with kNone). Process-wide; tests only.
void SetHostWriteFault(THostWriteStep step, int error = 0, int times = -1);

}  // namespace suzuri
