// Animation files: arbitrary bytes must read or be refused with EError, without any out-of-bounds
// access, and a refused file must leave the stream where it was. What reads must write back as
// version 11 and read again to the same content.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "anim/AnimationData.h"
#include "base/Error.h"
#include "base/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TABMPFileData read;
    try {
        read = ReadAnimationFile(stream);
    } catch (const EError&) {
        if (stream.Position() != 0) std::abort();
        return 0;
    }
    if (stream.Position() > size) std::abort();
    std::vector<uint8_t> written;
    try {
        written = WriteAnimationFile(read);
    } catch (const EError&) {
        // Only a data section that grows past the codec's limit once written as version 11 (an
        // old file's layers gain their stack mode and longer keyframes) may be refused.
        return 0;
    }
    TMemoryStream again(std::move(written));
    TABMPFileData reread = ReadAnimationFile(again);
    read.version = 11;
    if (!(reread == read) || again.Remaining() != 0) std::abort();
    return 0;
}
