// Save files: any bytes must load or be refused (full parse with every combination of what is
// wanted, and the header-only read from a file) without an out-of-bounds access, and what loads
// must build and load again to the same data. The first byte chooses the input's form: odd, the
// rest is a save file as it is; even, it is the checksummed block's payload, wrapped here so that
// mutations get past the checksum.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Error.h"
#include "storage/DataCodec.h"
#include "storage/SaveData.h"

namespace {

// An in-memory file for the header-only read, which reads by path.
const std::string& MemoryFilePath() {
    static const std::string path = [] {
        const int fd = ::memfd_create("savedata_fuzz", 0);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void WriteMemoryFile(const std::vector<uint8_t>& bytes) {
    const int fd = std::stoi(MemoryFilePath().substr(14));
    if (::ftruncate(fd, 0) != 0) std::abort();
    if (!bytes.empty() &&
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size == 0) return 0;
    constexpr uint32_t kKey = kDefaultCodeKey;
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) == 0) file = WrapChecksummed(file);

    for (int want = 0; want < 8; ++want) {
        TKelSaveData save(kKey);
        const bool ok = save.Parse(file, want & 1, want & 2, want & 4);
        if (!ok && save.LastError().empty()) std::abort();
        if (!ok && (!save.Data().empty() || !save.ThumbnailBmp().empty())) std::abort();
        if (ok && want == 7 && !save.Data().empty()) {
            // What loaded builds a file that loads to the same thing.
            const std::vector<uint8_t> data0 = save.Data();
            const std::vector<uint8_t> thumb = save.ThumbnailBmp();
            const TSaveHeader header = save.Header();
            const std::vector<uint8_t> again = save.Build(header.scrambled, header.compressed);
            TKelSaveData back(kKey);
            if (!back.Parse(again, true, true, true)) std::abort();
            if (back.Data() != data0 || back.ThumbnailBmp() != thumb) std::abort();
            if (back.Header().captions != header.captions ||
                back.Header().excerpt != header.excerpt)
                std::abort();
        }
    }
    (void)DecodeDateTime(TSaveHeader{}.saveTime);

    WriteMemoryFile(file);
    for (bool thumbnail : {false, true}) {
        TKelSaveData front(kKey);
        if (front.LoadHeaderFromFile(MemoryFilePath(), thumbnail)) {
            (void)DecodeDateTime(front.Header().saveTime);
            // The header-only read never accepts what the full read refuses for its front part.
            TKelSaveData full(kKey);
            if (full.Parse(file, true, false, thumbnail) &&
                full.ThumbnailBmp() != front.ThumbnailBmp()) {
                std::abort();
            }
        }
    }
    return 0;
}
