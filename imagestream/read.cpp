// Reader for the portable bitmap, graymap and pixmap family.
//
// An image is a header of ASCII tokens followed by a raster:
//
//   magic   "P1" to "P6": P1 and P4 are bitmaps (PBM), P2 and P5 graymaps
//           (PGM), P3 and P6 pixmaps (PPM); P1-P3 are plain (text), P4-P6 raw
//   width   decimal
//   height  decimal
//   maxval  decimal, 1 to 65535; bitmaps have none and count as maxval 1
//
// Tokens are separated by white space, and a '#' anywhere white space may
// stand starts a comment that runs to the end of the line. A raw header ends
// with exactly one white-space character after its last token.
//
// The raster holds the rows from top to bottom, each from left to right:
//
//   raw PPM    three samples per pixel, red, green, blue
//   raw PGM    one sample per pixel
//              a sample is one byte when maxval is below 256, otherwise two
//              bytes, most significant first
//   raw PBM    one bit per pixel, most significant bit first, 1 black and 0
//              white; each row is padded to a whole byte
//   plain      decimal samples separated by white space; a plain bitmap is
//              '0' and '1' characters, white space between them optional
//
// Only the first image of a stream is read. What follows a raw image is left
// in the stream; of what follows a plain image, up to a block may be read.
// Gray pixels arrive with r = g = b; bitmap pixels as white 1 and black 0.
#include "internal.h"

#include <sys/stat.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Marks the plain reader that uses AVX-512, chosen when the image is read on
// a processor that has it.
#define WIDEST_VECTORS __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,lzcnt,bmi")))
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

bool imagestream_widest_vectors = true;

namespace {

enum Format {
    PLAIN_PBM = 'P' * 256 + '1',
    PLAIN_PGM = 'P' * 256 + '2',
    PLAIN_PPM = 'P' * 256 + '3',
    RAW_PBM = 'P' * 256 + '4',
    RAW_PGM = 'P' * 256 + '5',
    RAW_PPM = 'P' * 256 + '6',
};

// Raw rasters are read ahead in blocks larger than the stream's own buffer,
// which the C library fills straight from the input: each byte is copied
// once on its way to the decoder. A block holds a whole number of pixels of
// every raw layout (1, 2, 3 or 6 bytes), and the reader never reads past the
// end of the raster, so what follows the image stays in the stream.
constexpr size_t READ_BLOCK_BYTES = 256 * 1024 / 6 * 6;
// Past the bytes read, the block holds a NUL that ends every scan of plain
// text; before its start, NULs enough for the plain parser to look back at.
constexpr size_t BLOCK_PADDING = 8;
constexpr size_t BLOCK_MARGIN = 8;
unsigned char block_storage[BLOCK_MARGIN + READ_BLOCK_BYTES + BLOCK_PADDING];
unsigned char* const block = block_storage + BLOCK_MARGIN;

// Where the reader stands in the image.
struct ReadPosition {
    const FILE* file = nullptr;
    int rows = 0;
    int row = 0;                         // rows read so far, for reports
    unsigned long long raster_left = 0;  // raw bytes not yet read into the block
    size_t block_at = 0;
    size_t block_end = 0;
};
ReadPosition position;

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c)
{
    return unsigned(c - '0') <= 9;
}

// Skips the rest of a comment, up to and including its line end.
void skip_comment(FILE* file)
{
    int c;
    do
        c = getc(file);
    while (c != '\n' && c != '\r' && c != EOF);
}

// Skips white space and comments; returns the first other character or EOF.
int skip_space(FILE* file)
{
    for (;;) {
        int c = getc(file);
        if (c == '#')
            skip_comment(file);
        else if (!is_space(c))
            return c;
    }
}

// Reads one decimal header token of at most limit; the character after it
// is left in the stream.
long long read_header_number(FILE* file, const char* name, long long limit)
{
    int c = skip_space(file);
    if (c == EOF) {
        if (ferror(file))
            pm_error("cannot read the header: %s", strerror(errno));
        pm_error("bad header: the input ends before the %s", name);
    }
    if (!is_digit(c))
        pm_error("bad header: the %s is not a number", name);
    long long value = 0;
    bool too_large = false;
    for (; is_digit(c); c = getc(file)) {
        value = value * 10 + (c - '0');
        if (value > limit) {
            too_large = true;
            value = limit;
        }
    }
    if (c != EOF)
        ungetc(c, file);
    if (too_large)
        pm_error("bad header: the %s is larger than %lld", name, limit);
    return value;
}

[[noreturn]] void raster_ends(FILE* file)
{
    if (ferror(file))
        pm_error("cannot read row %d of %d: %s", position.row + 1, position.rows, strerror(errno));
    pm_error("the image data ends early, in row %d of %d", position.row + 1, position.rows);
}

