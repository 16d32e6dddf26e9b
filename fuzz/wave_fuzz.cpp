// Arbitrary bytes as a wave file: no data or whole frames from inside the input, never a crash
// or an overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/WaveData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    auto block = ReadWaveData(stream);
    if (block && (block->size() % kBytesPerFrame != 0 || block->size() > size)) std::abort();
    return 0;
}
