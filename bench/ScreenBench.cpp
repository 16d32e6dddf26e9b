// The system screens over the demo game mid-scene, as the frame loop runs them: opening the save
// and the load screen on a page of 16 full slots (the layout cached, the 16 save headers and
// thumbnails read, the page laid out, the first step, compose and present), the very first
// opening of a session (the layout and its pictures read too), a frame with the menu open, and the
// back-log over a full store (opening it, and a frame that scrolls it one entry); all against one
// frame of the same game and the openings against their time budget.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "DemoSession.h"
#include "app/KelSystem.h"
#include "base/Stream.h"
#include "screens/BackLogScreen.h"
#include "script/KelLogData.h"
#include "script/KelScript.h"
#include "storage/PackWriter.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace {

using namespace suzuri;
using suzuri::bench::DemoSession;
namespace fs = std::filesystem;

constexpr int kSlots = 16;
constexpr int kThumbWidth = 128;  // the demo's ThumWidth × ThumHeight
constexpr int kThumbHeight = 96;
constexpr int kBackLogEntries = 256;

std::vector<uint8_t> Bmp(int width, int height, uint32_t colour) {
    const std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    return EncodeBmp15(pixels.data(), width, height, static_cast<size_t>(width));
}

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// A save screen of 16 slots on a page (4 × 4: the thumbnail with the caption under it), page and
// cancel buttons, and a menu of four plain buttons, as the docs lay them out.
std::string SaveLayout() {
    std::string layout =
        "PageDataCount=16\r\nBlendColor=$A0000000\r\n"
        "FileExistsText=No.%%%no %%%4y/%%%mm/%%%dd %%%hh:%%%nn[n]%%%name0 %%%text\r\n"
        "FileEmptyExistsText=No.%%%no ---- no data ----\r\n"
        "NoData=nodata.bmp\r\n";
    const int buttons = kSlots + 3;
    layout += "ButtonCount=" + std::to_string(buttons) +
              "\r\nImageCount=" + std::to_string(kSlots) + "\r\n";
    for (int n = 0; n < kSlots; ++n) {
        const int x = 20 + (n % 4) * 190;
        const int y = 10 + (n / 4) * 145;
        const std::string b = "btn[" + std::to_string(n) + "].";
        layout += b + "Action=data" + std::to_string(n) + "\r\n" + b + "Filename=slot.bmp\r\n" + b +
                  "Position=" + std::to_string(x) + "," + std::to_string(y + kThumbHeight + 2) +
                  ",100\r\n" + b + "TextSize=2,2,178,42\r\n";
        const std::string i = "img[" + std::to_string(n) + "].";
        layout += i + "Action=data" + std::to_string(n) + "\r\n" + i + "Filename=thumb.bmp\r\n" +
                  i + "Position=" + std::to_string(x) + "," + std::to_string(y) + ",110\r\n";
    }
    const char* const actions[] = {"page0", "page1", "cancel"};
    for (int k = 0; k < 3; ++k) {
        const std::string b = "btn[" + std::to_string(kSlots + k) + "].";
        layout += b + "Action=" + actions[k] + "\r\n" + b + "Filename=small.bmp\r\n" + b +
                  "Position=" + std::to_string(780) + "," + std::to_string(100 + 60 * k) +
                  ",100\r\n";
    }
    return layout;
}

std::string MenuLayout() {
    std::string layout = "BlendColor=$80000000\r\nButtonCount=4\r\n";
    const char* const actions[] = {"save", "load", "log", "cancel"};
    for (int n = 0; n < 4; ++n) {
        const std::string b = "btn[" + std::to_string(n) + "].";
        layout += b + "Action=" + actions[n] + "\r\n" + b + "Filename=item.bmp\r\n" + b +
                  "Position=300," + std::to_string(200 + 50 * n) + ",10\r\n";
    }
    return layout;
}

