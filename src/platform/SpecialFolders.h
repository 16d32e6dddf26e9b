// The user's special folders, asked for by the folder numbers of the Windows shell that scripts
// use. See SpecialFolders.cpp for the mapping onto the XDG user directories.
#pragma once

#include <string>

namespace suzuri {

// The host path (UTF-8, no trailing '/') of the special folder with that number, or empty when the
// platform has no such folder. Flag bits above the low byte (such as "create") are ignored.
std::string SpecialFolderPath(int folderNumber);

}  // namespace suzuri