[[noreturn]] void sample_too_large(pixval value, pixval maxval, int column)
{
    pm_error("sample value %u is above the maxval %u in row %d, column %d", value, maxval,
             position.row + 1, column + 1);
}

size_t raw_pixel_bytes(int format, pixval maxval)
{
    size_t sample_bytes = maxval > 255 ? 2 : 1;
    return format == RAW_PPM ? 3 * sample_bytes : sample_bytes;
}

unsigned long long raw_row_bytes(int format, int cols, pixval maxval)
{
    if (format == RAW_PBM)
        return (static_cast<unsigned long long>(cols) + 7) / 8;
    return static_cast<unsigned long long>(cols) * raw_pixel_bytes(format, maxval);
}

// The fewest bytes that a row of this layout can take in the file: a plain
// sample is at least one digit, and all but the last are followed by a
// separator.
unsigned long long smallest_row_bytes(int format, int cols, pixval maxval)
{
    unsigned long long count = static_cast<unsigned long long>(cols);
    switch (format) {
    case PLAIN_PBM: return count;
    case PLAIN_PGM: return 2 * count - 1;
    case PLAIN_PPM: return 6 * count - 1;
    default: return raw_row_bytes(format, cols, maxval);
    }
}

// A header can claim a width that the rest of a file cannot hold; where the
// size of the input is known, this tells.
bool first_row_cannot_fit(FILE* file, int format, int cols, int rows, pixval maxval)
{
    struct stat status;
    if (rows == 0 || cols == 0 || fileno(file) < 0 || fstat(fileno(file), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    off_t at = ftello(file);
    return at >= 0 && static_cast<unsigned long long>(status.st_size - at) <
                          smallest_row_bytes(format, cols, maxval);
}

// Makes more of the raster available in the block.
void refill_block(FILE* file)
{
    size_t want = size_t(std::min<unsigned long long>(READ_BLOCK_BYTES, position.raster_left));
    size_t got = want > 0 ? fread(block, 1, want, file) : 0;
    if (got == 0)
        raster_ends(file);
    position.raster_left -= got;
    position.block_at = 0;
    position.block_end = got;
}

// The samples of a pixmap row run in the same order in the file and in the
// row buffer, so a row is decoded as one flat run of samples.
HOT_LOOP void decode_rgb8(const unsigned char* __restrict b, pixel* __restrict row, int n)
{
    pixval* samples = &row->r;
    for (int i = 0; i < 3 * n; ++i)
        samples[i] = b[i];
}

HOT_LOOP void decode_rgb16(const unsigned char* __restrict b, pixel* __restrict row, int n)
{
    pixval* samples = &row->r;
    for (int i = 0; i < 3 * n; ++i)
        samples[i] = pixval(b[2 * i] << 8 | b[2 * i + 1]);
}

HOT_LOOP void decode_gray8(const unsigned char* __restrict b, pixel* __restrict row, int n)
{
    for (int i = 0; i < n; ++i) {
        pixval v = b[i];
        row[i] = pixel{v, v, v};
    }
}

HOT_LOOP void decode_gray16(const unsigned char* __restrict b, pixel* __restrict row, int n)
{
    for (int i = 0; i < n; ++i) {
        pixval v = pixval(b[2 * i] << 8 | b[2 * i + 1]);
        row[i] = pixel{v, v, v};
    }
}

// The eight pixels of each bitmap byte, made on first use: a byte of a
// raster becomes one copy from here.
struct EightPixels {
    pixel pixels[8];
};
EightPixels eight_pixels[256];
bool eight_pixels_made = false;

void make_eight_pixels()
{
    for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < 8; ++k) {
            pixval white = ((byte >> (7 - k)) & 1) ^ 1;
            eight_pixels[byte].pixels[k] = pixel{white, white, white};
        }
    }
    eight_pixels_made = true;
}

void decode_bits(const unsigned char* __restrict b, pixel* __restrict row, int n)
{
    if (!eight_pixels_made)
        make_eight_pixels();
    int whole = n / 8;
    for (int j = 0; j < whole; ++j)
        memcpy(row + 8 * j, &eight_pixels[b[j]], sizeof(EightPixels));
    for (int i = 8 * whole; i < n; ++i)
        row[i] = eight_pixels[b[i >> 3]].pixels[i & 7];
}

// Samples above maxval are only possible when maxval is below the largest
// value the sample width holds; the caller checks only then.
HOT_LOOP void check_samples(const pixel* row, int n, pixval maxval, int first_column)
{
    pixval largest = 0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, std::max(row[i].r, std::max(row[i].g, row[i].b)));
    if (largest <= maxval)
        return;
    for (int i = 0; i < n; ++i) {
        pixval value = std::max(row[i].r, std::max(row[i].g, row[i].b));
        if (value > maxval)
            sample_too_large(value, maxval, first_column + i);
    }
}

