// Save/load soak: the demo played headless for a long run in auto mode, with a quick save every
// 500 frames and a quick load every 1 500, as the menu makes them. The demo is played from its
// title to an ending again and again: the buttons are clicked, and an ending is left with the
// player's reset back to the title. Built with the tests (under the sanitizers there) but run by
// hand or by `make soak`: it takes minutes.
//
//   suzuri_soak [DEMO_DIR] [--frames N]
//
// Reports resident memory every 10 000 frames. Exit status 1 when a save or load failed, a script
// error showed, or resident memory at the end exceeds that at frame 10 000 by more than 10 %.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoSession.h"
#include "app/KelSystem.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "config/SystemData.h"
#include "script/KelScript.h"
#include "script/ScriptData.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace {

using namespace suzuri;
using suzuri::bench::DemoSession;
namespace fs = std::filesystem;

constexpr long kSaveEvery = 500;
constexpr long kLoadEvery = 1500;
constexpr long kReportEvery = 10000;
constexpr double kRssGrowthLimit = 1.10;
constexpr int kClickEvery = 20;
// Where the title's start button and the two answers of the choice lie; a click where no button
// is does nothing.
constexpr int kButtonY[] = {404, 224, 304};

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The snapshot held by a save file; empty when the file cannot be read whole.
std::vector<uint8_t> SavedSnapshot(const std::string& name) {
    const std::optional<std::string> path = SaveFilePath(name);
    TKelSaveData save(TKelScript::CodeKey());
    if (!path || !save.LoadFromFile(*path, true, true, false)) return {};
    return save.Data();
}

struct Counts {
    long saves = 0, loads = 0, failedSaves = 0, failedLoads = 0;
    long pages = 0, playthroughs = 0, autoStarts = 0;
};

class Soak {
  public:
    explicit Soak(const fs::path& demo) : session_(demo) {}

