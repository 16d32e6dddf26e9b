// Arbitrary bytes through the Ogg decoder: open (comments and loop table), a few chunks with loops,
// equaliser, gain control and volume, a seek and a silence skip; and the same bytes as the lines of
// a loop comment. A damaged stream must give EError or play what it can, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Error.h"
#include "sound/OggData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    // The bytes as comment lines, split at NUL so that several keys can appear.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            lines.emplace_back();
        } else {
            lines.back().push_back(static_cast<char>(data[i]));
        }
    }
    ParseLoopComments(lines, mode & 1 ? 44100 : 22050);

    TOggData ogg(8192);
    try {
        ogg.Open(std::make_unique<TMemoryStream>(std::vector<uint8_t>(data, data + size)));
    } catch (const EError&) {
        return 0;
    }
    if (mode & 2) ogg.SetCurve4(0, {1.5, 0.2, 1.0, 0.0});
    if (mode & 4) ogg.SetAutoGain(0.5);
    if (mode & 8) ogg.SetVolume(0.05, 2.0);
    ogg.Play(mode & 16);
    std::vector<uint8_t> chunk(4096);
    for (int i = 0; i < 8; ++i) {
        ogg.DecodeChunk(chunk.data(), chunk.size());
        if (i == 3) ogg.Seek(ogg.LengthSeconds() / 2);
    }
    if (mode & 32) ogg.SkipSilence(100);
    ogg.FillNextHalf(0);
    ogg.Level(2, 10);
    // A whole-file decode when the claimed length stays small.
    if ((mode & 64) && ogg.PcmLength() < (size_t{8} << 20)) {
        try {
            DecodeOggFile(TMemoryStream(std::vector<uint8_t>(data, data + size)));
        } catch (const EError&) {
        }
    }
    return 0;
}
