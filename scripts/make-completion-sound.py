#!/usr/bin/python3
"""Synthesises the completion chime, Sounds/orvkvCompleted.wav, played when a task completes.

Usage: make-completion-sound.py [--out FILE]   (default: resources/Sounds/orvkvCompleted.wav)
Two bell-like notes (E6 then A6, each a few decaying partials), 16-bit PCM mono at 22,050 Hz,
0.9 s. The output depends only on this script, so running it again reproduces the checked-in file.
"""

import argparse
import math
import os
import struct
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 22050
LENGTH = 0.9
NOTES = [(0.0, 1318.5), (0.18, 1760.0)]  # (start in seconds, fundamental in Hz)
PARTIALS = [(1.0, 1.0, 5.0), (2.0, 0.35, 8.0), (3.0, 0.12, 12.0)]  # (ratio, level, decay per second)


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        if t < start:
            continue
        u = t - start
        attack = min(1.0, u / 0.004)
        for ratio, level, decay in PARTIALS:
            value += attack * level * math.exp(-decay * u) * math.sin(2 * math.pi * freq * ratio * u)
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(ROOT, "resources", "Sounds", "orvkvCompleted.wav"))
    args = parser.parse_args()
    count = int(RATE * LENGTH)
    values = [sample(i / RATE) for i in range(count)]
    peak = max(abs(v) for v in values) or 1.0
    fade = int(RATE * 0.05)
    frames = bytearray()
    for i, v in enumerate(values):
        gain = min(1.0, (count - i) / fade)
        frames += struct.pack("<h", round(v / peak * 0.6 * gain * 32767))
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with wave.open(args.out, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
