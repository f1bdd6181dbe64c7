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
#include <vector>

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

constexpr size_t PLAIN_LINE_LIMIT = 70;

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

// The text of a plain sample: its decimal digits and the space after it,
// copied as eight bytes at once.
struct SampleText {
    char text[7];
    unsigned char length;  // digits and space
};

// The texts of the values 0 to the largest of the image at hand, made when
// an image with another maxval is written.
std::vector<SampleText> sample_texts;

SampleText text_of(pixval value)
{
    SampleText entry{};
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i)
        entry.text[i] = digits[count - 1 - i];
    entry.text[count] = ' ';
    entry.length = static_cast<unsigned char>(count + 1);
    return entry;
}

void make_sample_texts(pixval maxval)
{
    if (sample_texts.size() == size_t(maxval) + 1)
        return;
    sample_texts.resize(size_t(maxval) + 1);
    for (pixval v = 0; v <= maxval; ++v)
        sample_texts[v] = text_of(v);
}

// The longest sample text, and the block's room for the eight bytes that
// the last one copies.
constexpr size_t PLAIN_SAMPLE_BYTES = 6;
constexpr size_t PLAIN_COPY_SLACK = sizeof(SampleText);

// Appends the texts of n samples at block[used]; returns the new end.
size_t format_samples(const pixval* __restrict samples, int n, size_t used)
{
    const SampleText* texts = sample_texts.data();
    unsigned char* out = block + used;
    for (int i = 0; i < n; ++i) {
        const SampleText& entry = texts[samples[i]];
        memcpy(out, entry.text, sizeof entry);
        out += entry.length;
    }
    return size_t(out - block);
}

// The samples of a row are written with single spaces between them; lines
// that are too long are then ended at the last space within the limit,
// which gives each line as many samples as fit. Only that space needs to be
// found: the line's end is 70 characters on, and the space is a sample's
// length back at most.
// Returns where the last line, which may still grow, begins.
size_t break_lines(size_t line_start, size_t end)
{
    while (end - line_start > PLAIN_LINE_LIMIT) {
        size_t space = line_start + PLAIN_LINE_LIMIT;
        while (block[space] != ' ')
            --space;
        block[space] = '\n';
        line_start = space + 1;
    }
    return line_start;
}

// Hands over the block up to keep, and moves what follows to its front.
void hand_over_block_before(size_t keep)
{
    size_t used = position.used;
    position.used = keep;
    hand_over_block();
    memmove(block, block + keep, used - keep);
    position.used = used - keep;
}

HOT_LOOP pixval largest_sample(const pixval* samples, int count)
{
    pixval largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, samples[i]);
    return largest;
}

// Samples above maxval have no text in the table; they are written as
// their own decimal numbers, one at a time.
void write_samples_slowly(const pixval* samples, int count, size_t& line_start)
{
    for (int i = 0; i < count; ++i) {
        if (position.used + sizeof "4294967295 " > WRITE_BLOCK_BYTES) {
            hand_over_block_before(line_start);
            line_start = 0;
        }
        char digits[12];
        int length = snprintf(digits, sizeof digits, "%u ", samples[i]);
        memcpy(block + position.used, digits, size_t(length));
        position.used += size_t(length);
        line_start = break_lines(line_start, position.used);
    }
}

void write_plain_row(const pixel* row, int cols, pixval maxval)
{
    const pixval* samples = &row->r;
    int count = 3 * cols;
    if (position.used + PLAIN_SAMPLE_BYTES + PLAIN_COPY_SLACK > WRITE_BLOCK_BYTES)
        hand_over_block();
    size_t line_start = position.used;
    if (count == 0) {
        block[position.used++] = '\n';
        return;
    }
    make_sample_texts(maxval);
    if (largest_sample(samples, count) > maxval) {
        write_samples_slowly(samples, count, line_start);
    } else {
        for (int done = 0; done < count;) {
            size_t room =
                (WRITE_BLOCK_BYTES - PLAIN_COPY_SLACK - position.used) / PLAIN_SAMPLE_BYTES;
            if (room == 0) {
                hand_over_block_before(line_start);
                line_start = 0;
                continue;
            }
            int n = int(std::min<size_t>(size_t(count - done), room));
            position.used = format_samples(samples + done, n, position.used);
            line_start = break_lines(line_start, position.used);
            done += n;
        }
    }
    // The space after the row's last sample ends its last line.
    block[position.used - 1] = '\n';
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
        write_plain_row(row, cols, maxval);
    else
        write_raw_row(row, cols, maxval);
    if (--position.rows_left == 0)
        hand_over_block();
}

bool imagestream_flush_output()
{
    return position.file == nullptr || deliver_block();
}
