// Writer for pixmaps (PPM).
//
// The header is "P6" (raw) or "P3" (plain), the width, the height and the
// maxval, each on a line of its own. A raw raster holds three samples per
// pixel, one byte each when maxval is below 256 and two bytes, most
// significant first, otherwise. A plain raster holds the samples as decimal
// text, each row starting on a new line and no line longer than 70
// characters.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

// Rows are encoded into this buffer and written a chunk at a time.
constexpr int CHUNK_PIXELS = 8192;
constexpr size_t CHUNK_BYTES = CHUNK_PIXELS * 6;
unsigned char chunk[CHUNK_BYTES];

constexpr int PLAIN_LINE_LIMIT = 70;
// Room left in the chunk for one more sample and its separator.
constexpr size_t PLAIN_SAMPLE_ROOM = 8;

void write_bytes(FILE* file, const void* bytes, size_t count)
{
    if (fwrite(bytes, 1, count, file) != count)
        pm_error("cannot write the image: %s", strerror(errno));
}

void encode_rgb8(const pixel* row, int n)
{
    unsigned char* b = chunk;
    for (int i = 0; i < n; ++i) {
        b[3 * i] = static_cast<unsigned char>(row[i].r);
        b[3 * i + 1] = static_cast<unsigned char>(row[i].g);
        b[3 * i + 2] = static_cast<unsigned char>(row[i].b);
    }
}

void encode_rgb16(const pixel* row, int n)
{
    unsigned char* b = chunk;
    for (int i = 0; i < n; ++i) {
        unsigned char* s = b + 6 * i;
        s[0] = static_cast<unsigned char>(row[i].r >> 8);
        s[1] = static_cast<unsigned char>(row[i].r);
        s[2] = static_cast<unsigned char>(row[i].g >> 8);
        s[3] = static_cast<unsigned char>(row[i].g);
        s[4] = static_cast<unsigned char>(row[i].b >> 8);
        s[5] = static_cast<unsigned char>(row[i].b);
    }
}

void write_raw_row(FILE* file, const pixel* row, int cols, pixval maxval)
{
    bool wide = maxval > 255;
    for (int done = 0; done < cols; done += CHUNK_PIXELS) {
        int n = std::min(CHUNK_PIXELS, cols - done);
        if (wide)
            encode_rgb16(row + done, n);
        else
            encode_rgb8(row + done, n);
        write_bytes(file, chunk, size_t(n) * (wide ? 6 : 3));
    }
}

// Appends value in decimal at text; returns the number of digits.
int format_sample(pixval value, char* text)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    return count;
}

void write_plain_row(FILE* file, const pixel* row, int cols)
{
    char* text = reinterpret_cast<char*>(chunk);
    size_t used = 0;
    int line = 0;
    for (int i = 0; i < cols; ++i) {
        for (pixval sample : {row[i].r, row[i].g, row[i].b}) {
            char digits[10];
            int count = format_sample(sample, digits);
            if (line > 0 && line + 1 + count > PLAIN_LINE_LIMIT) {
                text[used++] = '\n';
                line = 0;
            } else if (line > 0) {
                text[used++] = ' ';
                ++line;
            }
            memcpy(text + used, digits, size_t(count));
            used += size_t(count);
            line += count;
            if (used > CHUNK_BYTES - PLAIN_SAMPLE_ROOM) {
                write_bytes(file, text, used);
                used = 0;
            }
        }
    }
    text[used++] = '\n';
    write_bytes(file, text, used);
}

bool is_plain(int forceplain)
{
    return forceplain != 0 || common_options.plain;
}

}  // namespace

void ppm_writeppminit(FILE* file, int cols, int rows, pixval maxval, int forceplain)
{
    if (cols < 0 || rows < 0)
        pm_error("cannot write an image of %d by %d pixels", cols, rows);
    if (maxval == 0 || maxval > IMAGESTREAM_MAX_MAXVAL)
        pm_error("cannot write an image with maxval %u; it must be 1 to %u", maxval,
                 IMAGESTREAM_MAX_MAXVAL);
    if (fprintf(file, "%s\n%d %d\n%u\n", is_plain(forceplain) ? "P3" : "P6", cols, rows, maxval) <
        0)
        pm_error("cannot write the image: %s", strerror(errno));
}

void ppm_writeppmrow(FILE* file, const pixel* row, int cols, pixval maxval, int forceplain)
{
    if (is_plain(forceplain))
        write_plain_row(file, row, cols);
    else
        write_raw_row(file, row, cols, maxval);
}
