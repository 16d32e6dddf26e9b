// The voice table (system\voice\voicedata.dat): for each actor, the names by which the sound
// channels recognise that actor's voices.
#pragma once

#include <string_view>

#include "base/Stream.h"
#include "config/SystemData.h"

namespace suzuri {

inline constexpr char kVoiceTableFile[] = "system\\voice\\voicedata.dat";

// Keys "act[%d]", value lists. Replaces the previous lists of the record (the live record by
// default); a null stream (file not found) leaves them unchanged.
void LoadVoiceTable(const TMemoryStream* stream);
void LoadVoiceTable(TSystemData& record, const TMemoryStream* stream);

// The first actor 0…31 whose voice list holds `name` (without regard to case) or the entry "*";
// −1 when none does. The live record by default.
int FindVoiceActor(std::string_view name);
int FindVoiceActor(const TSystemData& record, std::string_view name);

}  // namespace suzuri