// Removed when the run ends.
struct TempFolder {
    fs::path path;
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The packed demo with a second pack holding the layouts and their pictures, in a temporary
// folder made once for the run.
const fs::path& DemoWithScreens() {
    static const TempFolder dir{[] {
        std::string tmpl = (fs::temp_directory_path() / "suzuri-screens-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        const fs::path root = tmpl;
        fs::copy(fs::path(SUZURI_DEMO_DIR) / "GameData", root / "GameData",
                 fs::copy_options::recursive);
        TPackWriter pack((root / "GameData/data1.pack").string());
        pack.Add("System\\FileSelect\\SaveLayout.dat", Text(SaveLayout()));
        pack.Add("System\\FileSelect\\LoadLayout.dat", Text(SaveLayout()));
        pack.Add("System\\FileSelect\\slot.bmp", Bmp(180, 44, 0xFF304060));
        pack.Add("System\\FileSelect\\thumb.bmp", Bmp(kThumbWidth, kThumbHeight, 0xFF808080));
        pack.Add("System\\FileSelect\\nodata.bmp", Bmp(kThumbWidth, kThumbHeight, 0xFF202020));
        pack.Add("System\\FileSelect\\small.bmp", Bmp(16, 40, 0xFF6080A0));
        pack.Add("System\\Menu\\Layout.dat", Text(MenuLayout()));
        pack.Add("System\\Menu\\item.bmp", Bmp(200, 40, 0xFF406080));
        pack.Finish();
        return root;
    }()};
    return dir.path;
}

std::unique_ptr<DemoSession> MidScene() {
    auto session = std::make_unique<DemoSession>(DemoWithScreens());
    session->PlayToMidScene();
    return session;
}

// Fills the first page: 16 saves of the running game (its real snapshot), each with its own
// thumbnail, written as the game writes them.
bool WriteSixteenSaves(DemoSession& session) {
    TMemoryStream stream;
    session.Game().SaveGameState(stream);
    std::vector<uint32_t> thumb(static_cast<size_t>(kThumbWidth) * kThumbHeight);
    for (int n = 0; n < kSlots; ++n) {
        for (size_t p = 0; p < thumb.size(); ++p) {
            thumb[p] = 0xFF000000u | static_cast<uint32_t>((p * 7 + n * 40503) & 0xFFFFFF);
        }
        TKelSaveData save(TKelScript::CodeKey());
        save.SetHeader("Chapter " + std::to_string(n + 1), "field", "the first page of the story",
                       "", "");
        save.SetData(stream.Bytes());
        save.SetThumbnail(thumb.data(), kThumbWidth, kThumbHeight, kThumbWidth);
        const auto path = SaveFilePath("SaveData" + std::to_string(n) + ".svd");
        if (!path) return false;
        fs::create_directories(fs::path(*path).parent_path());
        if (!save.SaveToFile(*path, true, true)) return false;
    }
    return SaveFileExists("SaveData15.svd");
}

// A layout problem (a missing picture, a bad key) would make the screen cheaper than it is.
void CheckErrorLog(benchmark::State& state, DemoSession& session) {
    std::ifstream in(session.Folder() / "ERRORLOG.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* folder : {"FileSelect", "Menu", "back-log"}) {
        if (text.find(folder) != std::string::npos) {
            state.SkipWithError(("the error log: " + text).c_str());
            return;
        }
    }
}

// The anchor: one frame of the game from the same moment on.
void BM_ScreenGameFrame(benchmark::State& state) {
    const auto session = MidScene();
    for (auto _ : state) {
        if (!session->Frame()) state.SkipWithError("the demo closed");
    }
}
BENCHMARK(BM_ScreenGameFrame)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

// A screen's action as the frame loop carries it out: the screen opens over the game's picture,
// then its first frame (step, compose, present). The game script's mode in between closes it
// again (not timed). The layout is read by a first opening and kept; the rows measure every
// later one.
void TimeOpenings(benchmark::State& state, DemoSession& session, int mode) {
    TKelSystem& system = session.System();
    system.SetMode(mode, 0);
    session.Frame();
    for (auto _ : state) {
        state.PauseTiming();
        system.SetMode(kModeGameScript, 0);
        state.ResumeTiming();
        system.SetMode(mode, 0);
        if (!session.Frame()) state.SkipWithError("the demo closed");
    }
    if (system.Mode() != mode) state.SkipWithError("the screen did not stay open");
    CheckErrorLog(state, session);
}

void OpenOnSixteenSaves(benchmark::State& state, int mode) {
    const auto session = MidScene();
    if (!WriteSixteenSaves(*session)) {
        state.SkipWithError("the saves were not written");
        return;
    }
    TimeOpenings(state, *session, mode);
}

void BM_ScreenSaveOpen16(benchmark::State& state) {
    OpenOnSixteenSaves(state, kModeSaveScreen);
}
BENCHMARK(BM_ScreenSaveOpen16)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// The load screen's layout is the same page of 16.
void BM_ScreenLoadOpen16(benchmark::State& state) {
    OpenOnSixteenSaves(state, kModeLoadScreen);
}
BENCHMARK(BM_ScreenLoadOpen16)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first save action of a session: the layout file and its pictures are read as well. Each
// iteration is a new game (not timed).
void BM_ScreenSaveFirstOpen16(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = MidScene();
        const bool written = WriteSixteenSaves(*session);
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("the saves were not written");
            break;
        }
        session->System().SetMode(kModeSaveScreen, 0);
        if (!session->Frame()) state.SkipWithError("the demo closed");
        state.PauseTiming();
        if (session->System().Mode() != kModeSaveScreen) {
            state.SkipWithError("the save screen did not stay open");
        }
        CheckErrorLog(state, *session);
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenSaveFirstOpen16)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// A full back-log store (256 entries of two lines, every other one voiced), as a long game has.
void FillBackLog(DemoSession& session) {
    TKelLogData& store = session.Game().Records().backLog;
    for (int n = 0; n < kBackLogEntries; ++n) {
        store.Add(
            "\x81\x75the entry number " + std::to_string(n) +
                " of the back-log, long enough to wrap onto a second line of the list\x81\x76",
            "\x82\xa0\x82\xa8\x82\xa2", 0, 255, 0, 0, n % 2 ? "sound\\voice.ogg" : "");
    }
}

// Opening the back-log (the demo's layout) over a full store: the frozen picture tinted, the
// visible entries laid out, the first frame.
void BM_ScreenBackLogOpen(benchmark::State& state) {
    const auto session = MidScene();
    FillBackLog(*session);
    TimeOpenings(state, *session, kModeBackLog);
}
BENCHMARK(BM_ScreenBackLogOpen)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// A frame of the open back-log that scrolls it one entry (the list laid out again), up through
// the store.
void BM_ScreenBackLogScrollFrame(benchmark::State& state) {
    const auto session = MidScene();
    FillBackLog(*session);
    TKelSystem& system = session->System();
    system.SetMode(kModeBackLog, 0);
    // Past the screen's first 300 ms, in which it reads no input.
    for (int n = 0; n < 30; ++n) session->Frame();
    const auto* log = dynamic_cast<const TKelLog*>(system.ScreenOf(kModeBackLog));
    if (!log) {
        state.SkipWithError("no back-log screen");
        return;
    }
    const int start = log->Position();
    for (auto _ : state) {
        session->Wheel(1);
        if (!session->Frame()) state.SkipWithError("the demo closed");
    }
    if (system.Mode() != kModeBackLog) state.SkipWithError("the back-log did not stay open");
    CheckErrorLog(state, *session);
    // Each step up moved the list one entry.
    if (log->Position() != start - static_cast<int>(state.iterations())) {
        state.SkipWithError("the wheel did not scroll the list");
    }
}
BENCHMARK(BM_ScreenBackLogScrollFrame)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A frame with the menu open over the frozen game.
void BM_ScreenMenuFrame(benchmark::State& state) {
    const auto session = MidScene();
    TKelSystem& system = session->System();
    system.SetMode(kModeMenu, 0);
    session->Frame();
    for (auto _ : state) {
        if (!session->Frame()) state.SkipWithError("the demo closed");
    }
    if (system.Mode() != kModeMenu) state.SkipWithError("the menu did not stay open");
    CheckErrorLog(state, *session);
}
BENCHMARK(BM_ScreenMenuFrame)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

// The budget: the save screen up within one frame at 60 fps.
void BM_ScreenOpenBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(16 / 1000.0);
}
BENCHMARK(BM_ScreenOpenBudget)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

