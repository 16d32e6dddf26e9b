// RIFF wave files, which must already be in the engine's PCM format.
#pragma once

#include <optional>

#include "base/Stream.h"
#include "sound/PcmFormat.h"

namespace suzuri {

// Reads from position 0: chunk identifiers (any letter case) until "data"; "RIFF" must carry the
// form "WAVE", "fmt " must be PCM, 2 channels, 44 100 Hz, 16 bits, "fact" is skipped. Any other
// chunk before "data", a failed check or a truncated file gives no data. Never reads out of
// bounds; a "data" size larger than what is left gives no data.
std::optional<TPcmBlock> ReadWaveData(TMemoryStream& stream);

}  // namespace suzuri