// Reads pixels first to first + cols - 1 of the current row into row.
void read_raw_pixels(FILE* file, pixel* row, int first, int cols, pixval maxval, int format)
{
    bool wide = maxval > 255;
    bool checked = format != RAW_PBM && maxval != (wide ? 65535u : 255u);
    size_t pixel_bytes = raw_pixel_bytes(format, maxval);
    for (int done = 0; done < cols;) {
        if (position.block_at == position.block_end)
            refill_block(file);
        const unsigned char* bytes = block + position.block_at;
        size_t available = position.block_end - position.block_at;
        int n;
        size_t used;
        if (format == RAW_PBM) {
            n = int(std::min<size_t>(size_t(cols - done), available * 8));
            used = (size_t(n) + 7) / 8;
        } else {
            // A pixel cut in two can only be the last bytes of the input.
            if (available < pixel_bytes)
                raster_ends(file);
            n = int(std::min<size_t>(size_t(cols - done), available / pixel_bytes));
            used = size_t(n) * pixel_bytes;
        }
        pixel* out = row + done;
        if (format == RAW_PPM && wide)
            decode_rgb16(bytes, out, n);
        else if (format == RAW_PPM)
            decode_rgb8(bytes, out, n);
        else if (format == RAW_PGM && wide)
            decode_gray16(bytes, out, n);
        else if (format == RAW_PGM)
            decode_gray8(bytes, out, n);
        else
            decode_bits(bytes, out, n);
        if (checked)
            check_samples(out, n, maxval, first + done);
        position.block_at += used;
        done += n;
    }
}

[[noreturn]] void bad_plain_character(int c, int column)
{
    if (c >= 0x21 && c <= 0x7e)
        pm_error("bad character '%c' in the image data, row %d, column %d", c, position.row + 1,
                 column + 1);
    pm_error("bad byte 0x%02x in the image data, row %d, column %d", unsigned(c), position.row + 1,
             column + 1);
}

// Plain rasters are parsed straight from the block as well. Their length is
// not known in advance, so for them the reader reads up to a block past the
// image. A NUL after the last byte read stops every scan, and only where a
// scan meets it does the reader look for more input. The parsers move a
// cursor p through the block, which the row reader keeps in a register.

// Reads the next block of text and puts p at its start; false at the end.
bool refill_text(FILE* file, const unsigned char*& p)
{
    size_t got = fread(block, 1, READ_BLOCK_BYTES, file);
    memset(block + got, 0, BLOCK_PADDING);
    position.block_at = 0;
    position.block_end = got;
    p = block;
    return got > 0;
}

bool at_block_end(const unsigned char* p)
{
    return *p == 0 && p == block + position.block_end;
}

// Where a scan of the raster stopped, and the character there.
struct Token {
    const unsigned char* at;
    int c;  // EOF at the end of the input
};

// Moves past white space and comments from p to the next character of the
// raster, which it does not take.
Token next_token(FILE* file, const unsigned char* p)
{
    bool in_comment = false;
    for (;;) {
        unsigned char c = *p;
        if (at_block_end(p)) {
            if (!refill_text(file, p))
                return Token{p, EOF};
        } else if (in_comment) {
            in_comment = c != '\n' && c != '\r';
            ++p;
        } else if (c == '#') {
            in_comment = true;
            ++p;
        } else if (is_space(c)) {
            ++p;
        } else {
            return Token{p, c};
        }
    }
}

// A run of digits read: where it ends, and its value.
struct Number {
    const unsigned char* end;
    unsigned long value;
};

// Reads a run of digits of any length at p, across the ends of blocks. The
// value stops growing past the largest maxval, so that no run overflows.
Number read_number(FILE* file, const unsigned char* p)
{
    unsigned long value = 0;
    for (;;) {
        for (; is_digit(*p); ++p) {
            if (value <= IMAGESTREAM_MAX_MAXVAL)
                value = value * 10 + unsigned(*p - '0');
        }
        if (!at_block_end(p) || !refill_text(file, p))
            return Number{p, value};
    }
}

// The careful reader: reads the sample at p, whatever surrounds it, moves p
// past it and reports anything wrong with it.
pixval read_plain_sample(FILE* file, const unsigned char*& p, pixval maxval, int column)
{
    Token token = next_token(file, p);
    if (token.c == EOF)
        raster_ends(file);
    if (!is_digit(token.c))
        bad_plain_character(token.c, column);
    Number number = read_number(file, token.at);
    const unsigned char* end = number.end;
    unsigned long value = number.value;
    // A sample ends in white space, a comment or the end of the input.
    if (!at_block_end(end) && !is_space(*end) && *end != '#')
        bad_plain_character(*end, column);
    if (value > maxval)
        pm_error("sample value %s%lu is above the maxval %u in row %d, column %d",
                 value > IMAGESTREAM_MAX_MAXVAL ? "over " : "",
                 std::min(value, (unsigned long)IMAGESTREAM_MAX_MAXVAL), maxval, position.row + 1,
                 column + 1);
    p = end;
    return pixval(value);
}

