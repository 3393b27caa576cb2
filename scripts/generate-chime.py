#!/usr/bin/env python3
"""Writes the completion chime, assets/sounds/1eagle.wav: two soft bell tones
(a rising fifth) with quickly decaying overtones, 16-bit mono at 22050 Hz."""
import math
import struct
import sys
import wave

RATE = 22050
LENGTH_S = 0.55


def bell(t, frequency, start):
    if t < start:
        return 0.0
    t -= start
    attack = min(1.0, t / 0.004)
    value = math.sin(2 * math.pi * frequency * t) * math.exp(-t * 7.0)
    value += 0.35 * math.sin(2 * math.pi * frequency * 2.0 * t) * math.exp(-t * 14.0)
    value += 0.12 * math.sin(2 * math.pi * frequency * 3.01 * t) * math.exp(-t * 22.0)
    return attack * value


def main(path):
    frames = bytearray()
    count = int(RATE * LENGTH_S)
    for i in range(count):
        t = i / RATE
        sample = 0.45 * bell(t, 1046.5, 0.0) + 0.4 * bell(t, 1568.0, 0.09)
        fade = min(1.0, (count - i) / (RATE * 0.03))
        frames += struct.pack("<h", int(max(-1.0, min(1.0, sample * fade)) * 32767 * 0.7))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/sounds/1eagle.wav")
