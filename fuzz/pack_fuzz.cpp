// Pack archives from untrusted bytes: the first byte picks what the rest is taken as.
//   0: a .pack file; 1: a .hash file; 2: a .pack and a .hash (split by the next two bytes);
//   3: a bitmap archive.
// Every entry found is loaded with and without checksum checking.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/Error.h"
#include "base/Stream.h"
#include "storage/BitmapArchive.h"
#include "storage/FilePackLib.h"
#include "storage/HashTableLib.h"

namespace {

const std::string& Folder() {
    // The folder is made once per process and named by its process id, so that parallel fuzzing
    // processes keep separate files.
    static const std::string dir = [] {
        std::string d = "/tmp/suzuri-fuzz-pack-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes the bytes over any existing file; a zero size leaves an empty file, and a file that
// cannot be opened is skipped silently.
void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void LoadAll(suzuri::THashFilePack& archive) {
    suzuri::TFilePack* pack = archive.Pack();
    if (!pack) return;
    // Each entry is loaded twice, first without checksum checking and then with it, capped at 64
    // entries; a failing entry is caught so the rest still load.
    for (int check = 0; check < 2; ++check) {
        pack->SetChecksumCheck(check == 1);
        for (size_t i = 0; i < pack->Count() && i < 64; ++i) {
            try {
                archive.Load(pack->Names()[i]);
            } catch (const suzuri::EError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    const std::string pack = Folder() + "/data0.pack";
    const std::string hash = Folder() + "/data0.hash";
    // Both files are removed first so that a file left by an earlier run is not paired with this
    // one.
    std::remove(pack.c_str());
    std::remove(hash.c_str());
    try {
        switch (mode) {
            case 0:
                Put(pack, data, size);
                break;
            case 1: {
                THashTable table(THashTable::kPackBuckets);
                ByteReader in(data, size);
                table.LoadFromStream(in);
                table.Get("startup.s");
                return 0;
            }
            case 2: {
                if (size < 2) return 0;
                // The split is taken modulo size - 1, so it is at most size - 2 and the pack
                // length never goes negative; with size 10 and bytes 0A 00, the hash gets 1 byte
                // and the pack gets 7.
                size_t split = (data[0] | (data[1] << 8)) % (size - 1);
                Put(hash, data + 2, split);
                Put(pack, data + 2 + split, size - 2 - split);
                break;
            }
            default: {
                TBitmapArchive archive(std::vector<uint8_t>(data, data + size));
                for (const auto& e : archive.Entries()) {
                    try {
                        archive.Load(e.identifier);
                    } catch (const EVRKError&) {
                    }
                }
                return 0;
            }
        }
        THashFilePack archive(pack, false);
        LoadAll(archive);
        archive.Has("startup.s");
    } catch (const EError&) {
    }
    return 0;
}
