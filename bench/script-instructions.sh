#!/usr/bin/env bash
# Instructions per interpreter command of the three script loops, counted under callgrind: steadier
# than the timed rows on a busy machine. One benchmark run of one iteration executes two steps of
# 1000 rounds (the untimed first step and the timed one); the count is TKelScript::Step inclusive
# divided by the commands of both steps.
# Usage: bench/script-instructions.sh [BENCH_BINARY]   (default build-bench/bin/suzuri_bench)
set -euo pipefail
bin=${1:-build-bench/bin/suzuri_bench}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for entry in ArithmeticLoop:2 StringCommands:4 SubCalls:4; do
    name=${entry%%:*}
    perRound=${entry##*:}
    valgrind --tool=callgrind --callgrind-out-file="$out/$name" "$bin" \
        --benchmark_filter="BM_Script$name\$" --benchmark_min_time=0.001 >/dev/null 2>&1
    step=$(callgrind_annotate --inclusive=yes "$out/$name" |
        awk '/TKelScript::Step\(/ && !done { gsub(",", "", $1); print $1; done = 1 }')
    echo "BM_Script$name: $((step / (2 * 1000 * perRound))) instructions per command"
done
