// Writer for pixmaps (PPM).
//
// The header is "P6" (raw) or "P3" (plain), the width, the height and the
// maxval, each on a line of its own. A raw raster holds three samples per
// pixel, one byte each when maxval is below 256 and two bytes, most
// significant first, otherwise. A plain raster holds the samples as decimal
// text, each row starting on a new line and no line longer than 70
// characters.
#include "write.h"

#include "kernels/kernels.h"
#include "output_file.h"
#include "reports.h"
#include "platform.h"
#include "raw_samples.h"
#include "row_loops.h"
#include "run.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t PLAIN_LINE_LIMIT = 70;

// The longest header: "P6", two numbers of ten digits, a maxval of five,
// their separators and the NUL that snprintf adds.
constexpr size_t HEADER_BYTES = sizeof "P6\n2147483647 2147483647\n65535\n";

// Plain rows that the kernels wrote whole into the block wait there for
// their lines to be broken, this many at most: each row starts a line of its
// own, so that the lines of several rows are broken side by side, none
// waiting for another's last break.
constexpr size_t UNBROKEN_ROWS = 256;

// A row of text in the block, from its first byte to the byte after its
// line break.
struct RowText {
    size_t start, end;
};

// One output stream and the image being written to it.
struct OutputStream {
    FILE* file = nullptr;
    std::unique_ptr<unsigned char[]> storage{new unsigned char[WRITE_BLOCK_BYTES]};
    unsigned char* block = storage.get();
    size_t used = 0;  // bytes of the block not yet handed to file
    unsigned long long rows_left = 0;
    RowText unbroken[UNBROKEN_ROWS];  // rows whose lines are not yet broken
    size_t unbroken_count = 0;
};

std::vector<std::unique_ptr<OutputStream>> output_streams;
// The record of the last image finished, block included, kept for the next
// image, so that a stream of many small images does not allocate it for
// each.
std::unique_ptr<OutputStream> finished_stream;

OutputStream& output_stream(FILE* file)
{
    for (const std::unique_ptr<OutputStream>& stream : output_streams)
        if (stream->file == file)
            return *stream;
    output_streams.push_back(finished_stream ? std::move(finished_stream)
                                             : std::make_unique<OutputStream>());
    output_streams.back()->file = file;
    return *output_streams.back();
}

[[noreturn]] void write_failure()
{
    pm_error("%s", cannot_write_report("the image", imagestream_run.output_name, errno).c_str());
}

void break_unbroken_rows(OutputStream& out);

// The block goes straight to the stream's descriptor, after whatever the
// stream itself holds; a stream without one (a memory stream) takes it
// through the C library.
bool deliver_block(OutputStream& out)
{
    break_unbroken_rows(out);
    size_t used = out.used;
    out.used = 0;
    if (used == 0)
        return true;
    int descriptor = fileno(out.file);
    if (descriptor < 0)
        return fwrite(out.block, 1, used, out.file) == used;
    return fflush(out.file) == 0 && write_descriptor(descriptor, out.block, used);
}

void hand_over_block(OutputStream& out)
{
    if (!deliver_block(out))
        write_failure();
}

void write_raw_row(OutputStream& out, const pixel* row, size_t cols, pixval maxval)
{
    bool wide = has_wide_samples(maxval);
    size_t pixel_bytes = 3 * raw_sample_bytes(maxval);
    for (size_t done = 0; done < cols;) {
        if (WRITE_BLOCK_BYTES - out.used < pixel_bytes)
            hand_over_block(out);
        size_t n = std::min(cols - done, (WRITE_BLOCK_BYTES - out.used) / pixel_bytes);
        if (wide)
            encode_rgb16(row + done, out.block + out.used, n);
        else
            encode_rgb8(row + done, out.block + out.used, n);
        out.used += n * pixel_bytes;
        done += n;
    }
}

// The samples of a row are written with single spaces between them; lines
// that are too long are then ended at the last space within the limit,
// which gives each line as many samples as fit. Only that space needs to be
// found: the line's end is 70 characters on, and the space is a sample's
// length back at most. Returns where the last line, which may still grow,
// begins. This walk back serves samples of any length (those above maxval
// that write_row_slowly writes have up to ten digits); the kernels' text,
// of at most five, has the quicker break_kernel_lines.
size_t break_lines(OutputStream& out, size_t line_start)
{
    unsigned char* block = out.block;
    while (out.used - line_start > PLAIN_LINE_LIMIT) {
        size_t space = line_start + PLAIN_LINE_LIMIT;
        while (block[space] != ' ')
            --space;
        block[space] = '\n';
        line_start = space + 1;
    }
    return line_start;
}

