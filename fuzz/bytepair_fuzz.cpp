// The byte-pair codec: arbitrary streams must decode or be refused without any out-of-bounds
// access, and arbitrary data must survive an encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Error.h"
#include "storage/DataCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    std::span<const uint8_t> in(data, size);
    try {
        std::vector<uint8_t> out = BytePairDecode(in);
        (void)out;
    } catch (const EError&) {
    }
    if (size >= 2) {
        try {
            BytePairDecodeBlocks(in.subspan(2), data[0] & 1, data[1] * 37u);
        } catch (const EError&) {
        }
    }
    std::vector<uint8_t> encoded = BytePairEncode(in);
    if (BytePairDecode(encoded) != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}