#ifdef __SSE2__
// The bytes of v from first to first + count - 1, as set bytes: shifted so
// that the range starts at the smallest signed byte, one signed compare
// finds it.
__m128i bytes_in_range(__m128i v, char first, int count)
{
    __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(char(first + 128)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + count)));
}

// The bytes of v that are white space, as set bytes.
__m128i space_bytes(__m128i v)
{
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytes_in_range(v, '\t', 5));
}

uint64_t mask_bits(__m128i set, int k)
{
    return uint64_t(unsigned(_mm_movemask_epi8(set))) << (16 * k);
}
#endif

// Classifies 64 bytes at p: bit i of digits is set where p[i] is '0' to
// '9', bit i of spaces where p[i] is white space.
void classify_64(const unsigned char* p, uint64_t* digits, uint64_t* spaces)
{
    uint64_t d = 0, w = 0;
#ifdef __SSE2__
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        d |= mask_bits(bytes_in_range(v, '0', 10), k);
        w |= mask_bits(space_bytes(v), k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        d |= uint64_t(is_digit(p[i])) << i;
        w |= uint64_t(is_space(p[i])) << i;
    }
#endif
    *digits = d;
    *spaces = w;
}

// The same for a bitmap's text: where p[i] is '0', '1' or white space.
void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones, uint64_t* spaces)
{
    uint64_t z = 0, o = 0, w = 0;
#ifdef __SSE2__
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        z |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), k);
        o |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('1')), k);
        w |= mask_bits(space_bytes(v), k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        z |= uint64_t(p[i] == '0') << i;
        o |= uint64_t(p[i] == '1') << i;
        w |= uint64_t(is_space(p[i])) << i;
    }
#endif
    *zeros = z;
    *ones = o;
    *spaces = w;
}

// The bytes that the quick reader needs in the block beyond its cursor: a
// window of 64 and the one after it.
constexpr ptrdiff_t QUICK_WINDOW_BYTES = 64 + 1;

// The most digits that the quick reader takes in one sample: as many as
// the maxval has, and at least three. A longer sample (leading zeros, or a
// value too large) goes to the careful reader.
int quick_digits(pixval maxval)
{
    return maxval < 1000 ? 3 : maxval < 10000 ? 4 : 5;
}

// For each byte p[i] of a 64-byte window, the value of the run of digits
// that ends there, as far back as digits (3 to 5) digits: low[i] + 10000 *
// high[i], where high is only set for five. Where p[i] is no digit the
// value means nothing. It looks back up to four bytes before p, which the
// block's margin makes readable.
template <int digits>
inline void window_values(const unsigned char* __restrict p, uint16_t* __restrict low,
                          uint8_t* __restrict high)
{
    for (int i = 0; i < 64; ++i) {
        uint8_t d0 = uint8_t(p[i] - '0'), d1 = uint8_t(p[i - 1] - '0'),
                d2 = uint8_t(p[i - 2] - '0'), d3 = uint8_t(p[i - 3] - '0'),
                d4 = uint8_t(p[i - 4] - '0');
        // A digit counts while the run reaches back to it unbroken.
        uint8_t k1 = d1 < 10 ? 0xff : 0;
        uint8_t k2 = k1 & (d2 < 10 ? 0xff : 0);
        uint16_t value = uint16_t(d0 + 10 * (d1 & k1) + 100 * (d2 & k2));
        if (digits > 3) {
            uint8_t k3 = k2 & (d3 < 10 ? 0xff : 0);
            value = uint16_t(value + 1000 * (d3 & k3));
            if (digits > 4) {
                uint8_t k4 = k3 & (d4 < 10 ? 0xff : 0);
                high[i] = d4 & k4;
            }
        }
        low[i] = value;
    }
}

uint64_t bits_below(int n)
{
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// Keeps the lowest n set bits of mask.
uint64_t lowest_bits(uint64_t mask, int n)
{
    uint64_t kept = 0;
    for (int i = 0; i < n; ++i, mask &= mask - 1)
        kept |= mask & -mask;
    return kept;
}

// Copies the values at the positions in ends, in order, to out, each as
// many times as copies (1 for a run of samples, 3 for gray pixels); returns
// all their bits ORed together, which bounds the largest from above.
template <bool wide, int copies>
inline pixval take_values_as(uint64_t ends, const uint16_t* low, const uint8_t* high,
                             pixval* __restrict out)
{
    pixval seen = 0;
    for (; ends != 0; ends &= ends - 1, out += copies) {
        int e = __builtin_ctzll(ends);
        pixval value = low[e];
        if (wide)
            value += 10000u * high[e];
        for (int c = 0; c < copies; ++c)
            out[c] = value;
        seen |= value;
    }
    return seen;
}

#ifdef __SSE2__
// Gray pixels are written as one 16-byte store each, which also covers the
// start of the next pixel; only the last is written exactly, so that
// nothing is written past the pixels taken.
inline pixval take_gray_pixels(uint64_t ends, const uint16_t* low, pixval* __restrict out)
{
    pixval seen = 0;
    for (; (ends & (ends - 1)) != 0; ends &= ends - 1, out += 3) {
        pixval value = low[__builtin_ctzll(ends)];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi32(int(value)));
        seen |= value;
    }
    return seen | take_values_as<false, 3>(ends, low, nullptr, out);
}
#endif

