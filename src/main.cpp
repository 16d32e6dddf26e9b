// The engine's entry point. At this stage of the engine it mounts the game's packs and reports
// what it found; the game system takes over from here as it grows.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/TextConv.h"
#include "storage/GameFiles.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: suzuri [--headless] [GAME_DIR]\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace suzuri;
    std::string gameDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) continue;
        if (argv[i][0] == '-') {
            Usage();
            return 2;
        }
        gameDir = argv[i];
    }
    if (gameDir.empty()) {
        // Without an argument the game is the executable's folder.
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            gameDir = self;
            gameDir.erase(gameDir.find_last_of('/'));
        }
    }
    if (!gameDir.empty() && ::chdir(gameDir.c_str()) != 0) {
        std::fprintf(stderr, "suzuri: cannot enter %s\n", gameDir.c_str());
        return 1;
    }
    if (!OpenGamePacks("GameData\\")) {
        std::fprintf(stderr, "%s\n",
                     Cp932ToUtf8(SysText("起動に必要なデータがみつからないため起動できません。")).c_str());
        return 1;
    }
    std::printf("game data: %s\n", GameDataFolderPath().c_str());
    for (int n = 0; n < kPackSlots; ++n) {
        THashFilePack* pack = GamePack(n);
        if (!pack) continue;
        std::printf("  data%d.pack: %zu entries%s\n", n, pack->Pack() ? pack->Pack()->Count() : 0,
                    pack->Table() ? " (hashed)" : "");
    }
    std::string startup = ResolveGamePath("StartUp.s");
    std::printf("StartUp.s: %s\n", startup.empty() ? "missing" : "found");
    CloseGamePacks();
    return startup.empty() ? 1 : 0;
}
