// Ratios against anchors measured in the same run. A benchmark file declares which of its figures
// is held against which anchor; the bench main prints the table after the run.
#pragma once

#include <string>
#include <vector>

namespace suzuri::bench {

enum class RatioKind {
    kThroughput,  // ours / anchor in bytes per second: higher is better
    kTime,        // ours / anchor in time per iteration: lower is better
};

struct RatioSpec {
    std::string name;    // benchmark name (as registered, with arguments)
    std::string anchor;  // the anchor benchmark's name
    RatioKind kind;
    double goal;  // the target ratio (>= for throughput, <= for time); 0 for none
    std::string note;
};

std::vector<RatioSpec>& Ratios();

struct RatioRegistration {
    explicit RatioRegistration(RatioSpec ratio) { Ratios().push_back(std::move(ratio)); }
};

}  // namespace suzuri::bench

#define SUZURI_BENCH_CONCAT2(a, b) a##b
#define SUZURI_BENCH_CONCAT(a, b) SUZURI_BENCH_CONCAT2(a, b)
// SUZURI_BENCH_RATIO("BM_Ours", "BM_Anchor", kThroughput, 1.0, "note")
#define SUZURI_BENCH_RATIO(name, anchor, kind, goal, note)         \
    static ::suzuri::bench::RatioRegistration SUZURI_BENCH_CONCAT( \
        suzuriRatio_, __LINE__)({name, anchor, ::suzuri::bench::RatioKind::kind, goal, note})