inline pixval take_values(uint64_t ends, const uint16_t* low, const uint8_t* high, bool wide,
                          int copies, pixval* __restrict out)
{
    if (wide)
        return copies == 3 ? take_values_as<true, 3>(ends, low, high, out)
                           : take_values_as<true, 1>(ends, low, high, out);
#ifdef __SSE2__
    if (copies == 3)
        return take_gray_pixels(ends, low, out);
#endif
    return copies == 3 ? take_values_as<false, 3>(ends, low, high, out)
                       : take_values_as<false, 1>(ends, low, high, out);
}

// What the quick reader takes from a 64-byte window, found from its masks:
// the last digit of each sample to take, how many there are, and whether
// the careful reader must look at what follows them.
struct WindowPlan {
    uint64_t ends;
    int count;
    bool stopped;
};

// The window ends at the first byte that is neither digit nor space, before
// a run longer than most_digits, or after room samples. A run is taken where
// a space follows it, the byte after the window included; one that meets the
// window's end is left to the next window, and one that meets anything else
// to the careful reader.
inline WindowPlan plan_window(uint64_t digits, uint64_t spaces, bool next_is_space, int most_digits,
                              int room)
{
    uint64_t other = ~(digits | spaces);
    int limit = other == 0 ? 64 : __builtin_ctzll(other);
    uint64_t long_runs = digits;
    for (int k = 1; k <= most_digits; ++k)
        long_runs &= digits << k;
    if (long_runs != 0)
        limit = std::min(limit, __builtin_ctzll(long_runs) - most_digits);
    uint64_t followed = spaces >> 1;
    if (limit == 64 && next_is_space)
        followed |= uint64_t(1) << 63;
    WindowPlan plan{digits & followed & bits_below(limit), 0, limit < 64};
    plan.count = __builtin_popcountll(plan.ends);
    if (plan.count > room) {
        plan.ends = lowest_bits(plan.ends, room);
        plan.count = room;
        plan.stopped = true;
    }
    return plan;
}

// After the samples of plan were taken into taken, gives back those from
// the first one above maxval, if any, so that the careful reader reports it.
inline void give_back_too_large(WindowPlan& plan, const pixval* taken, int copies, pixval maxval)
{
    int k = 0;
    while (k < plan.count && taken[k * copies] <= maxval)
        ++k;
    if (k < plan.count) {
        plan.ends = lowest_bits(plan.ends, k);
        plan.count = k;
        plan.stopped = true;
    }
}

// Where the next window starts: after the last sample taken and, unless the
// careful reader takes over there, past the space that follows it.
inline int resume_after(const WindowPlan& plan, uint64_t digits)
{
    int resume = plan.ends == 0 ? 0 : 64 - __builtin_clzll(plan.ends);
    if (plan.stopped)
        return resume;
    uint64_t digits_after = digits & ~bits_below(resume);
    return digits_after == 0 ? 64 : __builtin_ctzll(digits_after);
}

// Moves p, at the start of a window, to where the next one starts; false
// when the quick reader stops there.
inline bool move_to_next_window(const WindowPlan& plan, uint64_t digits, const unsigned char*& p)
{
    int resume = resume_after(plan, digits);
    p += resume;
    return !plan.stopped && resume > 0;
}

// Reads up to want samples from p into out, each written copies times, as
// long as the text is plain digits and white space of the current block, in
// samples short enough for quick_digits, none above maxval. Returns how many
// it read and leaves p after the last, so that the careful reader takes over
// at whatever stopped it. p must not stand inside a run of digits.
//
// The digits and spaces of a 64-byte window are found as bit masks, and the
// value ending at every byte is computed for the whole window at once; each
// sample is then the value at the last digit of a run.
HOT_LOOP int read_samples_quickly(const unsigned char*& p, pixval* out, int want, int copies,
                                  pixval maxval)
{
    const unsigned char* end = block + position.block_end;
    int most_digits = quick_digits(maxval);
    bool wide = most_digits > 4;
    int done = 0;
    alignas(64) uint16_t low[64];
    alignas(64) uint8_t high[64];
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        uint64_t digits, spaces;
        classify_64(base, &digits, &spaces);
        WindowPlan plan = plan_window(digits, spaces, is_space(base[64]), most_digits, want - done);
        if (plan.count > 0) {
            if (most_digits == 3)
                window_values<3>(base, low, high);
            else if (most_digits == 4)
                window_values<4>(base, low, high);
            else
                window_values<5>(base, low, high);
            pixval* taken = out + done * copies;
            if (take_values(plan.ends, low, high, wide, copies, taken) > maxval)
                give_back_too_large(plan, taken, copies, maxval);
            done += plan.count;
        }
        if (!move_to_next_window(plan, digits, p))
            break;
    }
    return done;
}