// The same for the kernels' text, which holds digits and spaces alone, in
// samples of at most five digits: the last space within a line's first 71
// characters is among its 64th to 71st, found at once in those eight bytes:
// of a space (0x20), a row's line break (0x0a) and the digits (0x30 to
// 0x39), only the space and the line break lack the bit 0x10. Ends the line
// that starts at line_start, which is longer than the limit, and returns
// where the next starts.
inline size_t break_kernel_line(unsigned char* block, size_t line_start)
{
    static_assert(PLAIN_SAMPLE_BYTES <= 8, "a line's last space is among its last eight bytes");
    constexpr uint64_t EACH_BYTE = 0x0101010101010101;
    size_t first = line_start + PLAIN_LINE_LIMIT - 7;
    uint64_t bytes;
    memcpy(&bytes, block + first, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    uint64_t spaces = ~bytes & EACH_BYTE * 0x10;
    // A kernel's text with a sample longer than it says would leave no
    // space here, and no highest bit to count to.
    assert(spaces != 0 && "a kernel's text has a space in every eight bytes");
    // The highest bit's index, 63 less its leading zeros, is 63 ^ them: one
    // instruction where there is no count of leading zeros. Each line waits
    // for the one before, so each instruction counts.
    size_t space = first + ((unsigned(__builtin_clzll(spaces)) ^ 63u) >> 3);
    block[space] = '\n';
    return space + 1;
}

// Breaks the lines of the text from line_start to the block's end, the
// last line of which may still grow; returns where that line begins.
size_t break_kernel_lines(OutputStream& out, size_t line_start)
{
    while (out.used - line_start > PLAIN_LINE_LIMIT)
        line_start = break_kernel_line(out.block, line_start);
    return line_start;
}

// Breaks the lines of ROWS whole rows side by side: each step ends a line of
// every row that still has one too long, so that the rows' chains of breaks
// overlap.
template <int ROWS> void break_rows_together(unsigned char* block, const RowText* rows)
{
    size_t line[ROWS];
    for (int r = 0; r < ROWS; ++r)
        line[r] = rows[r].start;
    for (bool more = true; more;) {
        more = false;
        for (int r = 0; r < ROWS; ++r) {
            if (rows[r].end - line[r] > PLAIN_LINE_LIMIT) {
                line[r] = break_kernel_line(block, line[r]);
                more = true;
            }
        }
    }
}

// The rows that wait in the block, four at a time, then two, then one.
void break_unbroken_rows(OutputStream& out)
{
    const RowText* rows = out.unbroken;
    size_t n = out.unbroken_count, k = 0;
    for (; k + 4 <= n; k += 4)
        break_rows_together<4>(out.block, rows + k);
    for (; k + 2 <= n; k += 2)
        break_rows_together<2>(out.block, rows + k);
    if (k < n)
        break_rows_together<1>(out.block, rows + k);
    out.unbroken_count = 0;
}

// Hands over the block up to keep, and moves what follows to its front.
void hand_over_block_before(OutputStream& out, size_t keep)
{
    size_t used = out.used;
    out.used = keep;
    hand_over_block(out);
    memmove(out.block, out.block + keep, used - keep);
    out.used = used - keep;
}

// Samples above maxval, which the kernels' writers do not take, are written
// as their own decimal numbers, one at a time, each with a space after it,
// on the line that starts at line_start; the line breaks are then put in,
// as the kernels' text has them, and the last space ends the row.
void write_row_slowly(OutputStream& out, const pixval* samples, size_t count, size_t line_start)
{
    for (size_t i = 0; i < count; ++i) {
        if (out.used + sizeof "4294967295 " > WRITE_BLOCK_BYTES) {
            hand_over_block_before(out, line_start);
            line_start = 0;
        }
        char digits[12];
        int length = snprintf(digits, sizeof digits, "%u ", samples[i]);
        memcpy(out.block + out.used, digits, size_t(length));
        out.used += size_t(length);
        line_start = break_lines(out, line_start);
    }
    out.block[out.used - 1] = '\n';
}

// How many samples a kernel may write into what is left of the block, with
// its slack after them; none where a row written slowly left less than the
// slack.
size_t samples_with_room(const OutputStream& out)
{
    size_t free_bytes = WRITE_BLOCK_BYTES - out.used;
    return free_bytes > PLAIN_WRITE_SLACK ? (free_bytes - PLAIN_WRITE_SLACK) / PLAIN_SAMPLE_BYTES
                                          : 0;
}

// The samples of a row are written by the kernel in use, each with a space
// after it; the space after the last ends the row. A row that fits in what
// is left of the block is written whole, and its lines are broken with
// other rows' before the block is handed over; a longer one is written as
// many samples at a time as the block has room for, its lines broken as it
// goes. A sample above maxval, which the kernel's text gets wrong, is seen
// in the largest of its chunk: that chunk's text is taken back, and the
// rest of the row written slowly.
void write_plain_row(OutputStream& out, const pixel* row, size_t cols, pixval maxval)
{
    const pixval* samples = &row->r;
    size_t count = 3 * cols;
    if (count == 0) {
        if (out.used == WRITE_BLOCK_BYTES)
            hand_over_block(out);
        out.block[out.used++] = '\n';
        return;
    }
    if (samples_with_room(out) >= count) {
        if (out.unbroken_count == UNBROKEN_ROWS)
            break_unbroken_rows(out);
        size_t start = out.used;
        pixval largest;
        unsigned char* end =
            format_samples_quickly(samples, count, maxval, out.block + start, &largest);
        if (largest > maxval) {
            write_row_slowly(out, samples, count, start);
            return;
        }
        out.used = size_t(end - out.block);
        out.block[out.used - 1] = '\n';
        out.unbroken[out.unbroken_count++] = RowText{start, out.used};
        return;
    }
    size_t line_start = out.used;
    for (size_t done = 0; done < count;) {
        size_t room = samples_with_room(out);
        if (room == 0) {
            hand_over_block_before(out, line_start);
            line_start = 0;
            continue;
        }
        size_t n = std::min(count - done, room);
        pixval largest;
        unsigned char* end =
            format_samples_quickly(samples + done, n, maxval, out.block + out.used, &largest);
        if (largest > maxval) {
            write_row_slowly(out, samples + done, count - done, line_start);
            return;
        }
        out.used = size_t(end - out.block);
        line_start = break_kernel_lines(out, line_start);
        done += n;
    }
    out.block[out.used - 1] = '\n';
}

// An image is complete: the next stage of a pipeline gets it now, and the
// stream's record is set aside for the next image, of whichever stream.
void finish_image(OutputStream& out)
{
    hand_over_block(out);
    FILE* file = out.file;
    auto record = std::find_if(
        output_streams.begin(), output_streams.end(),
        [&](const std::unique_ptr<OutputStream>& stream) { return stream.get() == &out; });
    finished_stream = std::move(*record);
    finished_stream->file = nullptr;
    output_streams.erase(record);
    if (fflush(file) != 0)
        write_failure();
}

// Whether the image is written as plain text: when the caller or -plain
// asks for it.
bool writes_plain(int forceplain)
{
    return forceplain != 0 || imagestream_run.plain;
}

// Whether the descriptor is a terminal: looked at once for a stream of
// images, each of which asks.
bool is_terminal_output(int descriptor)
{
    static int looked_at = -1;
    static bool terminal = false;
    if (descriptor != looked_at) {
        terminal = is_terminal_descriptor(descriptor);
        looked_at = descriptor;
    }
    return terminal;
}

}  // namespace

