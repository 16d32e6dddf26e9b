// The system data file and the label log: any bytes must parse or raise EError without an
// out-of-bounds access, and what parses must build and parse again to the same parts. The first
// byte chooses the input's form: odd, the rest is the file as it is; even, it is the checksummed
// block's payload, wrapped here so that mutations get past the checksum.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Error.h"
#include "storage/DataCodec.h"
#include "storage/LabelLog.h"
#include "storage/SystemDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size == 0) return 0;
    constexpr uint32_t kKey = kDefaultCodeKey;
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) == 0) file = WrapChecksummed(file);

    try {
        const TSystemDataParts parts = ParseSystemDataFile(file, kKey);
        const TSystemDataParts back = ParseSystemDataFile(BuildSystemDataFile(parts, kKey), kKey);
        if (back.sharedTable != parts.sharedTable || back.fileLog != parts.fileLog ||
            back.readLog != parts.readLog) {
            std::abort();
        }
    } catch (const EError&) {
    }

    // The rest of the input as a label log stream.
    TLabelLog log;
    log.Set("kept", 1);
    try {
        log.Load(std::span<const uint8_t>(data + 1, size - 1));
        TLabelLog again;
        again.Load(log.Save());
        if (again.Count() != log.Count()) std::abort();
    } catch (const EError&) {
        if (log.Count() != 1 || log.Get("kept") != 1) std::abort();
    }
    return 0;
}
