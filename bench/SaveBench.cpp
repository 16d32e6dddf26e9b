// Saves of the demo game mid-scene as the player makes them: a quick save (snapshot, thumbnail,
// byte-pair compression, scrambling, checksum, the atomic write and rename, the system data
// beside it) and a quick load, both as the frame loop runs them, against one frame of the same
// game and against their time budgets; and the byte-pair encoder against zlib on that real
// snapshot.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BenchRatio.h"
#include "DemoSession.h"
#include "app/KelSystem.h"
#include "base/Stream.h"
#include "script/KelScript.h"
#include "storage/DataCodec.h"

namespace {

using namespace suzuri;
using suzuri::bench::DemoSession;
namespace fs = std::filesystem;

// Each call builds a new session on the demo folder and plays it to the same mid-scene point, so
// every row starts from the same game state.
std::unique_ptr<DemoSession> MidScene() {
    auto session = std::make_unique<DemoSession>(SUZURI_DEMO_DIR);
    session->PlayToMidScene();
    return session;
}

// Serializes the whole game state into an in-memory stream and returns its bytes; no file is
// touched.
std::vector<uint8_t> TakeSnapshot(TKelScript& game) {
    TMemoryStream stream;
    game.SaveGameState(stream);
    return std::move(stream.Bytes());
}

// The mid-scene snapshot, taken once for the codec rows.
const std::vector<uint8_t>& Snapshot() {
    // Built on first call only; the session made for it is a temporary destroyed once the snapshot
    // is taken, so the codec rows run without a live game.
    static const std::vector<uint8_t> snapshot = TakeSnapshot(MidScene()->Game());
    return snapshot;
}

// Called after the timed loop, so none of this is timed: a fresh snapshot's raw and byte-pair
// encoded sizes, and the largest .svd file in the save folder, or 0 if there is none.
void ReportSizes(benchmark::State& state, DemoSession& session) {
    const std::vector<uint8_t> snapshot = TakeSnapshot(session.Game());
    state.counters["snapshot_bytes"] = static_cast<double>(snapshot.size());
    state.counters["compressed_bytes"] = static_cast<double>(BytePairEncode(snapshot).size());
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(session.Folder() / "SaveData")) {
        if (entry.path().extension() == ".svd") largest = std::max(largest, entry.file_size());
    }
    state.counters["file_bytes"] = static_cast<double>(largest);
}

