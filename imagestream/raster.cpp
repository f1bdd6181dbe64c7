// The reading of a raster's rows, in whichever layout its header gave: the
// row driver, and the check that a file can hold the first row.
#include "raster.h"
#include "raw_samples.h"

#include <algorithm>

namespace {

unsigned long long raw_row_bytes(Layout layout, int cols, pixval maxval)
{
    RawLayout raw = raw_layout(layout);
    unsigned long long count = static_cast<unsigned long long>(cols);
    if (raw.bits)
        return (count + 7) / 8;
    return count * unsigned(raw.stored) * raw_sample_bytes(maxval);
}

// The fewest bytes that a row of this layout can take in the file: a plain
// sample is at least one digit, and all but the last are followed by a
// separator.
unsigned long long smallest_row_bytes(Layout layout, int cols, pixval maxval)
{
    unsigned long long count = static_cast<unsigned long long>(cols);
    switch (layout) {
    case Layout::PLAIN_BITS: return count;
    case Layout::PLAIN_GRAY: return 2 * count - 1;
    case Layout::PLAIN_RGB: return 6 * count - 1;
    default: return raw_row_bytes(layout, cols, maxval);
    }
}

void read_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                 Layout layout, bool ends_row)
{
    if (is_plain(layout))
        read_plain_pixels(stream, row, first, n, maxval, layout,
                          ends_row && stream.row + 1 == stream.rows);
    else
        read_raw_pixels(stream, row, first, n, maxval, raw_layout(layout));
}

// The first row of a file too short for it ends early, unless a fault in
// what is there comes first. Reading that row a part at a time, into a
// buffer of its own, reports whichever it is, as reading the row itself
// would, before the program allocates row buffers for the whole width.
[[noreturn]] void fail_in_first_row(InputStream& stream, int cols, pixval maxval, Layout layout)
{
    // A whole number of bitmap bytes, so that every part starts on one.
    constexpr size_t PART_PIXELS = 1024;
    pixel part[PART_PIXELS];
    for (size_t first = 0; first < size_t(cols); first += PART_PIXELS)
        read_pixels(stream, part, first, std::min(PART_PIXELS, size_t(cols) - first), maxval,
                    layout, first + PART_PIXELS >= size_t(cols));
    raster_ends(stream);
}

}  // namespace

void begin_raster(InputStream& stream, int cols, int rows, pixval maxval, Layout layout)
{
    stream.rows = rows;
    stream.row = 0;
    if (!is_plain(layout)) {
        // At most 2^31 rows of at most 2^34 bytes: the size saturates
        // rather than wraps.
        unsigned long long row_bytes = raw_row_bytes(layout, cols, maxval);
        unsigned long long count = static_cast<unsigned long long>(rows);
        stream.raster_left = count == 0 || row_bytes <= ~0ull / count ? row_bytes * count : ~0ull;
    }
    unsigned long long left, least = smallest_row_bytes(layout, cols, maxval);
    if (rows > 0 && cols > 0 && file_bytes_left(stream, &left) && left < least) {
        look_at_file_again(stream);
        if (file_bytes_left(stream, &left) && left < least)
            fail_in_first_row(stream, cols, maxval, layout);
    }
}

void ppm_readppmrow(FILE* file, pixel* row, int cols, pixval maxval, int format)
{
    InputStream& stream = input_stream(file);
    read_pixels(stream, row, 0, size_t(cols), maxval, layout_of_format(format), true);
    ++stream.row;
}
