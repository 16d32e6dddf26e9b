#!/usr/bin/env python3
"""Synthesises the demo game's sounds as 16-bit WAV files (standard library only).

  make-sounds.py OUT_DIR

writes bgm.wav (an eight-bar tune in 44 100 Hz stereo: a two-bar intro, then a six-bar part the
game loops), voice.wav (a short sung phrase, 22 050 Hz mono) and chime.wav (a bell-like effect,
44 100 Hz stereo). demo/sound-src/make-sounds.sh encodes them with suzuri-ogg into demo/data0/sound/.
"""
import math
import struct
import sys
import wave

RATE = 44100


def note_hz(n):
    # n semitones from A4.
    return 440.0 * 2 ** (n / 12.0)


def envelope(t, length, attack=0.01, release=0.08):
    if t < attack:
        return t / attack
    if t > length - release:
        return max(0.0, (length - t) / release)
    return 1.0


def add_tone(buf, rate, start, length, hz, amp, harmonics=(1.0, 0.5, 0.25), decay=3.0):
    first = int(start * rate)
    count = int(length * rate)
    for i in range(count):
        if first + i >= len(buf):
            break
        t = i / rate
        v = sum(h * math.sin(2 * math.pi * hz * (k + 1) * t) for k, h in enumerate(harmonics))
        buf[first + i] += amp * v * envelope(t, length) * math.exp(-decay * t)


def write(path, rate, channels, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for frame in frames:
            for v in frame:
                data += struct.pack("<h", max(-32767, min(32767, int(v))))
        w.writeframes(bytes(data))


def bgm(path):
    bpm = 120
    beat = 60.0 / bpm
    bars = 8
    total = bars * 4 * beat + 0.5  # a decaying tail past the loop point
    left = [0.0] * int(total * RATE)
    right = [0.0] * int(total * RATE)
    # Chords (semitones from A4) for each bar: intro Am, F; loop C G Am F C G.
    chords = [[-12, -9, -5], [-16, -12, -9], [-21, -17, -14], [-14, -10, -7],
              [-12, -9, -5], [-16, -12, -9], [-21, -17, -14], [-14, -10, -7]]
    melody = [0, 3, 7, 3, 5, 3, 0, -2, 3, 7, 10, 7, 8, 7, 3, 2,
              3, 5, 7, 10, 12, 10, 7, 5, 3, 7, 5, 3, 2, 0, -2, -5]
    for bar, chord in enumerate(chords):
        for b in range(4):
            for n in chord:
                add_tone(left, RATE, (bar * 4 + b) * beat, beat * 0.95, note_hz(n), 1400,
                         harmonics=(1.0, 0.3), decay=1.5)
                add_tone(right, RATE, (bar * 4 + b) * beat, beat * 0.95, note_hz(n), 1100,
                         harmonics=(1.0, 0.3), decay=1.5)
    for i, n in enumerate(melody):
        start = i * beat
        add_tone(left, RATE, start, beat * 0.9, note_hz(n + 12), 2600, decay=2.0)
        add_tone(right, RATE, start, beat * 0.9, note_hz(n + 12), 3200, decay=2.0)
    write(path, RATE, 2, zip(left, right))
    return 2 * 4 * beat, bars * 4 * beat  # loop start and end in seconds


def voice(path):
    rate = 22050
    syllables = [(0, 0.22), (2, 0.18), (4, 0.3), (2, 0.16), (7, 0.45)]
    buf = [0.0] * int(sum(d for _, d in syllables) * rate + rate * 0.2)
    t0 = 0.0
    for n, d in syllables:
        hz = note_hz(n - 5)
        # A voice-like timbre: a vibrato fundamental with formant-ish harmonics.
        first = int(t0 * rate)
        for i in range(int(d * rate)):
            t = i / rate
            f = hz * (1 + 0.01 * math.sin(2 * math.pi * 5.5 * t))
            v = (math.sin(2 * math.pi * f * t) + 0.6 * math.sin(2 * math.pi * 2 * f * t) +
                 0.35 * math.sin(2 * math.pi * 3 * f * t) + 0.2 * math.sin(2 * math.pi * 5 * f * t))
            buf[first + i] += 6000 * v * envelope(t, d, 0.03, 0.05)
        t0 += d
    write(path, rate, 1, ((v,) for v in buf))


def chime(path):
    length = 1.2
    left = [0.0] * int(length * RATE)
    right = [0.0] * int(length * RATE)
    for k, (n, delay) in enumerate([(15, 0.0), (19, 0.12), (22, 0.24)]):
        add_tone(left, RATE, delay, length - delay, note_hz(n), 5000 - 1200 * k,
                 harmonics=(1.0, 0.0, 0.4, 0.0, 0.2), decay=4.0)
        add_tone(right, RATE, delay + 0.01, length - delay - 0.01, note_hz(n), 3800 + 600 * k,
                 harmonics=(1.0, 0.0, 0.4, 0.0, 0.2), decay=4.0)
    write(path, RATE, 2, zip(left, right))


if __name__ == "__main__":
    out = sys.argv[1]
    loop_start, loop_end = bgm(out + "/bgm.wav")
    voice(out + "/voice.wav")
    chime(out + "/chime.wav")
    print("%.6f %.6f" % (loop_start, loop_end))
