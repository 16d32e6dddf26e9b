#!/usr/bin/env bash
# Power use of a screen in a real window: CPU time per wall second of a game at FPSLimit 40 and 60,
# against a bare SDL program keeping a still picture of the same size on screen at the same rate
# (bench/window/StillWindow.cpp), all on one virtual X server in the same run; and the frame
# pacing of the game from --frame-log. Prints rows in the form of the benchmark table.
#
# Two games:
#   demo   the demo game's title screen with the music playing and its pointer sprite
#          blinking, waiting for a click on its start button; nothing clicks it here. The demo
#          as built leaves its title for the opening movie after ten seconds without a click,
#          inside the measured span, so its button wait is made endless in this copy;
#   still  the demo's pack with its start script replaced: its looping music on a still screen
#          (the script waits in a \wait loop), nothing else;
#   quiet  the same still screen with nothing playing;
#   error  the demo's pack with a start script that fails at once: the script error display.
# Their audio runs three ways, named in each row:
#   dummy  SDL's dummy driver: pulls a period, then sleeps a period's length;
#   disk   SDL's disk driver writing to /dev/null: writes a period, then sleeps a period's length
#          (SDL_DISKAUDIODELAY unset), so the mixer runs at the pace of a real device;
#   silent an audio driver name that does not exist: no device opens, the engine says so in its
#          error log (checked) and runs without mixing.
# The still game with disk audio against the still game silent gives what music costs on a still
# screen.
#
#   bench/window/run.sh [BUILD_DIR]     (default build-bench; needs bin/suzuri, bin/suzuri-pack,
#                                        bin/suzuri_still_window and demo/)
#
# WINDOW_BENCH_WARMUP and WINDOW_BENCH_SECONDS set the warm-up and the measured span (3 and 10 s).
set -euo pipefail

build=${1:-build-bench}
engine=$build/bin/suzuri
pack=$build/bin/suzuri-pack
demo=$build/demo
warmup=${WINDOW_BENCH_WARMUP:-3}
span=${WINDOW_BENCH_SECONDS:-10}
anchor=$build/bin/suzuri_still_window
# The demo's screen size (Game.dat leaves the default).
width=800
height=600

if [ ! -x "$engine" ] || [ ! -x "$anchor" ] || [ ! -x "$pack" ] ||
    [ ! -f "$demo/GameData/data0.pack" ]; then
    echo "window bench: $engine, $pack, $anchor or $demo is missing; build the suzuri," \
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

