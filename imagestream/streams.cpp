// Streams and row storage: opening and closing input, the reader's blocks,
// and the start-up of the standard streams.
#include "streams.h"

#include "platform.h"
#include "reports.h"
#include "run.h"
#include "text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The records of the streams being read; a program reads one or two.
std::vector<std::unique_ptr<InputStream>> input_streams;

}  // namespace

void imagestream_start_up()
{
    set_up_platform();
    // Descriptors 0 and 1 are standard input and standard output, so both ends of a pipeline are
    // handled before any image is read or written.
    widen_pipe(0);
    widen_pipe(1);
}

// The record is found by a linear search on the FILE pointer and made on first use. The vector
// holds pointers, so a returned reference stays valid when further streams are added, until
// pm_close erases that record.
InputStream& input_stream(FILE* file)
{
    for (const std::unique_ptr<InputStream>& stream : input_streams)
        if (stream->file == file)
            return *stream;
    auto stream = std::make_unique<InputStream>();
    stream->file = file;
    // fileno gives -1 for a stream without a descriptor, such as a memory stream; refill_block
    // then reads through fread.
    stream->descriptor = fileno(file);
    stream->name = file == stdin ? "(standard input)" : "(a stream)";
    // Only the margin and the padding after the bytes read, none yet, need
    // a value.
    stream->storage.reset(new unsigned char[BLOCK_MARGIN + READ_BLOCK_BYTES + BLOCK_PADDING]);
    stream->block = stream->storage.get() + BLOCK_MARGIN;
    memset(stream->storage.get(), 0, BLOCK_MARGIN);
    memset(stream->block, 0, BLOCK_PADDING);
    input_streams.push_back(std::move(stream));
    return *input_streams.back();
}

// Needs keep <= end. With keep 65530 and end 65536, the last 6 bytes move to the front and at most
// 65530 new ones follow them. The move invalidates positions and pointers into the block that a
// caller still holds. When the kept bytes fill the block, nothing is read and the result is 0, the
// same as at the end of the input.
size_t refill_block(InputStream& stream, size_t keep, size_t most)
{
    size_t kept = stream.end - keep;
    memmove(stream.block, stream.block + keep, kept);
    most = std::min(most, READ_BLOCK_BYTES - kept);
    long long got = 0;
    if (most > 0) {
        if (stream.descriptor >= 0) {
            got = read_descriptor(stream.descriptor, stream.block + kept, most);
        } else {
            got = static_cast<long long>(fread(stream.block + kept, 1, most, stream.file));
            if (got == 0 && ferror(stream.file))
                got = -1;
        }
        // A failed read counts as no bytes, so callers see the end of the input; raster_ends later
        // tells the two apart by read_error.
        if (got < 0) {
            stream.read_error = errno;
            got = 0;
        }
        stream.file_offset += static_cast<unsigned long long>(got);
    }
    stream.at = 0;
    stream.end = kept + size_t(got);
    // Older bytes may lie past the new end, so the NULs that stop a scan are written again after
    // every refill. They fit even behind a full block, as storage has BLOCK_PADDING bytes more.
    memset(stream.block + stream.end, 0, BLOCK_PADDING);
    return size_t(got);
}

