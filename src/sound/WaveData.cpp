/*
 * Checks that a wave file already matches the engine's PCM format and returns its sample bytes as
 * a block. It walks the chunk headers from the start of the stream until it reaches the data
 * chunk.
 */
#include "sound/WaveData.h"

#include <cstring>

#include "base/Sjis.h"

namespace suzuri {

namespace {

// The expected id must be written in lower case, since only the file's bytes are lowered.
bool IsId(const uint8_t* p, const char* id) {
    for (int i = 0; i < 4; ++i) {
        if (AsciiLower(static_cast<char>(p[i])) != id[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<TPcmBlock> ReadWaveData(TMemoryStream& stream) {
    const uint8_t* data = stream.Data();
    const size_t size = stream.Size();
    size_t pos = 0;
    // Comparing with the bytes left, instead of adding n to pos, cannot overflow on huge chunk
    // sizes. pos never passes size, because it only advances by amounts just checked.
    auto have = [&](size_t n) { return n <= size - pos; };
    bool formatSeen = false;
    while (have(4)) {
        const uint8_t* id = data + pos;
        pos += 4;
        if (IsId(id, "riff")) {
            // The form type sits after the 4-byte RIFF size, which is skipped without being
            // checked.
            if (!have(8) || !IsId(data + pos + 4, "wave")) return std::nullopt;
            pos += 8;
        } else if (IsId(id, "fmt ")) {
            if (!have(4)) return std::nullopt;
            const size_t chunk = LoadLE32(data + pos);
            pos += 4;
            // Sixteen bytes cover every field read below, the last of them at offset 14.
            if (chunk < 16 || !have(chunk)) return std::nullopt;
            const uint8_t* f = data + pos;
            if (LoadLE16(f) != 1 || LoadLE16(f + 2) != 2 || LoadLE32(f + 4) != kSampleRate ||
                LoadLE16(f + 14) != 16) {
                return std::nullopt;
            }
            formatSeen = true;
            pos += chunk;
        } else if (IsId(id, "fact")) {
            if (!have(4)) return std::nullopt;
            const size_t chunk = LoadLE32(data + pos);
            pos += 4;
            if (!have(chunk)) return std::nullopt;
            pos += chunk;
        } else if (IsId(id, "data")) {
            // Without a format chunk nothing says the bytes are in the engine's format.
            if (!formatSeen || !have(4)) return std::nullopt;
            size_t chunk = LoadLE32(data + pos);
            pos += 4;
            if (!have(chunk)) return std::nullopt;
            // A block holds whole frames only; a stray odd byte at the end is dropped.
            chunk -= chunk % kBytesPerFrame;
            return TPcmBlock(data + pos, data + pos + chunk);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace suzuri
