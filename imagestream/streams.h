// Input streams as the reader sees them, and what the rest of the library
// needs from the platform's streams.
#pragma once

#include "imagestream.h"

#include <cstddef>
#include <memory>
#include <string>

// The reader takes its input in blocks larger than the C library's buffer,
// read straight from the stream's descriptor, so that each byte is copied
// once on its way to the decoder and a read takes whatever the stream has
// at hand instead of waiting for a whole block. The header and the raster,
// and one image after another, are read through the same block.
//
// 64 KiB, so that the block, the writer's block and the copies that each
// read makes stay within a core's L2 cache; bench/README.md
// gives what other sizes measured.
constexpr size_t READ_BLOCK_BYTES = 64 * 1024;
// Past the bytes read, the block holds NULs that end every scan of plain
// text; before its start, NULs enough for the quick plain readers to look
// back at (QUICK_LOOK_BACK, which plain.cpp holds to this).
constexpr size_t BLOCK_PADDING = 8;
constexpr size_t BLOCK_MARGIN = 8;

// One input stream and the image being read from it.
struct InputStream {
    FILE* file = nullptr;
    int descriptor = -1;  // -1 where the stream has none (a memory stream)
    std::string name;     // for reports: the file's name, or "(standard input)"
    bool named = false;   // opened by its name, which reports about its content give
    std::unique_ptr<unsigned char[]> storage;
    unsigned char* block = nullptr;  // READ_BLOCK_BYTES within storage
    size_t at = 0;                   // the next byte not yet taken
    size_t end = 0;                  // the end of the bytes read
    int read_error = 0;              // errno of a failed read, or 0

    // The stream's file, looked at once, when first asked about: whether it
    // is a regular file, its size then, and the descriptor's offset, which
    // every read of the block moves on.
    enum class FileLook { NOT_YET, REGULAR, OTHER } file_look = FileLook::NOT_YET;
    unsigned long long file_size = 0;
    unsigned long long file_offset = 0;

    int image = 0;  // images begun, 1 for the first
    int rows = 0;
    int row = 0;                         // rows of the image read so far
    unsigned long long raster_left = 0;  // raw raster bytes not yet taken
    bool alpha_reported = false;         // the message about dropped alpha was shown
};

// The record of file, made when the stream is first read.
InputStream& input_stream(FILE* file);

// Moves the bytes from keep to the end of those read to the block's start,
// then reads at most most bytes after them, as many as the stream has at
// hand (at least one, unless it ends or fails). Returns how many were read.
size_t refill_block(InputStream& stream, size_t keep, size_t most);

// Reads until n bytes are available from at, or the input ends; false then.
bool bytes_ahead(InputStream& stream, size_t n);

// The next byte, taken or only looked at; EOF at the end of the input.
int next_byte(InputStream& stream);
int peek_byte(InputStream& stream);

// Moves past white space and comments ('#' to the end of the line), which
// may stand between the tokens of a header and the samples of a plain
// raster; returns the next character, not taken, or EOF at the end.
int skip_space_and_comments(InputStream& stream);

// Takes a comment, from its '#' to the end of its line, the line break
// included.
void skip_comment(InputStream& stream);

// Where the bytes from at to end go on after the white space and comments
// at at, or end.
size_t past_space(const unsigned char* bytes, size_t at, size_t end);

// Whether the stream reads from a terminal.
bool is_terminal(const InputStream& stream);

// How many bytes of a regular file are left after those taken, by the size
// that the file had when it was first looked at; false where the stream is
// no regular file or its size is unknown. A stream of many images is looked
// at once, not once an image.
bool file_bytes_left(InputStream& stream, unsigned long long* left);

// Looks at the stream's file again, for a file that may have grown since,
// before its size is reported as too small.
void look_at_file_again(InputStream& stream);

// Whether the stream reads the regular file that standard output writes to.
bool is_also_standard_output(const InputStream& stream);

// Sets the platform's streams up for images.
void imagestream_start_up();

// Reports a fault in what stream holds and ends the program; and reports
// information about it. Each report names the file first, "NAME: ...",
// where the stream was opened by its name, so that the runs of a batch tell
// which file they mean; from standard input it is as the format gives it.
[[noreturn]] void input_error(const InputStream& stream, const char* format, ...)
    IMAGESTREAM_PRINTF(2, 3);
void input_message(const InputStream& stream, const char* format, ...) IMAGESTREAM_PRINTF(2, 3);

// Where the row being read stands, for reports: "row 5", or "image 3, row 5"
// from the second image of a stream on.
std::string row_place(const InputStream& stream);

// Reports that the raster ends, or could not be read, in the current row.
[[noreturn]] void raster_ends(const InputStream& stream);

// Reports a sample above maxval in the given column of the current row;
// over is set when the value shown is only a bound of a longer one.
[[noreturn]] void sample_too_large(const InputStream& stream, unsigned long value, pixval maxval,
                                   size_t column, bool over = false);
