#!/usr/bin/env python3
"""Writes the benchmark images into a folder: every raw and plain member of
the family, at 8 and 16 bits where the member has them. Samples are
pseudo-random over the whole range of their maxval (fixed seed), so every
run measures the same bytes. Plain rasters are made of 64 distinct rows,
repeated, and come in two forms: lines of at most 70 characters, and one
line a row. Two plain 16-bit images of one value, 65535 and 65534, hold
the text of saturated highlights against text just below it. Two streams of 300 frames of 1920x1080, raw and plain, stand
for a video as a decoder writes it: one frame, repeated; --without-frames
leaves them out.

    make-images.py FOLDER [--without-frames]"""
import os
import random
import sys


def header(magic, width, height, maxval):
    text = b"%s\n%d %d\n" % (magic, width, height)
    return text + (b"%d\n" % maxval if maxval else b"")


def raw(path, magic, width, height, maxval, row_bytes, rng):
    block = rng.randbytes(1 << 20)
    total = row_bytes * height
    with open(path, "wb") as out:
        out.write(header(magic, width, height, maxval))
        while total > 0:
            out.write(block[:min(total, len(block))])
            total -= len(block)


def lines_of(words, width):
    if width is None:
        return " ".join(words) + "\n"
    lines, line = [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = word if not line else line + " " + word
    lines.append(line)
    return "\n".join(lines) + "\n"


def plain(path, magic, width, height, maxval, samples_per_pixel, line_width, rng):
    top = maxval if maxval else 1
    rows = [lines_of([str(rng.randrange(top + 1)) for _ in range(width * samples_per_pixel)],
                     line_width) for _ in range(64)]
    with open(path, "wb") as out:
        out.write(header(magic, width, height, maxval))
        for y in range(height):
            out.write(rows[y % 64].encode())


def flat(path, width, height, value):
    """A plain 16-bit pixmap whose every sample is value."""
    row = lines_of([str(value)] * (3 * width), 70)
    with open(path, "wb") as out:
        out.write(header(b"P3", width, height, 65535))
        out.write(row.encode() * height)


def frames(path, magic, count, rng):
    """count copies of one 1920x1080 frame, raw (P6) or plain (P3)."""
    frame = path + ".frame"
    if magic == b"P6":
        raw(frame, magic, 1920, 1080, 255, 1920 * 3, rng)
    else:
        plain(frame, magic, 1920, 1080, 255, 3, 70, rng)
    with open(frame, "rb") as f:
        data = f.read()
    with open(path, "wb") as out:
        for _ in range(count):
            out.write(data)
    os.remove(frame)


def main():
    folder = sys.argv[1]
    rng = random.Random(2026)
    raw(f"{folder}/p4.pbm", b"P4", 6000, 4000, 0, (6000 + 7) // 8, rng)
    raw(f"{folder}/p5-8.pgm", b"P5", 6000, 4000, 255, 6000, rng)
    raw(f"{folder}/p5-16.pgm", b"P5", 3000, 2000, 65535, 3000 * 2, rng)
    raw(f"{folder}/p6-8.ppm", b"P6", 6000, 4000, 255, 6000 * 3, rng)
    raw(f"{folder}/p6-16.ppm", b"P6", 3000, 2000, 65535, 3000 * 6, rng)
    raw(f"{folder}/p6-8-small.ppm", b"P6", 2000, 1500, 255, 2000 * 3, rng)
    raw(f"{folder}/strip8.ppm", b"P6", 6000, 40, 255, 6000 * 3, rng)
    plain(f"{folder}/p1.pbm", b"P1", 2000, 1500, 0, 1, 70, rng)
    plain(f"{folder}/p2-8.pgm", b"P2", 2000, 1500, 255, 1, 70, rng)
    plain(f"{folder}/p2-8-rows.pgm", b"P2", 2000, 1500, 255, 1, None, rng)
    plain(f"{folder}/p3-8.ppm", b"P3", 2000, 1500, 255, 3, 70, rng)
    plain(f"{folder}/p3-8-rows.ppm", b"P3", 2000, 1500, 255, 3, None, rng)
    plain(f"{folder}/p3-16.ppm", b"P3", 2000, 1500, 65535, 3, 70, rng)
    flat(f"{folder}/all-65535.ppm", 1920, 540, 65535)
    flat(f"{folder}/all-65534.ppm", 1920, 540, 65534)
    if "--without-frames" not in sys.argv[2:]:
        frames(f"{folder}/frames-p6.ppm", b"P6", 300, rng)
        frames(f"{folder}/frames-p3.ppm", b"P3", 300, rng)


if __name__ == "__main__":
    main()