# CPU time of a process and all its threads in nanoseconds: the scheduler's own count per thread
# (schedstat), exact where the user and system ticks of /proc/PID/stat step by 10 ms, which is
# 0.1 % of a core over 10 s and too coarse for a still screen. Falls back to those ticks.
cpu_ns() {
    local sum
    sum=$(cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { if (NR) printf "%.0f", s }')
    if [ -n "$sum" ]; then
        echo "$sum"
    else
        # The name field may hold blanks: count from the closing bracket.
        sed 's/.*) //' "/proc/$1/stat" |
            awk -v hz="$ticks_per_second" '{ printf "%.0f", ($12 + $13) * 1e9 / hz }'
    fi
}

# Percent of one core the process used over `span` seconds after `warmup` seconds.
measure() {
    local pid=$1
    sleep "$warmup"
    kill -0 "$pid" 2>/dev/null || { echo "ended early"; return 1; }
    local t0 w0 t1 w1
    t0=$(cpu_ns "$pid")
    w0=$(date +%s.%N)
    sleep "$span"
    kill -0 "$pid" 2>/dev/null || { echo "ended early"; return 1; }
    t1=$(cpu_ns "$pid")
    w1=$(date +%s.%N)
    awk -v t0="$t0" -v t1="$t1" -v w0="$w0" -v w1="$w1" \
        'BEGIN { printf "%.3f", 100 * (t1 - t0) / 1e9 / (w1 - w0) }'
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

# No SDL audio driver has this name: opening the device fails and the game runs silent.
no_driver=suzuri-bench-no-audio

# The demo's files unpacked into $work/NAME-src, to change before pack_game NAME.
unpack_demo() {
    "$pack" extract "$demo/GameData/data0.pack" "$work/$1-src" >/dev/null
}
pack_game() {
    mkdir -p "$work/$1/GameData"
    "$pack" create "$work/$1/GameData/data0.pack" "$work/$1-src" >/dev/null
}
# A game NAME of the demo's files with the start script given as lines.
scripted_game() {
    local name=$1
    shift
    unpack_demo "$name"
    rm -f "$work/$name-src"/[Ss]tart[Uu]p.s
    printf '%s\r\n' "$@" >"$work/$name-src/StartUp.s"
    pack_game "$name"
}

# The still game: a start script that starts the music and waits.
still_game() {
    scripted_game still \
        '// Window benchmark: looping music on a still screen' \
        '@@top' \
        '\scp,snd(0)' \
        '\t,_stBGM' \
        '\l,"sound\bgm.ogg"' \
        '\p,1' \
        '@@idle' \
        '\wait,1000' \
        '\jmp,@@idle' \
        '@@reset' \
        '\go,@@top'
}

# The title game: the demo as built, except that its title waits for a click without the time
# limit that would start the opening movie during the measurement.
title_game() {
    unpack_demo title
    local script
    script=$(find "$work/title-src" -maxdepth 1 -iname startup.s | head -n1)
    grep -q '^\\btn,10000' "$script" || {
        echo "window bench: the demo's title no longer waits with \\btn,10000" >&2
        exit 2
    }
    sed -i 's/^\\btn,10000/\\btn/' "$script"
    pack_game title
}

# The message game: a start script that starts the music, types one line into the dialogue
# window and then waits for a click, as a finished message does.
message_game() {
    scripted_game message \
        '// Window benchmark: a finished message waiting for a click, with music' \
        '@@top' \
        '\scp,snd(0)' \
        '\t,_stBGM' \
        '\l,"sound\bgm.ogg"' \
        '\p,1' \
        '\gvar,msg,win' \
        '\scp,win' \
        '\l,"system\window.b"' \
        '\p,20,420,1000,0' \
        '\ts,20,20,740,140' \
        '\e' \
        '\t,{[spd,0]The end of the message.}' \
        '\msg' \
        '@@idle' \
        '\clk' \
        '\jmp,@@idle' \
        '@@reset' \
        '\go,@@top'
}

# The quiet game: a start script that only waits: a still screen with no sound playing.
quiet_game() {
    scripted_game quiet \
        '// Window benchmark: a still screen, nothing playing' \
        '@@top' \
        '@@idle' \
        '\wait,1000' \
        '\jmp,@@idle' \
        '@@reset' \
        '\go,@@top'
}

# The error game: a start script that fails at once, so the whole span shows the script error
# display over the game's picture.
error_game() {
    scripted_game error \
        '// Window benchmark: the script error display' \
        '@@top' \
        '\nosuchcommand' \
        '@@reset' \
        '\wait,1000' \
        '\go,@@reset'
}

run_ours() {
    local which=$1 fps=$2 audio=$3
    local key=$which-$fps-$audio
    local game=$work/game-$key
    mkdir -p "$game"
    if [ "$which" != demo ]; then
        cp -r "$work/$which/GameData" "$game/"
    else
        cp -r "$work/title/GameData" "$game/"
    fi
    mkdir -p "$game/GameData/System"
    printf 'FPSLimit=%s\r\n' "$fps" >"$game/GameData/System/config.txt"
    mkdir -p "$work/run-$key"
    local sound=()
    case $audio in
        dummy) sound=(SDL_AUDIODRIVER=dummy) ;;
        disk) sound=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null) ;;
        silent) sound=("SDL_AUDIODRIVER=$no_driver") ;;
    esac
    # Long enough to outlast the measurement; the run then closes by itself and writes its log.
    env -u SDL_DISKAUDIODELAY DISPLAY="$display" XDG_RUNTIME_DIR="$work/run-$key" "${sound[@]}" \
        "$engine" "$game" --frames $((fps * (warmup + span + 2))) \
        --frame-log "$work/frames-$key.txt" >"$work/ours-$key.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    measure "$pid" >"$work/cpu-$key" || true
    wait_end "$pid" || true
    # The silent run counts only if the engine said it found no device.
    if [ "$audio" = silent ] && ! grep -aqs "$no_driver" "$game/ERRORLOG.txt"; then
        echo "not silent" >"$work/cpu-$key"
    fi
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