    bool Run(long frames) {
        const auto start = std::chrono::steady_clock::now();
        long rssAtFirstReport = -1;
        uint8_t lastWait = 0;
        long lastClick = 0;
        size_t nextButton = 0;
        for (long f = 1; f <= frames; ++f) {
            TKelScript& game = session_.Game();
            TKelSystem& system = session_.System();
            // The player's part: auto on whenever it may run, a click on the buttons while the
            // game waits for one, and back to the title once an ending has played.
            // The demo leaves the player's actions locked (the start of every game locks them);
            // auto mode is unlocked here as a game's own script would.
            if (game.LockMask() & kLockAuto) game.SetLockMask(game.LockMask() & ~kLockAuto);
            if (game.SkipMode() != kSkipAuto && game.AutoAvailable()) {
                system.MenuResult(kMenuAuto);
                ++counts_.autoStarts;
            }
            const uint8_t wait = game.Thread().Current().waitState;
            if (wait == kWaitClick && lastWait != kWaitClick) ++counts_.pages;
            lastWait = wait;
            if (wait == kWaitButton && f - lastClick >= kClickEvery) {
                session_.Click(400, kButtonY[nextButton++ % std::size(kButtonY)]);
                lastClick = f;
            }
            if (game.Reader().CurrentLabelName().find("idle") != std::string::npos) {
                system.Reset();
                ++counts_.playthroughs;
            }
            if (!session_.Frame()) {
                std::printf("frame %ld: the game closed\n", f);
                return false;
            }
            if (system.ErrorDisplay() != kErrorDisplayNone) {
                std::printf("frame %ld: error display %d\n", f, system.ErrorDisplay());
                for (const std::string& line : ErrorLogLines()) std::printf("  %s\n", line.c_str());
                return false;
            }
            // The load first: it goes back to the save of 500 frames ago, which the save of this
            // frame then writes again from the game it rebuilt.
            if (f % kLoadEvery == 0) Load(f);
            if (f % kSaveEvery == 0) Save(f);
            if (f % kReportEvery == 0) {
                const long rss = ResidentKb();
                if (rssAtFirstReport < 0) rssAtFirstReport = rss;
                rss_.push_back(rss);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf(
                    "frame %6ld: VmRSS %6ld kB  saves %ld (failed %ld)  loads %ld (failed %ld)  "
                    "pages %ld  playthroughs %ld  %.1f s\n",
                    f, rss, counts_.saves, counts_.failedSaves, counts_.loads, counts_.failedLoads,
                    counts_.pages, counts_.playthroughs, seconds);
                std::fflush(stdout);
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long rssEnd = ResidentKb();
        std::printf(
            "%ld frames in %.1f s; saves %ld, loads %ld, failed saves %ld, failed loads "
            "%ld; pages %ld, playthroughs %ld, auto started %ld times\n",
            frames, seconds, counts_.saves, counts_.loads, counts_.failedSaves, counts_.failedLoads,
            counts_.pages, counts_.playthroughs, counts_.autoStarts);
        bool ok = counts_.failedSaves == 0 && counts_.failedLoads == 0;
        if (rssAtFirstReport > 0) {
            const double growth =
                static_cast<double>(rssEnd) / static_cast<double>(rssAtFirstReport);
            std::printf("VmRSS at the end %ld kB, %.1f %% of frame %ld's\n", rssEnd, growth * 100,
                        kReportEvery);
            if (growth > kRssGrowthLimit) {
                std::printf("resident memory grew by more than %.0f %%\n",
                            (kRssGrowthLimit - 1) * 100);
                ok = false;
            }
        }
        if (counts_.saves == 0 || counts_.loads == 0) ok = frames < kLoadEvery;
        return ok;
    }

  private:
    // A quick save as the menu makes it; it must replace the quick-save file chosen for it with
    // a whole, readable save, and add no error log line.
    void Save(long frame) {
        ++counts_.saves;
        const std::string name =
            NextQuickSaveName(SystemData().quickSaveCount, TKelScript::CodeKey());
        const std::optional<std::string> path = SaveFilePath(name);
        std::error_code ec;
        const auto before = path ? fs::last_write_time(*path, ec) : fs::file_time_type{};
        const size_t logLines = ErrorLogLines().size();
        session_.System().MenuResult(kMenuQuickSave);
        std::string why;
        if (name.empty() || !path) {
            why = "no quick-save name";
        } else if (ErrorLogLines().size() != logLines) {
            why = ErrorLogLines().back();
        } else if (!fs::exists(*path) || (!ec && fs::last_write_time(*path) == before)) {
            why = name + " was not written";
        } else if (SavedSnapshot(name).empty()) {
            why = name + " does not read back";
        }
        if (!why.empty()) {
            ++counts_.failedSaves;
            std::printf("frame %ld: save failed: %s\n", frame, why.c_str());
        }
    }

    // A quick load as the menu makes it: afterwards the game stands where the file says (its
    // routines and blocks, script position, paths and back-log are the saved ones, byte for
    // byte) with the saved variables. The rest of the snapshot is not compared: a load runs one
    // millisecond of the message layers and fades the music back in, by design.
    void Load(long frame) {
        ++counts_.loads;
        TKelScript& game = session_.Game();
        const std::string name =
            NewestQuickSaveName(SystemData().quickSaveCount, TKelScript::CodeKey());
        const std::vector<uint8_t> saved =
            name.empty() ? std::vector<uint8_t>{} : SavedSnapshot(name);
        // A marker the load must overwrite: the demo sets this sum once at its start.
        const bool marked = game.Execute("\\cal,total=-1");
        const size_t logLines = ErrorLogLines().size();
        session_.System().MenuResult(kMenuQuickLoad);
        std::string why;
        if (saved.empty()) {
            why = "no readable quick save";
        } else if (ErrorLogLines().size() != logLines) {
            why = ErrorLogLines().back();
        } else if (!marked || game.Calculation().Evaluate("total", 0).integer == -1) {
            why = "the variables of " + name + " did not come back";
        } else if (const std::vector<uint8_t> place = Place(game);
                   saved.size() < place.size() ||
                   !std::equal(place.begin(), place.end(), saved.begin())) {
            why = "the game after loading " + name + " is not at the saved place";
        }
        if (!why.empty()) {
            ++counts_.failedLoads;
            std::printf("frame %ld: load failed: %s\n", frame, why.c_str());
        }
    }

    // The front of a snapshot: routines and blocks, reader position, paths, back-log.
    static std::vector<uint8_t> Place(TKelScript& game) {
        TMemoryStream stream;
        game.SaveThread(stream);
        game.Reader().SaveToStream(stream);
        game.Path().SaveToStream(stream);
        game.Records().backLog.SaveToStream(stream);
        return std::move(stream.Bytes());
    }

    DemoSession session_;
    Counts counts_;
    std::vector<long> rss_;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path demo = SUZURI_DEMO_DIR;
    long frames = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atol(argv[++i]);
        } else {
            demo = argv[i];
        }
    }
    try {
        Soak soak(fs::absolute(demo));
        return soak.Run(frames) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "suzuri_soak: %s\n", e.what());
        return 1;
    }
}
