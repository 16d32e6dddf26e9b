#!/usr/bin/env bash
# Runs every libFuzzer target in BIN_DIR for SECONDS each, one after another. Each target keeps its
# corpus in fuzz-corpus/<name>/ (not committed), seeded from fuzz/seeds/<name>/. A crash stops the
# run with a non-zero status; the crashing input is left in fuzz-corpus/<name>/crashes/.
set -euo pipefail
bin_dir=${1:?usage: run-fuzz.sh BIN_DIR SECONDS}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$bin_dir"/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzz)
    corpus="$root/fuzz-corpus/$name"
    mkdir -p "$corpus/crashes"
    seeds=()
    [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
    echo "== $name: ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$corpus/crashes/" -print_final_stats=1 \
            "$corpus" "${seeds[@]}" 2>"$corpus/last.log"; then
        tail -40 "$corpus/last.log"
        echo "== $name: FAILED"
        status=1
    else
        grep -E 'stat::number_of_executed_units|Done ' "$corpus/last.log" | tail -2
    fi
done
exit $status
