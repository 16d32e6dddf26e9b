// The script check (`suzuri --check`) on the demo game: the whole check (loads, labels and jumps,
// then the object commands: words, item counts, every literal file through the path table, the
// animations read, the traps) against the least any check does, reading every script of the packs
// once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "app/GameCheck.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "script/KelReaderLib.h"
#include "script/KelScriptTools.h"
#include "storage/FilePackLib.h"
#include "storage/GameFiles.h"

namespace {

using namespace suzuri;
namespace fs = std::filesystem;

// The demo's packs mounted, from its folder, for the benchmark's life.
class DemoPacks {
  public:
    DemoPacks() : before_(fs::current_path()) {
        fs::current_path(SUZURI_DEMO_DIR);
        if (!OpenGamePacks("GameData\\")) throw std::runtime_error("no packed demo");
    }
    ~DemoPacks() {
        CloseGamePacks();
        ClearErrorLog();
        std::error_code ec;
        fs::current_path(before_, ec);
    }

  private:
    fs::path before_;
};

void BM_CheckDemo(benchmark::State& state) {
    DemoPacks packs;
    size_t findings = 0;
    for (auto _ : state) {
        size_t scripts = 0;
        std::vector<TScriptFinding> found = CheckGameScripts(scripts);
        std::vector<TScriptFinding> more = CheckObjectCommands();
        findings = found.size() + more.size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckDemo)->Unit(benchmark::kMillisecond);

// The anchor: every ".s" file of the packs loaded once with its includes.
void BM_CheckDemoLoadScripts(benchmark::State& state) {
    DemoPacks packs;
    std::vector<std::string> names;
    for (int n = 0; n < kPackSlots; ++n) {
        THashFilePack* pack = GamePack(n);
        if (!pack || !pack->Pack()) continue;
        for (const std::string& name : pack->Pack()->Names()) {
            if (SameText(FileExtension(name), ".s")) names.push_back(name);
        }
    }
    for (auto _ : state) {
        for (const std::string& name : names) {
            TKelReader reader;
            benchmark::DoNotOptimize(reader.Load(name, true));
        }
    }
}
BENCHMARK(BM_CheckDemoLoadScripts)->Unit(benchmark::kMillisecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_CheckDemo", "BM_CheckDemoLoadScripts", kTime, 0,
                   "--check of the demo vs loading its scripts once");
