// Reader of the headers of the portable bitmap, graymap, pixmap and
// arbitrary map family.
//
// An image is a header followed by a raster. Every header but PAM's is a
// row of ASCII tokens:
//
//   magic   "P1" to "P6": P1 and P4 are bitmaps (PBM), P2 and P5 graymaps
//           (PGM), P3 and P6 pixmaps (PPM); P1-P3 are plain (text), P4-P6 raw
//   width   decimal
//   height  decimal
//   maxval  decimal, 1 to 65535; bitmaps have none and count as maxval 1
//
// Tokens are separated by white space, and a '#' anywhere white space may
// stand starts a comment that runs to the end of the line. A raw header ends
// with exactly one white-space character after its last token; a comment
// may stand before it, and the line break that ends the comment is that
// character.
//
// A PAM header ("P7") is a line of the magic and then lines of a keyword and
// its value: WIDTH, HEIGHT, DEPTH (samples a pixel) and MAXVAL, each given
// once, and TUPLTYPE, the meaning of the samples (BLACKANDWHITE, GRAYSCALE
// or RGB, each also with _ALPHA, which adds a sample), whose lines, if there
// are several, join with a space; lines that start with '#' are comments,
// and a line "ENDHDR" ends the header. pam.cpp reads it.
//
// The raster holds the rows from top to bottom, each from left to right:
//
//   raw PPM    three samples per pixel, red, green, blue
//   raw PGM    one sample per pixel
//   PAM        DEPTH samples per pixel, in the order of the tuple type
//              a sample is one byte when maxval is below 256, otherwise two
//              bytes, most significant first
//   raw PBM    one bit per pixel, most significant bit first, 1 black and 0
//              white; each row is padded to a whole byte
//   plain      decimal samples separated by white space; a plain bitmap is
//              '0' and '1' characters, white space between them optional
//
// A stream may hold images one after another, with white space and
// comments before and between them. Gray pixels arrive with r = g = b, bitmap pixels
// as white 1 and black 0; alpha samples are read and checked, but not kept.
#include "header_tokens.h"
#include "other_formats.h"
#include "output_file.h"
#include "pam.h"

#include "platform.h"
#include "run.h"
#include "text.h"
#include "write.h"

#include <cstring>
#include <string>

