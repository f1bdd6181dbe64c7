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

namespace {

// Rows are encoded into a block larger than the stream's own buffer and
// handed to the stream a block at a time, which the C library then writes
// straight to the output. The block holds a whole number of raw pixels; it
// is handed over whenever it is full, after the image's last row, and when
// the program ends.
constexpr size_t WRITE_BLOCK_BYTES = 256 * 1024 / 6 * 6;
unsigned char block[WRITE_BLOCK_BYTES];

struct WritePosition {
    FILE* file = nullptr;
    unsigned long long rows_left = 0;
    size_t used = 0;  // bytes of the block not yet handed to file
};
WritePosition position;

constexpr int PLAIN_LINE_LIMIT = 70;
// Room in the block for one more plain sample, its separator and a newline.
constexpr size_t PLAIN_SAMPLE_ROOM = 8;

[[noreturn]] void write_failure()
{
    pm_error("cannot write the image: %s", strerror(errno));
}

bool deliver_block()
{
    size_t used = position.used;
    position.used = 0;
    return used == 0 || fwrite(block, 1, used, position.file) == used;
}

void hand_over_block()
{
    if (!deliver_block())
        write_failure();
}

// A row buffer holds its samples in file order, so a row is encoded as one
// flat run of samples.
HOT_LOOP void encode_rgb8(const pixel* __restrict row, unsigned char* __restrict b, int n)
{
    const pixval* samples = &row->r;
    for (int i = 0; i < 3 * n; ++i)
        b[i] = static_cast<unsigned char>(samples[i]);
}

HOT_LOOP void encode_rgb16(const pixel* __restrict row, unsigned char* __restrict b, int n)
{
    const pixval* samples = &row->r;
    for (int i = 0; i < 3 * n; ++i) {
        b[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
        b[2 * i + 1] = static_cast<unsigned char>(samples[i]);
    }
}

void write_raw_row(const pixel* row, int cols, pixval maxval)
{
    bool wide = maxval > 255;
    size_t pixel_bytes = wide ? 6 : 3;
    for (int done = 0; done < cols;) {
        if (position.used == WRITE_BLOCK_BYTES)
            hand_over_block();
        size_t room = (WRITE_BLOCK_BYTES - position.used) / pixel_bytes;
        int n = int(std::min<size_t>(size_t(cols - done), room));
        unsigned char* bytes = block + position.used;
        if (wide)
            encode_rgb16(row + done, bytes, n);
        else
            encode_rgb8(row + done, bytes, n);
        position.used += size_t(n) * pixel_bytes;
        done += n;
    }
}

// Sends what is held for an earlier stream before output goes to another.
void follow_stream(FILE* file, unsigned long long rows)
{
    if (position.file != nullptr)
        hand_over_block();
    position.file = file;
    position.rows_left = rows;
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

void write_plain_row(const pixel* row, int cols)
{
    char* text = reinterpret_cast<char*>(block);
    size_t& used = position.used;
    if (used > WRITE_BLOCK_BYTES - PLAIN_SAMPLE_ROOM)
        hand_over_block();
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
            if (used > WRITE_BLOCK_BYTES - PLAIN_SAMPLE_ROOM)
                hand_over_block();
        }
    }
    text[used++] = '\n';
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
    follow_stream(file, static_cast<unsigned long long>(rows));
    if (fprintf(file, "%s\n%d %d\n%u\n", is_plain(forceplain) ? "P3" : "P6", cols, rows, maxval) <
        0)
        write_failure();
}

void ppm_writeppmrow(FILE* file, const pixel* row, int cols, pixval maxval, int forceplain)
{
    if (position.file != file)
        follow_stream(file, ~0ull);
    if (is_plain(forceplain))
        write_plain_row(row, cols);
    else
        write_raw_row(row, cols, maxval);
    if (--position.rows_left == 0)
        hand_over_block();
}

bool imagestream_flush_output()
{
    return position.file == nullptr || deliver_block();
}
