#!/usr/bin/env bash
# Remakes the demo game's sounds in demo/data0/sound/ from make-sounds.py with suzuri-ogg. The
# demo build does not run this; the .ogg files are committed. Usage: make-sounds.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
tool=$build/bin/suzuri-ogg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
read -r loop_start loop_end < <(python3 "$here/make-sounds.py" "$tmp")
out=$here/../data0/sound
mkdir -p "$out"
# The music loops from the end of bar 8 back to the end of the two-bar intro.
"$tool" encode "$tmp/bgm.wav" "$out/bgm.ogg" --quality 0 \
    --comment "COMMENT=*looptime,0,${loop_start%.*},${loop_end%.*}"
"$tool" encode "$tmp/voice.wav" "$out/voice.ogg" --quality 0
"$tool" encode "$tmp/chime.wav" "$out/chime.ogg" --quality 0
