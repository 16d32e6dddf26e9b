// The game's fixed settings (System\etc\Game.dat): screen size, title, code key, plug-ins, which
// settings the player may change, and the volume factors.
#pragma once

#include "base/Stream.h"
#include "config/SystemData.h"

namespace suzuri {

inline constexpr char kGameSettingsFile[] = "System\\etc\\Game.dat";

// Game.dat keys into a record (the live record by default); every key absent from the stream
// takes its absent-key default. A null stream (file not found) leaves the record unchanged.
void LoadGameSettings(const TMemoryStream* stream);
void LoadGameSettings(TSystemData& record, const TMemoryStream* stream);

}  // namespace suzuri
