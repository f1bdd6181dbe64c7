#!/usr/bin/env python3
"""Writes the sample image, examples/sample.ppm: coloured rings over upright
stripes, whose straight vertical edges make each row's move easy to see."""
import math
import sys

WIDTH, HEIGHT = 240, 160


def pixel(x, y):
    stripe = (x // 12) % 2
    base = (235, 230, 215) if stripe else (40, 60, 90)
    dx, dy = x - WIDTH / 2, y - HEIGHT / 2
    ring = int(math.hypot(dx, dy) // 14)
    if ring < 5 and ring % 2 == 0:
        hue = math.atan2(dy, dx)
        return (int(127 + 120 * math.cos(hue)),
                int(127 + 120 * math.cos(hue + 2.094)),
                int(127 + 120 * math.cos(hue + 4.189)))
    return base


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "examples/sample.ppm"
    raster = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            raster.extend(pixel(x, y))
    with open(path, "wb") as out:
        out.write(b"P6\n# rowjitter sample: rings over stripes\n%d %d\n255\n" % (WIDTH, HEIGHT))
        out.write(raster)


if __name__ == "__main__":
    main()
