#!/usr/bin/env python3
"""Writes the benchmark images into a folder: raw 8-bit and 16-bit pixmaps,
a plain one, and a short strip for the memory comparison. The samples are
pseudo-random (fixed seed), so every run measures the same bytes."""
import random
import sys


def raw(path, width, height, maxval, rng):
    sample_bytes = 2 if maxval > 255 else 1
    total = width * height * 3 * sample_bytes
    block = rng.randbytes(1 << 20)
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n%d\n" % (width, height, maxval))
        while total > 0:
            out.write(block[:min(total, len(block))])
            total -= len(block)


def plain(path, width, height, maxval, rng):
    # Sixteen different rows, each broken into lines of at most 70 characters.
    rows = []
    for _ in range(16):
        lines, line = [], ""
        for _ in range(width * 3):
            word = str(rng.randrange(maxval + 1))
            if line and len(line) + 1 + len(word) > 70:
                lines.append(line)
                line = word
            else:
                line = word if not line else line + " " + word
        lines.append(line)
        rows.append("\n".join(lines) + "\n")
    with open(path, "w") as out:
        out.write("P3\n%d %d\n%d\n" % (width, height, maxval))
        for y in range(height):
            out.write(rows[y % 16])


def main():
    folder = sys.argv[1]
    rng = random.Random(2026)
    raw(f"{folder}/raw8.ppm", 6000, 4000, 255, rng)
    raw(f"{folder}/raw16.ppm", 3000, 2000, 65535, rng)
    raw(f"{folder}/strip8.ppm", 6000, 40, 255, rng)
    plain(f"{folder}/plain.ppm", 2000, 1500, 255, rng)


if __name__ == "__main__":
    main()