#ifdef WIDEST_VECTORS
// Half of v, the lower or the upper; the zeroing forms of these intrinsics
// are used throughout, as the others leave a placeholder undefined that
// some compilers then warn about.
WIDEST_VECTORS inline __m256i half_of(__m512i v, int upper)
{
    return upper ? _mm512_maskz_extracti64x4_epi64(0xff, v, 1)
                 : _mm512_maskz_extracti64x4_epi64(0xff, v, 0);
}

// read_samples_quickly with the widest vectors (AVX-512 with its byte and
// word instructions): a window is classified by single compares, the values
// at its bytes are computed as two vectors of 32, and the values at the ends
// of the samples are packed together by the processor's compress
// instruction, without a step per sample.
WIDEST_VECTORS int read_samples_widest(const unsigned char*& p, pixval* out, int want, int copies,
                                       pixval maxval)
{
    const unsigned char* end = block + position.block_end;
    int most_digits = quick_digits(maxval);
    bool wide = most_digits > 4;
    const __m512i zero_char = _mm512_set1_epi8('0');
    const __m512i ten = _mm512_set1_epi8(10);
    const __m512i hundred = _mm512_set1_epi16(100);
    const __m512i ten_thousand = _mm512_set1_epi32(10000);
    const __m512i largest = _mm512_set1_epi32(int(maxval));
    // Where each of 16 values goes among 48 gray samples.
    const __m512i gray_from[3] = {
        _mm512_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        _mm512_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        _mm512_setr_epi32(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15),
    };
    int done = 0;
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        __m512i bytes = _mm512_loadu_si512(base);
        __m512i d0 = _mm512_sub_epi8(bytes, zero_char);
        uint64_t digits = _mm512_cmplt_epu8_mask(d0, ten);
        uint64_t spaces = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
                          _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')),
                                                 _mm512_set1_epi8(5));
        WindowPlan plan = plan_window(digits, spaces, is_space(base[64]), most_digits, want - done);
        if (plan.count > 0) {
            // Each digit before the last of a run counts while the run
            // reaches back to it unbroken; the others are zero.
            uint64_t k1 = digits << 1, k2 = k1 & digits << 2, k3 = k2 & digits << 3,
                     k4 = k3 & digits << 4;
            __m512i d1 = _mm512_maskz_sub_epi8(k1, _mm512_loadu_si512(base - 1), zero_char);
            __m512i d2 = _mm512_maskz_sub_epi8(k2, _mm512_loadu_si512(base - 2), zero_char);
            __m512i d3 = _mm512_maskz_sub_epi8(k3, _mm512_loadu_si512(base - 3), zero_char);
            __m512i d4 = _mm512_maskz_sub_epi8(k4, _mm512_loadu_si512(base - 4), zero_char);
            // Ones and tens, and hundreds and thousands, as bytes of at most
            // 99: the digits are below 16, so the 16-bit shifts that make ten
            // times them stay within their bytes.
            __m512i lower = _mm512_add_epi8(
                d0, _mm512_add_epi8(_mm512_slli_epi16(d1, 3), _mm512_slli_epi16(d1, 1)));
            __m512i upper = _mm512_add_epi8(
                d2, _mm512_add_epi8(_mm512_slli_epi16(d3, 3), _mm512_slli_epi16(d3, 1)));
            pixval* taken = out + done * copies;
            pixval* to = taken;
            __mmask16 too_large = 0;
            for (int half = 0; half < 2; ++half) {
                __mmask32 half_ends = __mmask32(plan.ends >> (32 * half));
                int n = __builtin_popcount(half_ends);
                if (n == 0)
                    continue;
                __m512i low = _mm512_add_epi16(
                    _mm512_maskz_cvtepu8_epi16(~__mmask32(0), half_of(lower, half)),
                    _mm512_mullo_epi16(
                        _mm512_maskz_cvtepu8_epi16(~__mmask32(0), half_of(upper, half)), hundred));
                __m512i packed = _mm512_maskz_compress_epi16(half_ends, low);
                __m512i packed_fifth = _mm512_maskz_compress_epi16(
                    half_ends, _mm512_maskz_cvtepu8_epi16(~__mmask32(0), half_of(d4, half)));
                for (int q = 0; q < 2 && 16 * q < n; ++q) {
                    int m = std::min(16, n - 16 * q);
                    __mmask16 valid = __mmask16((1u << m) - 1);
                    __m512i values = _mm512_maskz_cvtepu16_epi32(~__mmask16(0), half_of(packed, q));
                    if (wide)
                        values = _mm512_add_epi32(
                            values, _mm512_mullo_epi32(_mm512_maskz_cvtepu16_epi32(
                                                           ~__mmask16(0), half_of(packed_fifth, q)),
                                                       ten_thousand));
                    too_large |= _mm512_mask_cmpgt_epu32_mask(valid, values, largest);
                    if (copies == 1) {
                        _mm512_mask_storeu_epi32(to, valid, values);
                    } else {
                        for (int j = 0; j < 3; ++j) {
                            int lanes = std::min(16, 3 * m - 16 * j);
                            if (lanes > 0)
                                _mm512_mask_storeu_epi32(to + 16 * j, __mmask16((1u << lanes) - 1),
                                                         _mm512_maskz_permutexvar_epi32(
                                                             ~__mmask16(0), gray_from[j], values));
                        }
                    }
                    to += m * copies;
                }
            }
            if (too_large != 0)
                give_back_too_large(plan, taken, copies, maxval);
            done += plan.count;
        }
        if (!move_to_next_window(plan, digits, p))
            break;
    }
    return done;
}
#endif