// The anchor: one frame of the same game from the same moment on (the page typing out).
void BM_DemoFrame(benchmark::State& state) {
    const auto session = MidScene();
    for (auto _ : state) {
        if (!session->Frame()) state.SkipWithError("the demo closed");
    }
}
// A fixed 120 frames from mid-scene, timed on the wall clock so waiting inside a frame counts too.
BENCHMARK(BM_DemoFrame)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QuickSave(benchmark::State& state) {
    const auto session = MidScene();
    TKelSystem& system = session->System();
    // Each iteration makes a full quick save through the system's menu result handler, 40 in all.
    for (auto _ : state) system.MenuResult(kMenuQuickSave);
    // Checked after timing: without this file the timed saves did no real work.
    if (!fs::exists(session->Folder() / "SaveData/QuickSaveData0.svd")) {
        state.SkipWithError("no quick save was written");
        return;
    }
    ReportSizes(state, *session);
}
BENCHMARK(BM_QuickSave)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QuickLoad(benchmark::State& state) {
    const auto session = MidScene();
    TKelSystem& system = session->System();
    // One quick save before the loop gives every timed load something to read.
    system.MenuResult(kMenuQuickSave);
    // A load that failed would leave the changed counter as it is.
    TKelScript& game = session->Game();
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: the script sets count to -1 in the running game, a value the load should
        // replace with the saved one.
        game.Execute("\\cal,count=-1");
        state.ResumeTiming();
        system.MenuResult(kMenuQuickLoad);
    }
    if (game.Calculation().Evaluate("count", 0).integer == -1) {
        state.SkipWithError("the quick save was not loaded");
    }
}
BENCHMARK(BM_QuickLoad)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// The snapshot alone, the part of a save that grows with the game's state.
void BM_SaveGameState(benchmark::State& state) {
    const auto session = MidScene();
    // DoNotOptimize keeps each returned snapshot from being optimized away; every iteration builds
    // and frees a whole snapshot.
    for (auto _ : state) benchmark::DoNotOptimize(TakeSnapshot(session->Game()));
}
BENCHMARK(BM_SaveGameState)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The budgets: a quick save within one frame at 60 fps, a load within 30 ms.
void Budget(benchmark::State& state, double ms) {
    // With manual time and one iteration the row reports exactly the budget: 16 gives 0.016 s,
    // shown as 16 ms, a fixed row for the ratios to divide by.
    for (auto _ : state) state.SetIterationTime(ms / 1000.0);
}
void BM_QuickSaveBudget(benchmark::State& state) {
    Budget(state, 16);
}
void BM_QuickLoadBudget(benchmark::State& state) {
    Budget(state, 30);
}
BENCHMARK(BM_QuickSaveBudget)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickLoadBudget)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The codecs on the real snapshot: throughput in bytes of snapshot per second.
void BM_SnapshotBytePairEncode(benchmark::State& state) {
    const std::vector<uint8_t>& in = Snapshot();
    // Holds the encoded size from the last iteration for the counter.
    size_t out = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> encoded = BytePairEncode(in);
        out = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    // Throughput counts raw snapshot bytes per iteration, not encoded bytes, so all three codec
    // rows divide by the same amount.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["raw_bytes"] = static_cast<double>(in.size());
    state.counters["compressed_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_SnapshotBytePairEncode)->Unit(benchmark::kMillisecond);

void SnapshotZlib(benchmark::State& state, int level) {
    const std::vector<uint8_t>& in = Snapshot();
    // compressBound is zlib's worst-case output size for this input, so compress2 always has room.
    std::vector<uint8_t> out(compressBound(in.size()));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 overwrites size with the compressed length, so it is reset to the buffer's
        // capacity each time; left alone, the next call would get only the last compressed length
        // as room.
        size = out.size();
        if (compress2(out.data(), &size, in.data(), in.size(), level) != Z_OK) {
            state.SkipWithError("compress2 failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["raw_bytes"] = static_cast<double>(in.size());
    state.counters["compressed_bytes"] = static_cast<double>(size);
}
// Level 6 is zlib's default and level 1 its fastest.
void BM_SnapshotZlib6(benchmark::State& state) {
    SnapshotZlib(state, 6);
}
void BM_SnapshotZlib1(benchmark::State& state) {
    SnapshotZlib(state, 1);
}
BENCHMARK(BM_SnapshotZlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotZlib1)->Unit(benchmark::kMillisecond);

// A plain copy of the same bytes, as a throughput reference for the encoder.
void BM_SnapshotMemcpy(benchmark::State& state) {
    const std::vector<uint8_t>& in = Snapshot();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
// No unit is given, so it reports in nanoseconds.
BENCHMARK(BM_SnapshotMemcpy);

// The row names carry the suffixes Google Benchmark adds for a set iteration count and for real or
// manual time.
SUZURI_BENCH_RATIO("BM_QuickSave/iterations:40/real_time",
                   "BM_QuickSaveBudget/iterations:1/manual_time", kTime, 1.0,
                   "the demo mid-scene (frame 200: the first page typing, music on), quick save "
                   "as the menu or a key makes it: the system data and its copy, the snapshot, "
                   "the 128x96 thumbnail, compression, scrambling, checksum, a temporary file "
                   "renamed over the oldest of 8 quick saves; the budget is 16 ms");
SUZURI_BENCH_RATIO("BM_QuickSave/iterations:40/real_time", "BM_DemoFrame/iterations:120/real_time",
                   kTime, 0, "the same quick save against one frame of the same game");
SUZURI_BENCH_RATIO("BM_QuickLoad/iterations:40/real_time",
                   "BM_QuickLoadBudget/iterations:1/manual_time", kTime, 1.0,
                   "quick load of the newest quick save over the running game (header scan, "
                   "checksum, unscrambling, decoding, the objects rebuilt); the budget is 30 ms");
SUZURI_BENCH_RATIO("BM_QuickLoad/iterations:40/real_time", "BM_DemoFrame/iterations:120/real_time",
                   kTime, 0, "the same load against one frame of the same game");
SUZURI_BENCH_RATIO("BM_SaveGameState/iterations:200/real_time",
                   "BM_DemoFrame/iterations:120/real_time", kTime, 0,
                   "the snapshot alone (the interpreter's parts in their order, uncompressed)");
SUZURI_BENCH_RATIO("BM_SnapshotBytePairEncode", "BM_SnapshotZlib6", kThroughput, 0,
                   "the mid-scene snapshot: byte-pair encoder vs zlib compress2 at level 6 (sizes "
                   "in the compressed_bytes counters)");
SUZURI_BENCH_RATIO("BM_SnapshotBytePairEncode", "BM_SnapshotZlib1", kThroughput, 0,
                   "the same snapshot: byte-pair encoder vs zlib compress2 at level 1");
SUZURI_BENCH_RATIO("BM_SnapshotBytePairEncode", "BM_SnapshotMemcpy", kThroughput, 0,
                   "the same snapshot: byte-pair encoder vs a copy of it");

}  // namespace
