#!/usr/bin/env python3
"""Draws the demo game's opening movie as raw frames and a tone (standard library only).

  make-movie.py OUT_DIR [FRAME_PNG]

writes OUT_DIR/frames.rgb (75 frames of 320 x 240 RGB24, 25 frames a second: a white square
crossing a dark blue field above four colour bars, fading in and out) and OUT_DIR/tone.wav (three
seconds of 22 050 Hz mono: A4 for a second and a half, then E5). With FRAME_PNG it also writes the
frame shown at one second (frame 25) as a PNG: the tests compare the decoded movie with it.
demo/movie-src/make-movie.sh encodes them with ffmpeg into demo/movie/opening.webm.
"""
import math
import struct
import sys
import wave
import zlib

WIDTH, HEIGHT, FPS, FRAMES = 320, 240, 25, 75
RATE = 22050
FIELD = (0x20, 0x30, 0x60)
BARS = [(0xE0, 0x30, 0x30), (0x30, 0xC0, 0x40), (0x30, 0x50, 0xE0), (0xE0, 0xD0, 0x30)]
SQUARE = 40
BAR_TOP = 180


def square_x(n):
    # 6 pixels a frame, wrapping before the right edge.
    return (10 + 6 * n) % (WIDTH - SQUARE - 10)


def fade(n):
    # Eight frames in from black, eight frames out.
    return min(1.0, (n + 1) / 8.0, (FRAMES - n) / 8.0)


def frame(n):
    f = fade(n)
    rows = []
    x0 = square_x(n)
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            if y >= BAR_TOP:
                c = BARS[x * len(BARS) // WIDTH]
            elif 70 <= y < 70 + SQUARE and x0 <= x < x0 + SQUARE:
                c = (0xFF, 0xFF, 0xFF)
            else:
                c = FIELD
            row += bytes(int(round(v * f)) for v in c)
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def tone():
    out = bytearray()
    total = RATE * FRAMES // FPS
    for i in range(total):
        t = i / RATE
        hz = 440.0 if t < 1.5 else 659.26
        env = min(1.0, t / 0.05, (total - i) / RATE / 0.2)
        out += struct.pack("<h", int(0.4 * 32767 * env * math.sin(2 * math.pi * hz * t)))
    return bytes(out)


def main():
    out = sys.argv[1]
    with open(out + "/frames.rgb", "wb") as f:
        for n in range(FRAMES):
            f.write(b"".join(frame(n)))
    with wave.open(out + "/tone.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(tone())
    if len(sys.argv) > 2:
        write_png(sys.argv[2], frame(FPS))


if __name__ == "__main__":
    main()
