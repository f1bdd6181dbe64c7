// The layouts of a raster that the header reader tells apart; the format
// code that ppm_readppminit hands out is one of them.
#pragma once

#include "imagestream.h"
#include "raw.h"
#include "streams.h"

#include <cstddef>

enum Format {
    PLAIN_PBM = 'P' * 256 + '1',
    PLAIN_PGM = 'P' * 256 + '2',
    PLAIN_PPM = 'P' * 256 + '3',
    RAW_PBM = 'P' * 256 + '4',
    RAW_PGM = 'P' * 256 + '5',  // also a PAM of one sample a pixel
    RAW_PPM = 'P' * 256 + '6',  // also a PAM of three
    PAM_GRAY_ALPHA = 'P' * 256 + '7',
    PAM_RGB_ALPHA = 'P' * 256 + '8',
};

inline bool is_plain_format(int format)
{
    return format == PLAIN_PBM || format == PLAIN_PGM || format == PLAIN_PPM;
}

inline RawLayout raw_layout(int format)
{
    switch (format) {
    case RAW_PBM: return RawLayout{1, 1, true};
    case RAW_PGM: return RawLayout{1, 1, false};
    case PAM_GRAY_ALPHA: return RawLayout{2, 1, false};
    case PAM_RGB_ALPHA: return RawLayout{4, 3, false};
    default: return RawLayout{3, 3, false};
    }
}

// Reads pixels first to first + n - 1 of the current row of stream, in
// whichever layout format has.
void read_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                 int format);
