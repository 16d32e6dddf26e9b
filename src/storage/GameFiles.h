// Game file access: the sixteen-slot pack set and the functions every other part of the engine
// reads game files through. Names are game-relative CP932 paths with backslash separators.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "storage/FilePackLib.h"

namespace suzuri {

inline constexpr int kPackSlots = 16;

// Opens data0.pack .. data15.pack found in the data folder (a game path ending in "\"). False when
// none was found or one failed to open (that slot stays empty and opening stops there).
bool OpenGamePacks(std::string_view dataFolder);
void CloseGamePacks();
void SetPackChecksumCheck(bool on);
bool IsPackLoaded(int n);
THashFilePack* GamePack(int n);
// The full host path of the folder in which packs were found ("" before any was).
const std::string& GameDataFolderPath();

// Who is told when a pack entry fails its checksum (the start-up installs the player's notice).
void SetPackChecksumFailureHandler(PackChecksumFailure handler);

std::string NormaliseGamePath(std::string_view name);
// The normalised name when the file exists on disk, in a pack or through the existence hook;
// otherwise "".
std::string ResolveGamePath(std::string_view name);
// The whole file as a stream owned by the caller, or null. A pack entry that fails to load raises
// EError ("パッケージからの読み込みに失敗しました:" + name).
std::unique_ptr<TMemoryStream> LoadGameFile(std::string_view name);

// The game system's hooks for the virtual names beginning "$$$".
using GameFileExistsHook = std::function<bool(const std::string& name)>;
using GameFileLoadHook = std::function<std::unique_ptr<TMemoryStream>(const std::string& name)>;
void SetGameFileHooks(GameFileExistsHook exists, GameFileLoadHook load);

}  // namespace suzuri
