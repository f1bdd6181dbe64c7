// The layouts of a raster, as the header reader finds them, and the reading
// of its rows.
#pragma once

#include "imagestream.h"
#include "raw.h"
#include "streams.h"

#include <cstddef>

// How the samples of a raster are stored. A magic number names a member of
// the family; a PAM's tuple type and depth, read after its magic, decide
// which of the raw layouts its raster has.
enum class Layout {
    PLAIN_BITS,      // P1
    PLAIN_GRAY,      // P2
    PLAIN_RGB,       // P3
    RAW_BITS,        // P4
    RAW_GRAY,        // P5, and a PAM of one sample a pixel
    RAW_RGB,         // P6, and a PAM of three
    RAW_GRAY_ALPHA,  // a PAM of gray and alpha
    RAW_RGB_ALPHA,   // a PAM of colour and alpha
};

// The format code that ppm_readppminit hands out and ppm_readppmrow takes
// back is the Layout, converted at the library's edge and nowhere else.
inline int format_code(Layout layout)
{
    return int(layout);
}

inline Layout layout_of_format(int format)
{
    return Layout(format);
}

inline bool is_plain(Layout layout)
{
    return layout == Layout::PLAIN_BITS || layout == Layout::PLAIN_GRAY ||
           layout == Layout::PLAIN_RGB;
}

inline RawLayout raw_layout(Layout layout)
{
    switch (layout) {
    case Layout::RAW_BITS: return RawLayout{1, 1, true};
    case Layout::RAW_GRAY: return RawLayout{1, 1, false};
    case Layout::RAW_GRAY_ALPHA: return RawLayout{2, 1, false};
    case Layout::RAW_RGB_ALPHA: return RawLayout{4, 3, false};
    default: return RawLayout{3, 3, false};
    }
}

// Sets stream up for a raster of rows rows of cols pixels, whose header has
// just been read. A regular file too short for the first row fails here,
// with the first fault in what it holds, before any row is allocated.
void begin_raster(InputStream& stream, int cols, int rows, pixval maxval, Layout layout);

// Reads pixels first to first + n - 1 of the current row of a plain raster;
// ends_image when they are the image's last, whose last sample may end in
// any byte that is no digit, as the next image's magic number.
void read_plain_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                       Layout layout, bool ends_image);
