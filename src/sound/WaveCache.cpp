/*
 * Turns sound resources into PCM blocks for the process-wide sound cache, and divides one cache
 * size between the image cache and the sound cache. Load picks a decoder by the key's extension
 * and narrows the stream to the resource's own bytes when a length is given. It turns every
 * failure into null. Size gives the cache the byte count it budgets against.
 */
#include "sound/WaveCache.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/Sjis.h"
#include "graphics/ImageCache.h"
#include "sound/OggData.h"
#include "sound/WaveData.h"

namespace suzuri {

namespace {

// A wave file the reader rejects gives null; anything thrown here reaches the handler in Load.
std::unique_ptr<TPcmBlock> Decode(TMemoryStream& stream, const std::string& ext) {
    if (ext == ".wav") {
        std::optional<TPcmBlock> block = ReadWaveData(stream);
        if (!block) return nullptr;
        return std::make_unique<TPcmBlock>(std::move(*block));
    }
    if (ext == ".ogg") return std::make_unique<TPcmBlock>(DecodeOggFile(stream));
    return nullptr;
}

}  // namespace

std::unique_ptr<TPcmBlock> TWaveDataManager::Load(TMemoryStream& stream, size_t length,
                                                  const std::string& key) {
    std::string ext = LowerAscii(FileExtension(key));
    if (ext != ".wav" && ext != ".ogg") return nullptr;
    try {
        if (length == 0) return Decode(stream, ext);
        TMemoryStream bytes = ResourceBytes(stream, length);
        return Decode(bytes, ext);
    } catch (const std::exception&) {
        return nullptr;
    }
}

size_t TWaveDataManager::Size(const TPcmBlock& block) const {
    return block.size();
}

TWaveDataManager& WaveCache() {
    static TWaveDataManager cache;
    return cache;
}

void ApplyCacheBudget(int cacheSize) {
    // For 1001 bytes the images get 750 and the sounds 250, so one byte goes to neither.
    int64_t total = std::max(cacheSize, 0);
    int64_t images = total * 3 / 4;
    int64_t sounds = total / 4;
    if (ImageCache().Budget() != images) ImageCache().SetBudget(images);
    if (WaveCache().Budget() != sounds) WaveCache().SetBudget(sounds);
}

}  // namespace suzuri
