// The voice table (system\voice\voicedata.dat): for each actor, the names by which the sound
// channels recognise that actor's voices.
#pragma once

#include "base/Stream.h"
#include "config/SystemData.h"

namespace suzuri {

inline constexpr char kVoiceTableFile[] = "system\\voice\\voicedata.dat";

// Keys "act[%d]", value lists. Replaces the previous lists of the record (the live record by
// default); a null stream (file not found) leaves them unchanged.
void LoadVoiceTable(const TMemoryStream* stream);
void LoadVoiceTable(TSystemData& record, const TMemoryStream* stream);

}  // namespace suzuri