SUZURI_BENCH_RATIO("BM_ScreenSaveOpen16/iterations:40/real_time",
                   "BM_ScreenOpenBudget/iterations:1/manual_time", kTime, 1.0,
                   "the demo mid-scene: the save screen opened on a page of 16 full slots (16 "
                   "headers and 128x96 thumbnails read, 16 captions typeset, the frozen picture "
                   "tinted) and its first frame; the budget is 16 ms");
SUZURI_BENCH_RATIO("BM_ScreenSaveOpen16/iterations:40/real_time",
                   "BM_ScreenGameFrame/iterations:120/real_time", kTime, 0,
                   "the same opening against one frame of the same game");
SUZURI_BENCH_RATIO("BM_ScreenMenuFrame/iterations:120/real_time",
                   "BM_ScreenGameFrame/iterations:120/real_time", kTime, 0,
                   "a frame with the menu open (4 buttons over the tinted frozen picture) against "
                   "a frame of the game");
SUZURI_BENCH_RATIO("BM_ScreenLoadOpen16/iterations:40/real_time",
                   "BM_ScreenOpenBudget/iterations:1/manual_time", kTime, 1.0,
                   "the load screen opened on the same page of 16 full slots; the budget is 16 ms");
SUZURI_BENCH_RATIO("BM_ScreenSaveFirstOpen16/iterations:5/real_time",
                   "BM_ScreenOpenBudget/iterations:1/manual_time", kTime, 0,
                   "the first save screen of a session: the layout file and its pictures read too");
SUZURI_BENCH_RATIO("BM_ScreenBackLogOpen/iterations:40/real_time",
                   "BM_ScreenOpenBudget/iterations:1/manual_time", kTime, 1.0,
                   "the demo's back-log opened over 256 entries (the tinted picture, the entries "
                   "in view laid out) and its first frame; the budget is 16 ms");
SUZURI_BENCH_RATIO("BM_ScreenBackLogScrollFrame/iterations:200/real_time",
                   "BM_ScreenGameFrame/iterations:120/real_time", kTime, 0,
                   "a back-log frame that scrolls one entry (the list laid out again) against a "
                   "frame of the game");

}  // namespace
