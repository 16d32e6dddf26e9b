// Where the player's files live and what a save slot holds. Saves go to "SaveData\" beside the game
// when the game folder is writable; when it is not (a game installed read-only), the same tree
// lives under $XDG_DATA_HOME/suzuri/<game folder name>/ (default ~/.local/share/...), and the
// player's config.txt and SystemData.dat go there too. Everything that names a save file, lists,
// reads a header of or deletes one goes through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/SaveData.h"

namespace suzuri {

inline constexpr char kSaveFolderName[] = "SaveData\\";
inline constexpr char kSystemDataFile[] = "SystemData.dat";
inline constexpr char kSystemDataBackup[] = "SystemData.dat.bak";
inline constexpr char kSelectSaveFile[] = "SelectSaveData.svd";
inline constexpr char kBackUpSaveFile[] = "BackUpSaveData.svd";
inline constexpr char kQuickSaveFile[] = "QuickSaveData.svd";

// Chooses the root of the player's files for the game in the current folder and makes its
// "SaveData" folder. `xdgFallback` is where to go when the game folder cannot be written (empty:
// take $XDG_DATA_HOME/suzuri/<name of the current folder>/). `where` gets one line saying which
// folder is used. False when no save folder could be made.
bool ChooseSaveRoot(std::string& where, const std::string& xdgFallback = {});
// Makes ChooseSaveRoot take this host folder for the player's files whatever the game folder
// allows (the runner's fresh runs); empty goes back to the normal choice.
void SetSaveRootOverride(const std::string& folder);
// Back to the game folder (tests, a new game).
void ResetSaveRoot();
// The host folder of the player's files, ending in "/"; empty while the game folder is used.
const std::string& SaveRoot();

// The host path of a player file given as a game-relative path ("GameData\System\config.txt",
// "SaveData\SaveData1.svd"): under the save root when one was chosen, else in the game folder.
std::string PlayerFilePath(std::string_view gamePath);
// The host path of a file in the save folder ("SaveData\" + name). Nullopt when the name would
// leave the folder (an absolute path, "..", a drive).
std::optional<std::string> SaveFilePath(std::string_view name);

bool SaveFileExists(std::string_view name);
// False when it did not exist or could not be deleted.
bool DeleteSaveFile(std::string_view name);
// The names of the ".svd" files in the save folder, sorted.
std::vector<std::string> ListSaveFiles();
// Header (and thumbnail when asked) of a save without its data part; nullopt when the file is
// missing or its front is damaged.
std::optional<TKelSaveData> ReadSaveHeader(std::string_view name, bool wantThumbnail,
                                           uint32_t codeKey);

// Quick-save files: "QuickSaveData" + n + ".svd", n = 0 … count − 1.
std::string QuickSaveFileName(int n);
// The quick save to write next: the first that does not exist, else the one with the oldest save
// time (the earlier on equal times; unreadable headers are passed over); empty when none.
std::string NextQuickSaveName(int count, uint32_t codeKey);
// The newest readable quick save; empty when there is none.
std::string NewestQuickSaveName(int count, uint32_t codeKey);

}  // namespace suzuri
