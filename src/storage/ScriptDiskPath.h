// The disk paths a script may name (a file to write, copy, test or open): game-relative paths
// that stay inside the game folder (the current folder) or the save folder. An absolute path, a
// drive, a ".." component, or a path that leaves both folders through a symbolic link is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suzuri {

enum class TDiskAccess { Read, Write };

// The host path of the game path (CP932, "\" or "/" separators), or nullopt when it is refused.
// Reading finds an existing file in the game folder first, then under the save root; writing goes
// where the player's files go (the save root of a read-only game, else the game folder).
std::optional<std::string> ScriptDiskPath(std::string_view gamePath, TDiskAccess access);

// A file of the game folder itself, never the save folder (a plug-in library): the host path of
// the existing file, an empty text when there is none, nullopt when the path is refused (absolute,
// a drive, "..", or leaving the game folder through a symbolic link).
std::optional<std::string> GameFolderFile(std::string_view gamePath);

// Whether a host path lies inside the game folder or the save folder (symbolic links followed).
bool InsideGameOrSaveFolder(const std::string& hostPath);

}  // namespace suzuri
