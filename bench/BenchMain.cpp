// Runs every benchmark, then prints each declared figure next to its anchor as a ratio, as a
// Markdown table that BENCHMARKS.md keeps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "BenchRatio.h"

namespace suzuri::bench {

// Hands back a function-local static, so the RatioRegistration objects that SUZURI_BENCH_RATIO
// creates during static initialisation in other files can push into it before main runs, whatever
// order those files are initialised in.
std::vector<RatioSpec>& Ratios() {
    static std::vector<RatioSpec> ratios;
    return ratios;
}

namespace {

// One benchmark's result as the table needs it, stored in CollectingReporter::figures under the
// benchmark's name.
struct Figure {
    double timeNs = 0;       // real time per iteration
    double bytesPerSec = 0;  // 0 when not measured
};

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as means and medians are skipped, and so are runs that called
            // SkipWithError; such a run gets no Figure, so any ratio that names it is left out of
            // the table.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            Figure f;
            // Scales the adjusted real time to nanoseconds per iteration; for example, a
            // kMillisecond run reporting 4.0 is stored as 4e6 ns. Any other unit is taken as
            // nanoseconds already.
            f.timeNs = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1e6
                                                    : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                    : run.time_unit == benchmark::kSecond      ? 1e9
                                                                                          : 1.0);
            // SetBytesProcessed surfaces as this counter, which already holds a rate; benchmarks
            // that never set it keep 0.
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) f.bytesPerSec = it->second.value;
            // A later run with the same name overwrites an earlier one, so with repetitions the
            // last run's figure is kept.
            figures[run.benchmark_name()] = f;
        }
        // The runs are still forwarded, so the console output stays the same.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Figure> figures;
};

}  // namespace
}  // namespace suzuri::bench

int main(int argc, char** argv) {
    using namespace suzuri::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n| figure | anchor | ours | anchor's | ratio | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    int missed = 0;
    for (const RatioSpec& r : Ratios()) {
        auto a = reporter.figures.find(r.name);
        auto b = reporter.figures.find(r.anchor);
        // A row is dropped silently when either side has no figure, for example when it was
        // filtered out or skipped.
        if (a == reporter.figures.end() || b == reporter.figures.end()) continue;
        double ratio;
        char ours[64], theirs[64], goal[64] = "";
        if (r.kind == RatioKind::kThroughput) {
            // Higher is better here, so 400 MB/s against an anchor of 500 MB/s gives 0.80x, which
            // meets a goal of 0.8; an anchor of 0 yields 0 rather than a division by zero.
            ratio = b->second.bytesPerSec > 0 ? a->second.bytesPerSec / b->second.bytesPerSec : 0;
            std::snprintf(ours, sizeof ours, "%.0f MB/s", a->second.bytesPerSec / 1e6);
            std::snprintf(theirs, sizeof theirs, "%.0f MB/s", b->second.bytesPerSec / 1e6);
            if (r.goal > 0)
                std::snprintf(goal, sizeof goal, ">= %.2fx%s", r.goal,
                              ratio >= r.goal ? "" : " (missed)");
            if (r.goal > 0 && ratio < r.goal) ++missed;
        } else {
            // Lower is better here, so 3 ms against 1.5 ms prints 2.00x.
            ratio = b->second.timeNs > 0 ? a->second.timeNs / b->second.timeNs : 0;
            std::snprintf(ours, sizeof ours, "%.1f ns", a->second.timeNs);
            std::snprintf(theirs, sizeof theirs, "%.1f ns", b->second.timeNs);
            if (r.goal > 0)
                std::snprintf(goal, sizeof goal, r.goal < 0.1 ? "<= %.3gx%s" : "<= %.2fx%s", r.goal,
                              ratio <= r.goal ? "" : " (missed)");
            // Only rows with a positive goal can count as missed.
            if (r.goal > 0 && ratio > r.goal) ++missed;
        }
        // Small ratios (a share of a core) keep three significant digits.
        std::printf(ratio < 0.1 ? "| %s | %s | %s | %s | %.3gx | %s |\n"
                                : "| %s | %s | %s | %s | %.2fx | %s |\n",
                    r.name.c_str(), r.anchor.c_str(), ours, theirs, ratio, goal);
    }
    // Notes follow the table, one per row that has one, including rows that were dropped above.
    for (const RatioSpec& r : Ratios()) {
        if (!r.note.empty()) std::printf("\n- %s: %s", r.name.c_str(), r.note.c_str());
    }
    std::printf("\n");
    if (missed) std::printf("\n%d figure(s) missed their goal\n", missed);
    // Exits with 0 even when goals were missed; a miss only shows in the printed count.
    return 0;
}
