// Checksummed blocks and the scramblers: unwrap never reads out of bounds, wrap/unwrap and
// scramble/unscramble round-trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Error.h"
#include "storage/DataCodec.h"

// Unwrapping raw bytes may throw; only the absence of a crash or overrun is checked here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    std::span<const uint8_t> in(data, size);
    try {
        auto payload = UnwrapChecksummed(in);
        (void)payload;
    } catch (const EError&) {
    }
    // Wrapping and then unwrapping must return exactly the input bytes, including an empty input.
    std::vector<uint8_t> block = WrapChecksummed(in);
    auto back = UnwrapChecksummed(block);
    if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();

    std::vector<uint8_t> buf(data, data + size);
    // The key takes the first three bytes in little-endian order and ignores the fourth, so 01 02
    // 03 04 gives 0x030201; inputs shorter than four bytes use 7.
    const uint32_t key = size >= 4 ? (data[0] | (data[1] << 8) | (data[2] << 16)) : 7;
    BlockScramble(buf.data(), buf.size(), false, key);
    // The scrambler run with false and then true under the same key must restore the buffer.
    BlockScramble(buf.data(), buf.size(), true, key);
    if (buf != std::vector<uint8_t>(data, data + size)) std::abort();
    std::string name(reinterpret_cast<const char*>(data), size);
    NameScramble(name, kPackNameKey);
    // A second pass with the same key must restore the name.
    NameScramble(name, kPackNameKey);
    if (name != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
}
