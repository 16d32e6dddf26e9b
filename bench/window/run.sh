#!/usr/bin/env bash
# Power use of a still screen in a real window: CPU time per wall second of the demo game (waiting
# on its still screen) at FPSLimit 40 and 60, against a bare SDL program keeping a still picture of
# the same size on screen at the same rate (bench/window/StillWindow.cpp), both on one virtual X
# server in the same run; and the frame pacing of the demo from --frame-log. Prints rows in the
# form of the benchmark table.
#
#   bench/window/run.sh [BUILD_DIR]     (default build-bench; needs bin/suzuri,
#                                        bin/suzuri_still_window and demo/)
#
# WINDOW_BENCH_WARMUP and WINDOW_BENCH_SECONDS set the warm-up and the measured span (3 and 10 s).
set -euo pipefail

build=${1:-build-bench}
engine=$build/bin/suzuri
demo=$build/demo
warmup=${WINDOW_BENCH_WARMUP:-3}
span=${WINDOW_BENCH_SECONDS:-10}
anchor=$build/bin/suzuri_still_window
goal_percent=2
# The demo's screen size (Game.dat leaves the default).
width=800
height=600

if [ ! -x "$engine" ] || [ ! -x "$anchor" ] || [ ! -f "$demo/GameData/data0.pack" ]; then
    echo "window bench: $engine, $anchor or $demo is missing; build the suzuri," \
        "suzuri_still_window and demo targets" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "window bench: Xvfb is missing (make deps installs it)" >&2
    exit 2
fi

work=$(mktemp -d)
pids=()
cleanup() {
    # Only what this script started, by process id.
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A virtual screen on a display number the server picks itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "window bench: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    exit 2
fi
display=":$(head -n1 "$work/display")"

ticks_per_second=$(getconf CLK_TCK)

# User plus system CPU ticks of a process and all its threads.
cpu_ticks() {
    # The name field may hold blanks: count from the closing bracket.
    sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}

# Percent of one core the process used over `span` seconds after `warmup` seconds.
measure() {
    local pid=$1
    sleep "$warmup"
    kill -0 "$pid" 2>/dev/null || { echo "ended early"; return 1; }
    local t0 w0 t1 w1
    t0=$(cpu_ticks "$pid")
    w0=$(date +%s.%N)
    sleep "$span"
    kill -0 "$pid" 2>/dev/null || { echo "ended early"; return 1; }
    t1=$(cpu_ticks "$pid")
    w1=$(date +%s.%N)
    awk -v t="$((t1 - t0))" -v hz="$ticks_per_second" -v w0="$w0" -v w1="$w1" \
        'BEGIN { printf "%.2f", 100 * t / hz / (w1 - w0) }'
}

# Waits up to 60 s for a process to end by itself.
wait_end() {
    for _ in $(seq 600); do
        kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    echo "window bench: process $1 did not end; killed" >&2
    kill -9 "$1" 2>/dev/null || true
    return 1
}

run_ours() {
    local fps=$1
    local game=$work/demo-$fps
    mkdir -p "$game"
    cp -r "$demo/GameData" "$game/"
    mkdir -p "$game/GameData/System"
    printf 'FPSLimit=%s\r\n' "$fps" >"$game/GameData/System/config.txt"
    mkdir -p "$work/run-$fps"
    # Long enough to outlast the measurement; the run then closes by itself and writes its log.
    DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$work/run-$fps \
        "$engine" "$game" --frames $((fps * (warmup + span + 2))) \
        --frame-log "$work/frames-$fps.txt" >"$work/ours-$fps.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    measure "$pid" >"$work/cpu-$fps" || true
    wait_end "$pid" || true
}

run_anchor() {
    local fps=$1
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$anchor" "$width" "$height" "$fps" \
        $((warmup + span + 2)) >"$work/anchor-$fps.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    measure "$pid" >"$work/cpu-anchor-$fps" || true
    wait_end "$pid" || true
}

# Standard deviation and mean of the intervals between frame starts after the warm-up.
jitter() {
    awk -v skip="$((warmup * 1000))" '
        NR == 1 { first = $1 }
        { if (NR > 1 && prev - first >= skip) { d = $1 - prev; n++; s += d; q += d * d } prev = $1 }
        END {
            if (n < 2) { print "none"; exit }
            m = s / n; v = q / n - m * m; if (v < 0) v = 0
            printf "%.2f %.2f %d", sqrt(v), m, n
        }' "$1"
}

for fps in 40 60; do
    run_anchor "$fps"
    run_ours "$fps"
done

echo
echo "| figure | anchor | ours | anchor's | ratio | goal |"
echo "|---|---|---|---|---|---|"
for fps in 40 60; do
    ours=$(cat "$work/cpu-$fps")
    anchor_cpu=$(cat "$work/cpu-anchor-$fps")
    if [[ ! $ours =~ ^[0-9.]+$ ]] || [[ ! $anchor_cpu =~ ^[0-9.]+$ ]]; then
        echo "| window CPU, demo waiting at FPSLimit $fps | bare SDL still window | $ours | $anchor_cpu | - | <= ${goal_percent} % of a core (not measured) |"
        continue
    fi
    awk -v f="$fps" -v o="$ours" -v a="$anchor_cpu" -v g="$goal_percent" 'BEGIN {
        r = a > 0 ? o / a : 0
        missed = o > g ? " (missed)" : ""
        printf "| window CPU, demo waiting at FPSLimit %d | bare SDL still window | %.2f %% | %.2f %% | %.2fx | <= %d %% of a core%s |\n", f, o, a, r, g, missed
    }'
done
for fps in 40 60; do
    nominal=$((1000 / fps))
    j=$(jitter "$work/frames-$fps.txt" 2>/dev/null || echo none)
    if [ "$j" = none ] || [ -z "$j" ]; then
        echo "| window frame interval sd, FPSLimit $fps | nominal interval | no frame log | $nominal ms | - |  |"
        continue
    fi
    read -r sd mean n <<<"$j"
    awk -v f="$fps" -v sd="$sd" -v m="$mean" -v n="$n" -v nom="$nominal" 'BEGIN {
        printf "| window frame interval sd, FPSLimit %d | nominal interval | %.2f ms (mean %.2f ms, %d frames) | %d ms | %.3fx |  |\n", f, sd, m, n, nom, sd / nom
    }'
done
echo
echo "- window CPU: user + system time of the process (all threads) per wall second over ${span} s after ${warmup} s, one virtual X server (Xvfb) for both; the X server's own time is not counted for either; the anchor presents every frame of a still ${width}x${height} picture at the same rate"
echo "- window frame interval sd: standard deviation of the intervals between frame starts (--frame-log) after the warm-up; the ratio is sd / nominal interval"
