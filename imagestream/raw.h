// Raw rasters: samples of one or two bytes, most significant first, and
// bitmaps of a bit a pixel. The decoders and encoders walk a row as one flat
// run of samples.
#pragma once

#include "eight_pixels.h"
#include "imagestream.h"
#include "streams.h"

#include <cstddef>

// Marks a loop over a row for a second build with the vector instructions of
// newer x86-64 processors (x86-64-v3: AVX2, BMI, POPCNT), chosen once when
// the program loads on a processor that has them.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define ALSO_BUILT_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ALSO_BUILT_FOR_AVX2
#endif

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

// Appends the raw bytes of n pixels at b; one byte a sample when wide is
// false, two otherwise.
void encode_raw(const pixel* row, unsigned char* b, size_t n, bool wide);
