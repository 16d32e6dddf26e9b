// The process-wide cache of decoded sounds, and the split of the resource cache budget between it
// and the image cache.
#pragma once

#include <memory>
#include <string>

#include "sound/PcmFormat.h"
#include "storage/ResourceCache.h"

namespace suzuri {

class TWaveDataManager : public TCache<TPcmBlock> {
  protected:
    // ".wav" through ReadWaveData, ".ogg" through DecodeOggFile, from exactly `length` bytes when
    // it is non-zero (else the whole stream); any other extension or any error gives null.
    std::unique_ptr<TPcmBlock> Load(TMemoryStream& stream, size_t length,
                                    const std::string& key) override;
    // The PCM block's length in bytes.
    size_t Size(const TPcmBlock& block) const override;
};

// The sound cache; its budget is 0 until the settings are first applied.
TWaveDataManager& WaveCache();

// Gives three quarters of the cache size (bytes; below 0 counts as 0) to the image cache and one
// quarter to the sound cache, by integer division. A cache whose budget would not change is left
// alone, so applying the same settings again does not age the cached entries.
void ApplyCacheBudget(int cacheSize);

}  // namespace suzuri