// Reads samples quickly with the widest vectors where the processor has
// them and they are allowed.
int read_samples(const unsigned char*& p, pixval* out, int want, int copies, pixval maxval)
{
#ifdef WIDEST_VECTORS
    static const bool widest = __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi2");
    if (widest && imagestream_widest_vectors)
        return read_samples_widest(p, out, want, copies, maxval);
#endif
    return read_samples_quickly(p, out, want, copies, maxval);
}

constexpr uint64_t EVEN_BYTES = 0x5555555555555555;
constexpr uint64_t ODD_BYTES = ~EVEN_BYTES;

// Bits 0, 2, 4, ... of x, gathered into the low 32 bits.
uint32_t every_other_bit(uint64_t x)
{
    x &= EVEN_BYTES;
    x = (x | x >> 1) & 0x3333333333333333;
    x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0f;
    x = (x | x >> 4) & 0x00ff00ff00ff00ff;
    x = (x | x >> 8) & 0x0000ffff0000ffff;
    x = (x | x >> 16) & 0x00000000ffffffff;
    return uint32_t(x);
}

// The raw bitmap byte of eight pixels whose white bits are given first
// pixel lowest: a raw byte has the first pixel highest, and 1 for black.
unsigned raw_byte_of_whites(uint32_t whites)
{
    unsigned reversed =
        unsigned(((whites * 0x80200802ull) & 0x0884422110ull) * 0x0101010101ull >> 32);
    return ~reversed & 0xff;
}

// Reads up to want pixels of a plain bitmap from p into row, as long as the
// text is '0', '1' and white space of the current block; returns how many
// it read and leaves p after the last. Each '0' or '1' of a 64-byte window
// is a pixel, found from the window's masks.
HOT_LOOP int read_bits_quickly(const unsigned char*& p, pixel* row, int want)
{
    if (!eight_pixels_made)
        make_eight_pixels();
    const unsigned char* end = block + position.block_end;
    int done = 0;
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        uint64_t zeros, ones, spaces;
        classify_bits_64(base, &zeros, &ones, &spaces);
        uint64_t zero_or_one = zeros | ones;
        uint64_t other = ~(zero_or_one | spaces);
        int limit = other == 0 ? 64 : __builtin_ctzll(other);
        uint64_t pixels = zero_or_one & bits_below(limit);
        bool stopped = limit < 64;
        int resume = limit;
        if (__builtin_popcountll(pixels) > want - done) {
            pixels = lowest_bits(pixels, want - done);
            stopped = true;
            resume = 64 - __builtin_clzll(pixels);
        }
        if (!stopped && want - done >= 32 && (pixels == EVEN_BYTES || pixels == ODD_BYTES)) {
            // The usual text, a pixel in every other byte: 32 pixels, whose
            // white bits are gathered from every other bit of zeros and
            // written eight at a time.
            uint32_t whites = every_other_bit(pixels == EVEN_BYTES ? zeros : zeros >> 1);
            for (int k = 0; k < 4; ++k, done += 8)
                memcpy(row + done, &eight_pixels[raw_byte_of_whites(whites >> (8 * k) & 0xff)],
                       sizeof(EightPixels));
            pixels = 0;
        }
        for (uint64_t m = pixels; m != 0; m &= m - 1) {
            int i = __builtin_ctzll(m);
            pixval white = pixval(zeros >> i) & 1;
            row[done++] = pixel{white, white, white};
        }
        p = base + resume;
        if (stopped)
            break;
    }
    return done;
}

