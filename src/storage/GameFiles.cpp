/*
 * Holds the process-wide pack slots, the mounted source folder and the game system's hooks in one
 * function-local static, and routes every game file lookup through them. A name is first
 * normalised to a backslash-separated form with ".." steps folded away. It is then found as a
 * loose file, in the source folder, in the packs from slot 15 down to slot 0, or through the
 * existence hook. Loading searches the source folder, the packs and the load hook in that order,
 * and reads a loose file only while no load hook is installed.
 */
#include "storage/GameFiles.h"

#include <climits>
#include <cstdlib>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/SourceFolder.h"

namespace suzuri {

namespace {

struct PackSet {
    std::unique_ptr<THashFilePack> slots[kPackSlots];
    std::string dataFolderPath;
    PackChecksumFailure checksumFailure;
    GameFileExistsHook existsHook;
    GameFileLoadHook loadHook;
    std::shared_ptr<TSourceFolder> source;  // the development mode's folder, over every pack
};

PackSet& Packs() {
    static PackSet set;
    return set;
}

}  // namespace

bool OpenGamePacks(std::string_view dataFolder) {
    PackSet& set = Packs();
    for (int n = 0; n < kPackSlots; ++n) {
        std::string candidate = std::string(dataFolder) + "data" + std::to_string(n) + ".pack";
        auto host = FindHostPath(candidate);
        // A slot without its file is skipped, not treated as an error, so data0 and data2 may be
        // present without data1.
        if (!host || !LooseFileExists(candidate)) continue;
        if (auto folder = FindHostPath(dataFolder)) {
            char full[PATH_MAX];
            // realpath gives the full folder path; when it fails, the host path as found is kept.
            set.dataFolderPath = ::realpath(folder->c_str(), full) ? full : *folder;
        }
        try {
            // The slot is emptied before construction, so it stays empty when opening throws; the
            // false return then leaves later slots as they were.
            set.slots[n].reset();
            auto pack = std::make_unique<THashFilePack>(*host, true);
            if (pack->Pack() && !pack->Pack()->HasTrailer()) {
                // It reads as an empty pack, but a pack whose end was cut off must not go
                // unnoticed: its files would simply seem to be missing.
                WriteErrorLog(SysText(u8"[ERROR]:パッケージファイルの末尾が欠けています：") +
                              candidate);
            }
            if (pack->Pack()) {
                // The lambda looks the handler up at each failure, so a handler installed by
                // SetPackChecksumFailureHandler after opening still receives the notice.
                pack->Pack()->SetChecksumFailure([](const std::string& name) {
                    if (Packs().checksumFailure) Packs().checksumFailure(name);
                });
            }
            set.slots[n] = std::move(pack);
        } catch (const EError&) {
            return false;
        }
    }
    // Checksum checking starts off for every opened pack; callers switch it on afterwards.
    SetPackChecksumCheck(false);
    for (const auto& slot : set.slots) {
        if (slot) return true;
    }
    if (set.source) {
        // A game run from its source folder needs no pack; its movies still lie beside the packs.
        if (auto folder = FindHostPath(dataFolder)) {
            char full[PATH_MAX];
            set.dataFolderPath = ::realpath(folder->c_str(), full) ? full : *folder;
        }
        return true;
    }
    return false;
}

void MountSourceFolder(std::shared_ptr<TSourceFolder> folder) {
    Packs().source = std::move(folder);
}

TSourceFolder* MountedSourceFolder() {
    return Packs().source.get();
}

void CloseGamePacks() {
    PackSet& set = Packs();
    for (auto& slot : set.slots) slot.reset();
    set.dataFolderPath.clear();
}

void SetPackChecksumCheck(bool on) {
    for (auto& slot : Packs().slots) {
        if (slot && slot->Pack()) slot->Pack()->SetChecksumCheck(on);
    }
}

bool IsPackLoaded(int n) {
    return n >= 0 && n < kPackSlots && Packs().slots[n] != nullptr;
}

THashFilePack* GamePack(int n) {
    return IsPackLoaded(n) ? Packs().slots[n].get() : nullptr;
}

const std::string& GameDataFolderPath() {
    return Packs().dataFolderPath;
}

void SetPackChecksumFailureHandler(PackChecksumFailure handler) {
    Packs().checksumFailure = std::move(handler);
}

void SetGameFileHooks(GameFileExistsHook exists, GameFileLoadHook load) {
    Packs().existsHook = std::move(exists);
    Packs().loadHook = std::move(load);
}

std::string NormaliseGamePath(std::string_view name) {
    std::string result;
    result.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        size_t n = CharLength(name, i);
        // A two-byte character is copied whole, so a trail byte equal to a backslash is never
        // taken for a separator.
        if (n == 2) {
            result.append(name.substr(i, 2));
            i += 2;
            continue;
        }
        char c = name[i] == '/' ? '\\' : name[i];
        ++i;
        // For example "\data\\bg.png" loses its leading separator and one of the doubled ones,
        // giving "data\bg.png".
        if (c == '\\') {
            if (result.empty()) continue;  // leading separators vanish
            result += c;
            if (i < name.size() && name[i] == '\\') ++i;  // one following backslash per separator
            continue;
        }
        result += c;
    }
    // Folding is done only when ".." occurs. A ".." removes itself and the item before it unless
    // that item is also "..", so leading ".." items stay; a\b\..\c splits into a, b, .., c,
    // becomes a, c and is joined as a\c.
    if (result.find("..") == std::string::npos) return result;

    std::vector<std::string> items =
        SplitList(result, "\\", SplitOptions{.dropBlanks = false, .stopAtComment = false});
    for (size_t j = 0; j < items.size();) {
        if (j > 0 && items[j] == ".." && items[j - 1] != "..") {
            items.erase(items.begin() + static_cast<long>(j - 1),
                        items.begin() + static_cast<long>(j + 1));
            --j;
        } else {
            ++j;
        }
    }
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) joined += '\\';
        joined += item;
    }
    return joined;
}

std::string ResolveGamePath(std::string_view name) {
    std::string path = NormaliseGamePath(name);
    if (path.empty()) return {};
    // A loose file is enough for the name to resolve, although LoadGameFile tries the source
    // folder and the packs before reading it.
    if (LooseFileExists(path)) return path;
    PackSet& set = Packs();
    if (set.source && set.source->Has(path)) return path;
    // Higher-numbered slots are searched first, so their entries shadow the same name in lower
    // ones.
    for (int n = kPackSlots - 1; n >= 0; --n) {
        if (set.slots[n] && set.slots[n]->Has(path)) return path;
    }
    if (set.existsHook && set.existsHook(path)) return path;
    return {};
}

std::unique_ptr<TMemoryStream> LoadGameFile(std::string_view name) {
    std::string path = ResolveGamePath(name);
    if (path.empty()) return nullptr;
    PackSet& set = Packs();
    if (set.source && set.source->Has(path)) return set.source->Load(path);
    for (int n = kPackSlots - 1; n >= 0; --n) {
        if (set.slots[n] && set.slots[n]->Has(path)) return set.slots[n]->Load(path);
    }
    // Once a load hook is installed it answers for every name not found above, so loose files are
    // no longer read here.
    if (set.loadHook) return set.loadHook(path);

    // Before the game system installs its hooks, loose files other than scripts may be read.
    if (LowerAscii(FileExtension(name)) == ".s") return nullptr;
    auto host = FindHostPath(path);
    if (!host) return nullptr;
    auto bytes = ReadHostFile(*host);
    if (!bytes) return nullptr;
    return std::make_unique<TMemoryStream>(std::move(*bytes));
}

}  // namespace suzuri