namespace {

// The members of the family, by their magic numbers "P1" to "P7".
enum class Magic { P1 = 1, P2, P3, P4, P5, P6, P7 };

// Reads one decimal header token; the character after it is not taken.
long long read_header_number(InputStream& stream, const Range& range)
{
    if (skip_space_and_comments(stream) == EOF)
        header_ends(stream, std::string("the ") + range.name);
    HeaderNumber number = take_header_number(stream, range.limit);
    if (!number.any)
        bad_header(stream, std::string("the ") + range.name + " is not a number");
    return checked_value(stream, range, number.value);
}

[[noreturn]] void input_ends_before_magic(const InputStream& stream, bool any)
{
    if (stream.read_error != 0)
        input_error(stream, "cannot read the input: %s", strerror(stream.read_error));
    if (any)
        not_of_the_family(stream);
    // Nothing through a pipe is most often the failure of the program that
    // feeds it, which has said why.
    if (stream.descriptor >= 0 && is_pipe_descriptor(stream.descriptor))
        input_error(stream, "the input is empty: nothing came through the pipe, so the program "
                            "that feeds it may have failed");
    input_error(stream, "the input is empty");
}

// Reads the magic number, after the white space and comments before it: a
// stream may hold them between its images, and a run that goes on reading
// a file where another run left it starts after that run's image. Bytes are
// read only while they can still decide between the family and the formats
// it names, so that a short input of another format is reported at once,
// even from a pipe that stays open.
Magic read_magic(InputStream& stream)
{
    if (peek_byte(stream) == EOF)
        input_ends_before_magic(stream, false);
    if (skip_space_and_comments(stream) == EOF)
        input_ends_before_magic(stream, true);
    for (;;) {
        const unsigned char* start = stream.block + stream.at;
        size_t have = stream.end - stream.at;
        if (is_family_magic(start, have)) {
            stream.at += 2;
            return Magic(start[1] - '0');
        }
        if (names_other_format(start, have))
            not_of_the_family(stream);
        bool undecided = (have == 1 && start[0] == 'P') || may_start_other_format(start, have);
        if (!undecided || refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
            not_of_the_family(stream);
    }
}

// The layout of the raster that follows a header of every magic but P7.
Layout layout_of(Magic magic)
{
    switch (magic) {
    case Magic::P1: return Layout::PLAIN_BITS;
    case Magic::P2: return Layout::PLAIN_GRAY;
    case Magic::P3: return Layout::PLAIN_RGB;
    case Magic::P4: return Layout::RAW_BITS;
    case Magic::P5: return Layout::RAW_GRAY;
    default: return Layout::RAW_RGB;
    }
}

// Ends a raw header: one white-space character, or a comment and the line
// break that ends it.
void end_raw_header(InputStream& stream)
{
    int c = peek_byte(stream);
    if (c == '#')
        skip_comment(stream);
    else if (c != EOF && !is_space(next_byte(stream)))
        bad_header(stream, "no white space between the header and the image data");
}

// Ends a plain header: white space, a comment or the end of the input
// follows its last token, before the raster.
void end_plain_header(InputStream& stream)
{
    int c = peek_byte(stream);
    if (c != EOF && c != '#' && !is_space(c))
        bad_header(stream, "no white space between the header and the image data");
}

// Reading its own output would never end, or read an empty file. A shell
// empties the file of a ">" before the program starts, so that a user who
// meant to write it in place has lost it already: the report says so.
[[noreturn]] void input_is_output(InputStream& stream)
{
    unsigned long long left;
    look_at_file_again(stream);
    bool emptied = file_bytes_left(stream, &left) && left == 0 && stream.end == 0;
    std::string file = stream.named ? pm_shellword(stream.name.c_str()) : "";
    if (file.empty())
        file = "FILE";
    std::string name = pm_shownname(stream.name.c_str());
    if (emptied)
        pm_error("the input %s is also the output, which the shell emptied before the run: to "
                 "write a file in place, give -o %s instead of > %s",
                 name.c_str(), file.c_str(), file.c_str());
    pm_error("the input %s is also the output: to write a file in place, give -o %s", name.c_str(),
             file.c_str());
}

// Before the first image of a stream: the output is made ready, so that a
// file that -output cannot write is told before anything is read. A raw
// image for a terminal is refused before a header is typed at the
// terminal in vain (the writer refuses it in other cases, once the caller
// says what it writes): the image is raw unless -plain asks for text.
void begin_reading(InputStream& stream)
{
    begin_output();
    if (is_also_standard_output(stream))
        input_is_output(stream);
    if (is_terminal(stream)) {
        refuse_raw_image_on_terminal(stdout, 0);
        pm_message("reading the image from the terminal; give a file name, or a pipe, to read "
                   "from elsewhere");
    }
}

}  // namespace

void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP)
{
    InputStream& stream = input_stream(file);
    if (stream.image == 0)
        begin_reading(stream);
    ++stream.image;

    Magic magic = read_magic(stream);
    long long cols, rows, maxval = 1;
    Layout layout;
    if (magic == Magic::P7) {
        if (!is_space(next_byte(stream)))
            bad_header(stream, "no white space after the magic number P7");
        layout = read_pam_header(stream, &cols, &rows, &maxval);
    } else {
        layout = layout_of(magic);
        cols = read_header_number(stream, WIDTH_RANGE);
        rows = read_header_number(stream, HEIGHT_RANGE);
        if (magic != Magic::P1 && magic != Magic::P4)
            maxval = read_header_number(stream, MAXVAL_RANGE);
        if (is_plain(layout))
            end_plain_header(stream);
        else
            end_raw_header(stream);
    }
    // Rows without columns hold no data, so nothing in the input bounds how
    // many of them a few header bytes can demand.
    if (cols == 0 && rows > 0)
        bad_header(stream, "the width is 0 but the height is " + std::to_string(rows));

    begin_raster(stream, int(cols), int(rows), pixval(maxval), layout);
    *colsP = int(cols);
    *rowsP = int(rows);
    *maxvalP = pixval(maxval);
    *formatP = format_code(layout);
}
