// The pixels of a bitmap byte, for the raw and the plain bitmap readers.
#pragma once

#include "imagestream.h"

static_assert(sizeof(pixel) == 3 * sizeof(pixval), "a pixel is three packed samples");

// The eight pixels of every bitmap byte, most significant bit first, 1 for
// black: a byte of a raster becomes one copy from here. A plain array, so
// that the kernels, each built for its own instructions, share no code
// through it.
struct EightPixels {
    pixel pixels[8];
};

struct EightPixelsTable {
    EightPixels of[256];
};

constexpr EightPixelsTable make_eight_pixels()
{
    EightPixelsTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < 8; ++k) {
            pixval white = pixval(((byte >> (7 - k)) & 1) ^ 1);
            table.of[byte].pixels[k] = pixel{white, white, white};
        }
    }
    return table;
}
inline constexpr EightPixelsTable eight_pixels = make_eight_pixels();
