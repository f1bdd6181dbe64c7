// Raw rasters: samples of one or two bytes, most significant first, and
// bitmaps of a bit a pixel.
#pragma once

#include "imagestream.h"
#include "streams.h"

#include <cstddef>

// The layout of a raw pixel: samples per pixel as stored (alpha included),
// and how many of them the row keeps (3 for colour, 1 for gray).
struct RawLayout {
    int stored;
    int kept;
    bool bits;  // a bit a pixel: a raw bitmap
};

// Reads pixels first to first + n - 1 of the current row of stream.
void read_raw_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                     RawLayout layout);
