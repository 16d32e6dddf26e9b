#!/usr/bin/env bash
# Regenerates the sound fixtures of tests/sound with suzuri-ogg. The test build does not run this;
# it records how the committed files were made. Usage: make-fixtures.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
tool=$build/bin/suzuri-ogg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"

# Ogg: short tones at each rate and channel count the engine plays.
"$tool" tone "$tmp/m22.wav" --freq 440 --seconds 1 --rate 22050 --channels 1
"$tool" encode "$tmp/m22.wav" mono22050_1s.ogg --quality 0
"$tool" tone "$tmp/s22.wav" --freq 330 --seconds 0.5 --rate 22050 --channels 2
"$tool" encode "$tmp/s22.wav" stereo22050_05s.ogg --quality 0
"$tool" tone "$tmp/m44.wav" --freq 550 --seconds 0.5 --rate 44100 --channels 1
"$tool" encode "$tmp/m44.wav" mono44100_05s.ogg --quality 0
"$tool" tone "$tmp/short.wav" --freq 660 --seconds 0.1 --rate 44100 --channels 2
"$tool" encode "$tmp/short.wav" stereo44100_01s.ogg --quality 0
# 2 s of stereo with loop points: 1.5 s jumps back to 0.5 s for ever, and (entry 1) by samples.
"$tool" tone "$tmp/s44.wav" --freq 220 --seconds 2 --rate 44100 --channels 2
"$tool" encode "$tmp/s44.wav" loop_time.ogg --quality 0 --comment "COMMENT=*looptime,0,0.5,1.5,-1"
"$tool" encode "$tmp/s44.wav" loop_count2.ogg --quality 0 \
    --comment "COMMENT=*loopsample,0,22050,66150,2\r\n*looptime,16,0,0.2"
# Absurd loop points: before the start, past the end, onto their own trigger, a loop of four
# frames, a negative trigger; and a hundred entries.
"$tool" encode "$tmp/s44.wav" absurd_loops.ogg --quality 0 --comment "COMMENT=*looptime,0,-3,0.5,-1\r\n*looptime,1,500,0.9,-1\r\n*looptime,2,1.2,1.2,-1\r\n*looptime,3,1.3999,1.4,-1\r\n*looptime,4,1,-1,-1"
many=""
for i in $(seq 0 99); do
    many+="*looptime,$(( i % 20 - 2 )),0.$(( i * 7 % 100 )),1.$(( i * 13 % 100 )),$(( i % 3 - 1 ))\r\n"
done
"$tool" encode "$tmp/s44.wav" many_loops.ogg --quality 0 --comment "COMMENT=$many"
# Silence before a tone, for skipping silence.
"$tool" tone "$tmp/late.wav" --freq 440 --seconds 0.5 --delay 1 --rate 22050 --channels 1
"$tool" encode "$tmp/late.wav" late_start.ogg --quality 0
# A rate the engine does not play.
"$tool" tone "$tmp/r32.wav" --freq 440 --seconds 0.3 --rate 32000 --channels 2
"$tool" encode "$tmp/r32.wav" rate32000.ogg --quality 0
# A damaged Ogg: the first half of a good file.
head -c "$(( $(stat -c %s loop_time.ogg) / 2 ))" loop_time.ogg > truncated.ogg

# A 1.5 s rising sweep (200 to 2 000 Hz) that loops 1.25 s back to 0.25 s: nothing in it repeats
# but the loop, so a capture shows the jump to the sample.
python3 - "$tmp/sweep.wav" <<'PY'
import math, struct, sys, wave
rate = 44100
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    data = bytearray(); ph = 0.0
    for i in range(int(1.5 * rate)):
        ph += 2 * math.pi * (200 + 1800 * i / rate / 1.5) / rate
        v = int(12000 * math.sin(ph))
        data += struct.pack("<hh", v, int(v * 0.8))
    w.writeframes(bytes(data))
PY
"$tool" encode "$tmp/sweep.wav" sweep_loop.ogg --quality 0 --comment "COMMENT=*loopsample,0,11025,55125"

# Wave: a valid one, one with a LIST chunk before "data", one at 22 050 Hz, a truncated one.
"$tool" tone valid.wav --freq 440 --seconds 0.01 --rate 44100 --channels 2
"$tool" tone rate22050.wav --freq 440 --seconds 0.01 --rate 22050 --channels 2
python3 - <<'PY'
import struct
data = open("valid.wav", "rb").read()
fmt_end = 12 + 8 + 16
info = b"INFOISFT" + struct.pack("<I", 6) + b"tool\0\0"
chunk = b"LIST" + struct.pack("<I", len(info)) + info
body = data[:fmt_end] + chunk + data[fmt_end:]
body = body[:4] + struct.pack("<I", len(body) - 8) + body[8:]
open("list_chunk.wav", "wb").write(body)
open("truncated.wav", "wb").write(data[: len(data) // 2])
PY
ls -l "$here"