# The floor: the anchor program in its "wake" mode, which only sleeps to every frame's start.
run_wake() {
    local fps=$1
    "$anchor" wake "$fps" $((warmup + span + 2)) >"$work/wake-$fps.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    measure "$pid" >"$work/cpu-wake-$fps" || true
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

# Start-up: milliseconds from starting the process until its window is visible (xdotool polled
# every 5 ms), and its resident memory 2 s later. Prints "MS RSS_KB", or "none" when no window
# showed within 10 s.
startup_once() {
    local which=$1 key=startup-$2
    local game=$work/game-$key pid start shown=""
    if [ "$which" = ours ] || [ "$which" = dialog ]; then
        mkdir -p "$game/GameData" "$work/run-$key"
        if [ "$which" = ours ]; then
            cp -r "$demo/GameData" "$game/"
        else
            cp "$dialog_pack" "$dialog_pack.hash" "$game/GameData/" 2>/dev/null ||
                cp "$dialog_pack" "$game/GameData/"
        fi
        start=$(date +%s%N)
        env DISPLAY="$display" XDG_RUNTIME_DIR="$work/run-$key" SDL_AUDIODRIVER=dummy \
            "$engine" "$game" --frames 400 >"$work/ours-$key.log" 2>&1 &
    else
        start=$(date +%s%N)
        DISPLAY=$display SDL_AUDIODRIVER=dummy "$anchor" "$width" "$height" 40 10 \
            >"$work/anchor-$key.log" 2>&1 &
    fi
    pid=$!
    pids+=("$pid")
    for _ in $(seq 2000); do
        if DISPLAY=$display xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    sleep 2
    local rss
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -z "$shown" ]; then echo none; else echo "$(((shown - start) / 1000000)) $rss"; fi
}

# The demo with its start-up settings dialog on (ConfigStartupSkip=FALSE): its window shows with
# the dialog's first frame drawn.
dialog_game() {
    unpack_demo dialog
    local dat
    dat=$(find "$work/dialog-src" -iname game.dat | head -n1)
    sed -i 's/ConfigStartupSkip=TRUE/ConfigStartupSkip=FALSE/' "$dat"
    pack_game dialog
    echo "$work/dialog/GameData/data0.pack"
}
dialog_pack=$(dialog_game)

# The median of five start-ups, ours, the anchor's and ours with the dialog taking turns.
startup_runs=5
for i in $(seq "$startup_runs"); do
    startup_once anchor "anchor-$i" >>"$work/startup-anchor"
    startup_once ours "ours-$i" >>"$work/startup-ours"
    startup_once dialog "dialog-$i" >>"$work/startup-dialog"
done
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else print v[int((NR + 1) / 2)] }'; }

title_game
still_game
message_game
error_game
quiet_game
for fps in 40 60; do
    run_anchor "$fps"
    run_wake "$fps"
    run_ours demo "$fps" dummy
    run_ours still "$fps" disk
    run_ours still "$fps" silent
    run_ours quiet "$fps" dummy
    run_ours quiet "$fps" silent
    run_ours error "$fps" dummy
done
run_ours message 40 dummy

run_name() {
    local which=$1 fps=$2 audio=$3 sound
    local music="music on "
    if [ "$which" = quiet ] || [ "$which" = error ]; then music="nothing playing, "; fi
    case $audio in
        dummy) sound="${music}SDL dummy audio" ;;
        disk) sound="${music}SDL disk audio to /dev/null" ;;
        silent) sound="silent (no audio device)" ;;
    esac
    if [ "$which" = demo ]; then
        echo "demo title screen waiting for a click at FPSLimit $fps, $sound"
    elif [ "$which" = message ]; then
        echo "finished message waiting for a click at FPSLimit $fps, $sound"
    elif [ "$which" = error ]; then
        echo "script error display at FPSLimit $fps, $sound"
    elif [ "$which" = quiet ]; then
        echo "still screen at FPSLimit $fps, $sound"
    else
        echo "still screen at FPSLimit $fps, $sound"
    fi
}
number() { [[ $1 =~ ^[0-9.]+$ ]]; }

