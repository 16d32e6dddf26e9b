// The user settings: the game's defaults (System\etc\Config.txt, a game file) and the player's own
// file (GameData\System\config.txt, a loose file that is written back). Display, sound, message
// speed, fonts, network and per-actor volumes; a rewritten file keeps its other lines.
#pragma once

#include <string>
#include <string_view>

#include "base/Stream.h"
#include "config/SystemData.h"

namespace suzuri {

inline constexpr char kDefaultSettingsFile[] = "System\\etc\\Config.txt";
inline constexpr char kUserSettingsFile[] = "GameData\\System\\config.txt";

// The user keys into a record; every key absent from the stream takes its absent-key default. A
// null stream (file not found) leaves the record unchanged.
void LoadUserSettings(TSystemData& record, const TMemoryStream* stream);
void LoadUserSettingsText(TSystemData& record, std::string_view text);

// The player's settings file, by game path (e.g. kUserSettingsFile), read as a loose file. True
// when the file was read; a missing or unreadable file is ignored and leaves the record unchanged.
bool ReadUserSettingsFile(TSystemData& record, std::string_view path);
// Writes the user keys into the file at that game path, keeping its other lines in place; the
// previous file is copied to path + ".bak" first, and the file is replaced atomically. A file that
// exists but cannot be read is left alone. Failures are not reported to the player; the result
// says whether the file was written.
bool WriteUserSettingsFile(const TSystemData& record, std::string_view path);
// The text WriteUserSettingsFile would write over the given existing file text.
std::string UserSettingsText(const TSystemData& record, std::string_view existing);
// The user keys of one record copied into another (through the same text round trip).
void CopyUserSettings(const TSystemData& from, TSystemData& to);

}  // namespace suzuri
