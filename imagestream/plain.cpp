// Plain rasters: decimal samples separated by white space and comments, or
// a plain bitmap's '0' and '1' characters. The quick readers take the usual
// text; the careful reader here takes whatever they leave, one sample at a
// time, across the ends of blocks, and reports anything wrong with it.
//
// The parsers move a cursor p through the stream's block. A NUL after the
// last byte read stops every scan, and only where a scan meets it does the
// reader ask the stream for more: at most what the stream has at hand, so
// that a producer who keeps the pipe open after an image never holds the
// reader back.
#include "kernels/kernels.h"
#include "raster.h"
#include "text.h"

#include <string>

// At the start of the block the quick readers look back into its margin.
static_assert(BLOCK_MARGIN >= size_t(QUICK_LOOK_BACK), "the block's margin holds the look-back");

namespace {

[[noreturn]] void bad_plain_character(const InputStream& stream, int c, size_t column)
{
    std::string place = row_place(stream);
    unsigned long long x = column + 1;
    // A quote between quotes would not read: it is shown as a byte.
    if (c >= 0x21 && c <= 0x7e && c != '\'')
        input_error(stream, "bad character '%c' in the image data, %s, column %llu", c,
                    place.c_str(), x);
    input_error(stream, "bad byte 0x%02x in the image data, %s, column %llu", unsigned(c),
                place.c_str(), x);
}

// Reads more text and puts p at its start; false at the end of the input.
bool refill_text(InputStream& stream, const unsigned char*& p)
{
    size_t got = refill_block(stream, stream.end, READ_BLOCK_BYTES);
    p = stream.block;
    return got > 0;
}

bool at_block_end(const InputStream& stream, const unsigned char* p)
{
    return *p == 0 && p == stream.block + stream.end;
}

// Where a scan of the raster stopped: the next character that is not white
// space or a comment, or EOF at the end of the input.
struct NextCharacter {
    const unsigned char* at;
    int c;
};

NextCharacter next_character(InputStream& stream, const unsigned char* p)
{
    stream.at = size_t(p - stream.block);
    int c = skip_space_and_comments(stream);
    return NextCharacter{stream.block + stream.at, c};
}

// A run of digits read: where it ends, and its value, which is exact unless
// the run went on after the value passed the largest maxval.
struct Number {
    const unsigned char* end;
    unsigned long value;
    bool exact;
};

// Reads a run of digits of any length at p, across the ends of blocks. The
// value stops growing past the largest maxval, so that no run overflows.
Number read_number(InputStream& stream, const unsigned char* p)
{
    Number number{p, 0, true};
    for (;;) {
        for (; is_digit(*p); ++p) {
            if (number.value <= IMAGESTREAM_MAX_MAXVAL)
                number.value = number.value * 10 + unsigned(*p - '0');
            else
                number.exact = false;
        }
        if (!at_block_end(stream, p) || !refill_text(stream, p)) {
            number.end = p;
            return number;
        }
    }
}

// Reads the sample at p, whatever surrounds it, and moves p past it. The
// image's last sample may end in any byte, the next image's first.
pixval read_plain_sample(InputStream& stream, const unsigned char*& p, pixval maxval, size_t column,
                         bool last)
{
    NextCharacter next = next_character(stream, p);
    if (next.c == EOF)
        raster_ends(stream);
    if (!is_digit(next.c))
        bad_plain_character(stream, next.c, column);
    Number number = read_number(stream, next.at);
    // A sample ends in white space, a comment or the end of the input.
    if (!last && !at_block_end(stream, number.end) && !is_space(*number.end) &&
        *number.end != '#')
        bad_plain_character(stream, *number.end, column);
    if (!number.exact)
        sample_too_large(stream, IMAGESTREAM_MAX_MAXVAL, maxval, column, true);
    if (number.value > maxval)
        sample_too_large(stream, number.value, maxval, column);
    p = number.end;
    return pixval(number.value);
}

// Reads a '0' (white) or '1' (black) of a plain bitmap at p, and moves p
// past it; white space between them is optional.
pixval read_plain_bit(InputStream& stream, const unsigned char*& p, size_t column)
{
    NextCharacter next = next_character(stream, p);
    if (next.c == EOF)
        raster_ends(stream);
    if (next.c != '0' && next.c != '1')
        bad_plain_character(stream, next.c, column);
    p = next.at + 1;
    return next.c == '0';
}

}  // namespace

void read_plain_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                       Layout layout, bool ends_image)
{
    const unsigned char* p = stream.block + stream.at;
    if (layout == Layout::PLAIN_BITS) {
        for (size_t i = 0; i < n;) {
            i += read_bits_quickly(p, stream.block + stream.end, row + i, n - i);
            if (i < n) {
                pixval white = read_plain_bit(stream, p, first + i);
                row[i++] = pixel{white, white, white};
            }
        }
    } else {
        // A pixmap's samples are a flat run of the row. A graymap's are read
        // into the last third of the row, then spread over it as gray pixels.
        size_t per_pixel = layout == Layout::PLAIN_RGB ? 3 : 1;
        size_t count = n * per_pixel;
        pixval* samples = &row->r + (3 * n - count);
        for (size_t i = 0; i < count;) {
            i += read_samples_quickly(p, stream.block + stream.end, samples + i, count - i, maxval);
            if (i < count) {
                samples[i] = read_plain_sample(stream, p, maxval, first + i / per_pixel,
                                               ends_image && i + 1 == count);
                ++i;
            }
        }
        if (per_pixel == 1)
            spread_gray_quickly(row, n);
    }
    stream.at = size_t(p - stream.block);
}