// Reads pixels first to first + cols - 1 of the current row into row.
void read_plain_pixels(FILE* file, pixel* row, int first, int cols, pixval maxval, int format)
{
    const unsigned char* p = block + position.block_at;
    switch (format) {
    case PLAIN_PPM:
    case PLAIN_PGM: {
        // A pixmap's samples are a flat run of the row; each of a graymap's
        // is written three times, as a gray pixel.
        int per_pixel = format == PLAIN_PPM ? 3 : 1;
        int copies = 4 - per_pixel;
        int count = cols * per_pixel;
        pixval* samples = &row->r;
        for (int i = 0; i < count;) {
            i += read_samples(p, samples + i * copies, count - i, copies, maxval);
            if (i < count) {
                pixval value = read_plain_sample(file, p, maxval, first + i / per_pixel);
                for (int c = 0; c < copies; ++c)
                    samples[i * copies + c] = value;
                ++i;
            }
        }
        break;
    }
    default:
        for (int i = 0; i < cols; ++i) {
            i += read_bits_quickly(p, row + i, cols - i);
            if (i == cols)
                break;
            Token token = next_token(file, p);
            if (token.c == EOF)
                raster_ends(file);
            if (token.c != '0' && token.c != '1')
                bad_plain_character(token.c, first + i);
            p = token.at + 1;
            pixval white = token.c == '0';
            row[i] = pixel{white, white, white};
        }
        break;
    }
    position.block_at = size_t(p - block);
}

void read_pixels(FILE* file, pixel* row, int first, int cols, pixval maxval, int format)
{
    if (format >= RAW_PBM)
        read_raw_pixels(file, row, first, cols, maxval, format);
    else
        read_plain_pixels(file, row, first, cols, maxval, format);
}

// The first row of a file too short for it ends early, unless a fault in
// what is there comes first. Reading that row a part at a time, into a
// buffer of its own, reports whichever it is, as reading the row itself
// would, before the program allocates row buffers for the whole width.
[[noreturn]] void fail_in_first_row(FILE* file, int cols, pixval maxval, int format)
{
    // A whole number of bitmap bytes, so that every part starts on one.
    constexpr int PART_PIXELS = 1024;
    pixel part[PART_PIXELS];
    for (int first = 0; first < cols; first += PART_PIXELS)
        read_pixels(file, part, first, std::min(PART_PIXELS, cols - first), maxval, format);
    raster_ends(file);
}

}  // namespace

void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP)
{
    int first = getc(file);
    if (first == EOF) {
        if (ferror(file))
            pm_error("cannot read the input: %s", strerror(errno));
        pm_error("the input is empty");
    }
    int second = getc(file);
    if (first != 'P' || second < '1' || second > '6')
        pm_error("the input is not a PBM, PGM or PPM image (no magic number P1 to P6)");
    int format = 'P' * 256 + second;

    int cols = int(read_header_number(file, "width", IMAGESTREAM_MAX_DIMENSION));
    int rows = int(read_header_number(file, "height", IMAGESTREAM_MAX_DIMENSION));
    pixval maxval = 1;
    if (format != PLAIN_PBM && format != RAW_PBM) {
        maxval = pixval(read_header_number(file, "maxval", IMAGESTREAM_MAX_MAXVAL));
        if (maxval == 0)
            pm_error("bad header: the maxval is 0; it must be 1 to %u", IMAGESTREAM_MAX_MAXVAL);
    }
    // Rows without columns hold no data, so nothing in the input bounds how
    // many of them a few header bytes can demand.
    if (cols == 0 && rows > 0)
        pm_error("bad header: the width is 0 but the height is %d", rows);
    if (format >= RAW_PBM) {
        int c = getc(file);
        if (c != EOF && !is_space(c))
            pm_error("bad header: no white space between the header and the image data");
    }

    position = ReadPosition{file, rows, 0, 0, 0, 0};
    block[0] = 0;
    if (format >= RAW_PBM) {
        unsigned long long row_bytes = raw_row_bytes(format, cols, maxval);
        // At most 2^31 rows of at most 2^34 bytes: the product fits in 64 bits.
        position.raster_left = row_bytes * static_cast<unsigned long long>(rows);
    }
    if (first_row_cannot_fit(file, format, cols, rows, maxval))
        fail_in_first_row(file, cols, maxval, format);
    *colsP = cols;
    *rowsP = rows;
    *maxvalP = maxval;
    *formatP = format;
}

void ppm_readppmrow(FILE* file, pixel* row, int cols, pixval maxval, int format)
{
    if (position.file != file) {
        position = ReadPosition{file, 0, 0, ~0ull, 0, 0};
        block[0] = 0;
    }
    read_pixels(file, row, 0, cols, maxval, format);
    ++position.row;
}