// Loops because one read may bring fewer bytes than asked for, as from a pipe. n must not exceed
// READ_BLOCK_BYTES, or a full block would pass for the end of the input. On false, the bytes that
// did arrive are still there to be taken.
bool bytes_ahead(InputStream& stream, size_t n)
{
    while (stream.end - stream.at < n)
        if (refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
            return false;
    return true;
}

// The block holds unsigned bytes, so a byte 0xFF comes back as 255 and is not mistaken for EOF.
int peek_byte(InputStream& stream)
{
    return bytes_ahead(stream, 1) ? stream.block[stream.at] : EOF;
}

int next_byte(InputStream& stream)
{
    int c = peek_byte(stream);
    if (c != EOF)
        ++stream.at;
    return c;
}

namespace {

bool ends_comment(int c)
{
    return c == '\n' || c == '\r' || c == EOF;
}

}  // namespace

// Of a "\r\n" only the "\r" is taken here; the "\n" is left and is skipped as white space.
void skip_comment(InputStream& stream)
{
    while (!ends_comment(next_byte(stream))) {
    }
}

int skip_space_and_comments(InputStream& stream)
{
    for (;;) {
        int c = peek_byte(stream);
        if (c == '#') {
            skip_comment(stream);
        } else if (is_space(c)) {
            ++stream.at;
        } else {
            return c;
        }
    }
}

// For "  #x\n5" with at 0 and end 6 the result is 5, the index of the digit. A comment that is cut
// off by end also gives end, so that result does not tell whether the comment goes on in the bytes
// still to be read.
size_t past_space(const unsigned char* bytes, size_t at, size_t end)
{
    while (at < end && (is_space(bytes[at]) || bytes[at] == '#')) {
        if (bytes[at++] == '#')
            while (at < end && !ends_comment(bytes[at++])) {
            }
    }
    return at;
}

bool is_terminal(const InputStream& stream)
{
    return stream.descriptor >= 0 && is_terminal_descriptor(stream.descriptor);
}

void look_at_file_again(InputStream& stream)
{
    unsigned long long size;
    long long offset;
    if (stream.descriptor >= 0 && size_and_offset(stream.descriptor, &size, &offset)) {
        stream.file_look = InputStream::FileLook::REGULAR;
        stream.file_size = size;
        stream.file_offset = static_cast<unsigned long long>(offset);
    } else {
        stream.file_look = InputStream::FileLook::OTHER;
    }
}

bool file_bytes_left(InputStream& stream, unsigned long long* left)
{
    if (stream.file_look == InputStream::FileLook::NOT_YET)
        look_at_file_again(stream);
    if (stream.file_look != InputStream::FileLook::REGULAR)
        return false;
    // file_offset runs ahead of the reader by the bytes waiting in the block: at offset 600 with
    // 100 waiting, 500 are taken, and a file of 1000 bytes has 500 left. A file that grew after
    // the look can have more taken than its recorded size, which gives 0 and not a wrapped
    // difference.
    unsigned long long taken = stream.file_offset - (stream.end - stream.at);
    *left = stream.file_size > taken ? stream.file_size - taken : 0;
    return true;
}

bool is_also_standard_output(const InputStream& stream)
{
    return stream.descriptor >= 0 && same_regular_file(stream.descriptor, fileno(stdout));
}

namespace {

// What was read ahead of the image goes back to a regular file, so that the
// next reader of the same open file starts right after the image.
void give_back_read_ahead(const InputStream& stream)
{
    unsigned long long size;
    long long offset;
    // Here size_and_offset serves only as the test for a file whose offset can be moved; its two
    // results are not used.
    if (stream.end > stream.at && size_and_offset(stream.descriptor, &size, &offset))
        move_offset(stream.descriptor, -static_cast<long long>(stream.end - stream.at));
}

}  // namespace

FILE* pm_openr(const char* name)
{
    if (strcmp(name, "-") == 0)
        return stdin;
    FILE* file = open_to_read(name);
    // Saved at once, because the stat below may overwrite errno before the failure is reported.
    int error = errno;
    // Some systems open a directory as a file and others refuse it with a
    // reason of their own; either way it is reported as a directory.
    struct stat status;
    if (stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
        if (file)
            fclose(file);
        pm_error("cannot open %s: %s", pm_shownname(name).c_str(), strerror(EISDIR));
    }
    // Asked only after the open failed, so an existing file whose name looks like a pattern still
    // opens.
    if (!file && is_unmatched_pattern(name))
        pm_error("no file matches %s", pm_shownname(name).c_str());
    if (!file)
        pm_error("cannot open %s: %s", pm_shownname(name).c_str(), strerror(error));
    InputStream& stream = input_stream(file);
    stream.name = name;
    stream.named = true;
    return file;
}

// The order matters: giving back needs the record's counts and an open descriptor, and the record
// goes before fclose, since a later open may reuse the same FILE pointer and would find the old
// block.
void pm_close(FILE* file)
{
    for (const std::unique_ptr<InputStream>& stream : input_streams)
        if (stream->file == file)
            give_back_read_ahead(*stream);
    input_streams.erase(std::remove_if(input_streams.begin(), input_streams.end(),
                                       [&](const std::unique_ptr<InputStream>& stream) {
                                           return stream->file == file;
                                       }),
                        input_streams.end());
    if (fclose(file) != 0)
        pm_error("cannot close the input: %s", strerror(errno));
}

void* pm_allocrow(int cols, size_t size)
{
    if (cols < 0)
        pm_error("cannot allocate a row of %d elements", cols);
    size_t count = static_cast<size_t>(cols);
    // Dividing avoids a product that wraps: with a 32-bit size_t, 400000000 elements of 12 bytes
    // would come to 505032704 bytes. The test for size 0 guards the division.
    if (size != 0 && count > SIZE_MAX / size)
        pm_error("cannot allocate a row of %d elements: too large", cols);
    size_t bytes = count * size;
    // malloc(0) may return null, which is not a failure.
    void* row = malloc(bytes > 0 ? bytes : 1);
    if (!row)
        pm_error("out of memory: cannot allocate a row of %d elements (%llu bytes)", cols,
                 static_cast<unsigned long long>(bytes));
    return row;
}

void pm_freerow(void* row)
{
    free(row);
}

namespace {

std::string named_report(const InputStream& stream, const char* format, va_list args)
{
    std::string text = formatted(format, args);
    return stream.named ? pm_shownname(stream.name.c_str()) + ": " + text : text;
}

}  // namespace

void input_error(const InputStream& stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = named_report(stream, format, args);
    va_end(args);
    // The finished text goes through "%s", because a file name in it may hold a '%'.
    pm_error("%s", text.c_str());
}

namespace {

void named_message(const InputStream& stream, const char* format, va_list args)
{
    pm_message("%s", named_report(stream, format, args).c_str());
}

}  // namespace

void input_message(const InputStream& stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    named_message(stream, format, args);
    va_end(args);
}

void pm_message_about(FILE* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    named_message(input_stream(file), format, args);
    va_end(args);
}

std::string row_place(const InputStream& stream)
{
    // stream.row counts the rows already read, so the row in progress is one more.
    std::string row = "row " + std::to_string(stream.row + 1);
    return stream.image > 1 ? "image " + std::to_string(stream.image) + ", " + row : row;
}

void raster_ends(const InputStream& stream)
{
    std::string place = row_place(stream);
    if (stream.read_error != 0)
        input_error(stream, "cannot read %s of %d: %s", place.c_str(), stream.rows,
                    strerror(stream.read_error));
    input_error(stream, "the image data ends early, in %s of %d", place.c_str(), stream.rows);
}

void sample_too_large(const InputStream& stream, unsigned long value, pixval maxval, size_t column,
                      bool over)
{
    // column counts from 0 and is shown from 1: a 300 at column 0 of the first row, with maxval
    // 255, is reported in row 1, column 1.
    input_error(stream, "sample value %s%lu is above the maxval %u in %s, column %llu",
                over ? "over " : "", value, maxval, row_place(stream).c_str(),
                static_cast<unsigned long long>(column + 1));
}