echo
echo "| figure | anchor | ours | anchor's | ratio | goal |"
echo "|---|---|---|---|---|---|"
# Each run with its goal in percent of a core (0: none). A still screen (nothing drawn changed)
# presents nothing and wakes once a frame; the demo's title blinks a sprite over its music.
runs=("demo 40 dummy 2" "demo 60 dummy 1" "message 40 dummy 2" "still 40 disk 0"
    "still 40 silent 0" "still 60 disk 0" "still 60 silent 0" "quiet 40 dummy 0.3"
    "quiet 40 silent 0.3" "quiet 60 dummy 0.3" "quiet 60 silent 0.3" "error 40 dummy 0.3"
    "error 60 dummy 0.3")
# One table row: a CPU figure against its anchor, with a goal in % of a core when there is one.
cpu_row() {
    local name=$1 anchor_name=$2 ours=$3 anchor=$4 goal=$5
    if ! number "$ours" || ! number "$anchor"; then
        echo "| $name | $anchor_name | $ours | $anchor | - | (not measured) |"
        return
    fi
    awk -v name="$name" -v an="$anchor_name" -v o="$ours" -v a="$anchor" -v g="$goal" 'BEGIN {
        r = a > 0 ? o / a : 0
        text = ""
        if (g > 0) text = sprintf("<= %g %% of a core%s", g, o > g ? " (missed)" : "")
        printf "| %s | %s | %.3f %% | %.3f %% | %.2fx | %s |\n", name, an, o, a, r, text
    }'
}
for run in "${runs[@]}"; do
    read -r which fps audio goal <<<"$run"
    cpu_row "window CPU, $(run_name "$which" "$fps" "$audio")" "bare SDL still window" \
        "$(cat "$work/cpu-$which-$fps-$audio")" "$(cat "$work/cpu-anchor-$fps")" "$goal"
done
# The still screens against the floor of one wake-up a frame: what the engine's frame adds.
for run in "quiet 40 silent" "quiet 60 silent" "quiet 40 dummy" "quiet 60 dummy" "error 40 dummy" \
    "error 60 dummy"; do
    read -r which fps audio <<<"$run"
    cpu_row "window CPU, $(run_name "$which" "$fps" "$audio")" \
        "a process that only wakes once a frame" "$(cat "$work/cpu-$which-$fps-$audio")" \
        "$(cat "$work/cpu-wake-$fps")" 0
done
# The cost of music: the still screen with music playing on a device that pulls in real time,
# against the same screen silent.
cpu_row "window CPU, still screen at FPSLimit 40: music on SDL disk audio vs silent" \
    "same screen silent" "$(cat "$work/cpu-still-40-disk")" "$(cat "$work/cpu-still-40-silent")" 0
for run in "${runs[@]}"; do
    read -r which fps audio _ <<<"$run"
    nominal=$((1000 / fps))
    name="window frame interval sd, $(run_name "$which" "$fps" "$audio")"
    j=$(jitter "$work/frames-$which-$fps-$audio.txt" 2>/dev/null || echo none)
    if [ "$j" = none ] || [ -z "$j" ]; then
        echo "| $name | nominal interval | no frame log | $nominal ms | - |  |"
        continue
    fi
    read -r sd mean n <<<"$j"
    awk -v name="$name" -v sd="$sd" -v m="$mean" -v n="$n" -v nom="$nominal" 'BEGIN {
        printf "| %s | nominal interval | %.2f ms (mean %.2f ms, %d frames) | %d ms | %.3fx |  |\n", name, sd, m, n, nom, sd / nom
    }'