void refuse_raw_image_on_terminal(FILE* file, int forceplain)
{
    // Raw bytes only garble a terminal; plain text may go there.
    int descriptor = fileno(file);
    if (writes_plain(forceplain) || descriptor < 0 || !is_terminal_output(descriptor))
        return;
    if (file == stdout && imagestream_run.output_name)
        pm_error("not writing a raw image to the terminal that -output names: name a file or a "
                 "pipe, or give -plain for text");
    if (file == stdout)
        pm_error("not writing a raw image to the terminal: redirect standard output to a file "
                 "or a pipe, or give -plain for text");
    pm_error("not writing a raw image to the terminal: write it to a file or a pipe, or as "
             "plain text");
}

void ppm_writeppminit(FILE* file, int cols, int rows, pixval maxval, int forceplain)
{
    if (cols < 0 || rows < 0)
        pm_error("cannot write an image of %d by %d pixels", cols, rows);
    if (maxval == 0 || maxval > IMAGESTREAM_MAX_MAXVAL)
        pm_error("cannot write an image with maxval %u; it must be 1 to %u", maxval,
                 IMAGESTREAM_MAX_MAXVAL);
    if (file == stdout)
        begin_output();
    refuse_raw_image_on_terminal(file, forceplain);
    OutputStream& out = output_stream(file);
    if (out.used + HEADER_BYTES > WRITE_BLOCK_BYTES)
        hand_over_block(out);
    out.rows_left = static_cast<unsigned long long>(rows);
    out.used += size_t(snprintf(reinterpret_cast<char*>(out.block + out.used), HEADER_BYTES,
                                "%s\n%d %d\n%u\n", writes_plain(forceplain) ? "P3" : "P6", cols,
                                rows, maxval));
    if (rows == 0)
        finish_image(out);
}

void ppm_writeppmrow(FILE* file, const pixel* row, int cols, pixval maxval, int forceplain)
{
    OutputStream& out = output_stream(file);
    if (writes_plain(forceplain))
        write_plain_row(out, row, size_t(cols), maxval);
    else
        write_raw_row(out, row, size_t(cols), maxval);
    if (out.rows_left > 0 && --out.rows_left == 0)
        finish_image(out);
}

bool imagestream_finish_written()
{
    bool delivered = true;
    for (const std::unique_ptr<OutputStream>& out : output_streams)
        delivered = deliver_block(*out) && delivered;
    output_streams.clear();
    finished_stream.reset();
    return delivered;
}

void imagestream_check_output_at_exit()
{
    // The image is only delivered once standard output has been flushed; a
    // full disk or a closed pipe shows up here at the latest.
    // A file that -output names takes the image only after that, when the
    // run has succeeded.
    bool delivered = imagestream_finish_written();
    if (!delivered || fflush(stdout) != 0 || ferror(stdout))
        imagestream_fail_at_exit(
            cannot_write_report(imagestream_run.stdout_holds, imagestream_run.output_name, errno));
    if (!imagestream_run.failing && !commit_output_file())
        imagestream_fail_at_exit(cannot_write_report(nullptr, imagestream_run.output_name, errno));
}
