#!/usr/bin/env bash
# Remakes the demo's opening movie demo/movie/opening.webm (VP8 and Vorbis) from make-movie.py
# with Debian's ffmpeg, and the frame the tests compare it with. The demo build does not run this;
# the movie and the frame are committed. Usage: make-movie.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make-movie.py" "$tmp" "$here/../../tests/data/movie/opening-1000ms.png"
mkdir -p "$here/../movie"
ffmpeg -hide_banner -loglevel error -y \
    -f rawvideo -pix_fmt rgb24 -s 320x240 -r 25 -i "$tmp/frames.rgb" -i "$tmp/tone.wav" \
    -c:v libvpx -b:v 100k -g 25 -auto-alt-ref 0 -c:a libvorbis -q:a 0 \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    "$here/../movie/opening.webm"