done
startup_ms_ours=$(grep -v none "$work/startup-ours" | awk '{print $1}' | median)
startup_ms_anchor=$(grep -v none "$work/startup-anchor" | awk '{print $1}' | median)
rss_ours=$(grep -v none "$work/startup-ours" | awk '{print $2}' | median)
rss_anchor=$(grep -v none "$work/startup-anchor" | awk '{print $2}' | median)
if number "$startup_ms_ours" && number "$startup_ms_anchor"; then
    awk -v o="$startup_ms_ours" -v a="$startup_ms_anchor" 'BEGIN {
        printf "| window start-up, demo: process start to visible window (median of 5) | bare SDL still window | %d ms | %d ms | %.2fx | < 100 ms%s |\n", o, a, (a > 0 ? o / a : 0), (o >= 100 ? " (missed)" : "")
    }'
    awk -v o="$rss_ours" -v a="$rss_anchor" 'BEGIN {
        printf "| window resident memory, demo 2 s after its window showed (median of 5) | bare SDL still window | %.1f MB | %.1f MB | %.2fx | < 60 MB%s |\n", o / 1024, a / 1024, (a > 0 ? o / a : 0), (o / 1024 >= 60 ? " (missed)" : "")
    }'
else
    echo "| window start-up, demo | bare SDL still window | $startup_ms_ours | $startup_ms_anchor | - | (not measured) |"
fi
startup_ms_dialog=$(grep -v none "$work/startup-dialog" | awk '{print $1}' | median)
rss_dialog=$(grep -v none "$work/startup-dialog" | awk '{print $2}' | median)
if number "$startup_ms_dialog" && number "$startup_ms_ours"; then
    awk -v o="$startup_ms_dialog" -v a="$startup_ms_ours" 'BEGIN {
        printf "| window start-up to the drawn start-up settings dialog, demo (median of 5) | the demo without it, to its first frame | %d ms | %d ms | %.2fx |  |\n", o, a, (a > 0 ? o / a : 0)
    }'
    awk -v o="$rss_dialog" -v a="$rss_ours" 'BEGIN {
        printf "| window resident memory, the start-up settings dialog open 2 s (median of 5) | the demo without it, 2 s after its window showed | %.1f MB | %.1f MB | %.2fx |  |\n", o / 1024, a / 1024, (a > 0 ? o / a : 0)
    }'
fi
echo
echo "- window start-up: from just before the process starts until xdotool (polled every 5 ms) finds a visible window of it; memory is VmRSS 2 s later; SDL_AUDIODRIVER=dummy for both; ours picks its renderer as in a real run (software without a /dev/dri device)"
echo "- start-up dialog: the demo repacked with ConfigStartupSkip=FALSE; its window shows once the dialog's first frame is drawn (ImGui, the font atlas of the dialog's glyphs, the first frame), before the game's display and sound exist; nobody answers it during the 2 s"
echo "- the wake-up floor: the anchor program run as 'suzuri_still_window wake FPS SECONDS' opens nothing and only sleeps to each frame's start; one wake-up a frame costs this much here whatever the program does"
echo "- window CPU: CPU time of the process (all its threads, the scheduler's nanosecond count) per wall second over ${span} s after ${warmup} s, one virtual X server (Xvfb) for both; the X server's own time is not counted for either; the anchor presents every frame of a still ${width}x${height} picture at the same rate"
echo "- games: demo is the demo on its title screen (music playing, the pointer sprite blinking, the start button waiting for a click; the button wait made endless, so that the opening movie the demo plays after ten idle seconds stays out of the span); still is the demo's pack with a start script that only loops the music and waits, on a still screen; quiet is the same still screen with nothing playing; error is the demo's pack with a start script that fails at once, showing the script error display"
echo "- audio: dummy and disk are SDL drivers that pull a period and then sleep a period's length (disk writes it to /dev/null first); silent runs with SDL_AUDIODRIVER=$no_driver, so no device opens (the error log says so, checked) and the engine mixes on its frame clock for nobody, so that sounds still end"
echo "- window frame interval sd: standard deviation of the intervals between frame starts (--frame-log) after the warm-up; the ratio is sd / nominal interval"
