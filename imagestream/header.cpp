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
#include "pam.h"

#include "platform.h"
#include "run.h"
#include "text.h"
#include "write.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Other image formats, compressed streams and a byte-order mark, by the
// bytes they start with, so that a user who gives one by mistake is told
// what it is and what to do. The bytes whose bits are set in any may hold
// anything (a size, say). A compressed stream names the program that
// decompresses it to standard output.
struct Signature {
    const char* name;
    const char* bytes;
    size_t length;
    unsigned any;
    const char* decompressor = nullptr;
};
const Signature UTF8_BYTE_ORDER_MARK = {"a UTF-8 byte-order mark", "\xef\xbb\xbfP", 4, 0};
const Signature signatures[] = {
    {"gzip", "\x1f\x8b", 2, 0, "zcat"},
    {"xz",
     "\xfd"
     "7zXZ\0",
     6, 0, "xzcat"},
    {"zstd", "\x28\xb5\x2f\xfd", 4, 0, "zstdcat"},
    {"bzip2", "BZh", 3, 0, "bzcat"},
    UTF8_BYTE_ORDER_MARK,
    {"a PNG", "\x89PNG\r\n\x1a\n", 8, 0},
    {"a JPEG", "\xff\xd8\xff", 3, 0},
    {"a GIF", "GIF87a", 6, 0},
    {"a GIF", "GIF89a", 6, 0},
    {"a BMP", "BM", 2, 0},
    {"a TIFF", "II*\0", 4, 0},
    {"a TIFF", "MM\0*", 4, 0},
    {"a WebP", "RIFF\0\0\0\0WEBP", 12, 0xf0},  // a size after "RIFF"
    {"a QOI", "qoif", 4, 0},
    {"a JPEG 2000", "\0\0\0\x0cjP  \r\n\x87\n", 12, 0},
    {"a JPEG 2000", "\xff\x4f\xff\x51", 4, 0},
    {"a JPEG XL", "\xff\x0a", 2, 0},
    {"a JPEG XL", "\0\0\0\x0cJXL \r\n\x87\n", 12, 0},
    // The size of a first box, which is far below 2^24 bytes.
    {"an AVIF", "\0\0\0\0ftypavif", 12, 0x08},
    {"a HEIF", "\0\0\0\0ftypheic", 12, 0x08},
    {"a HEIF", "\0\0\0\0ftypmif1", 12, 0x08},
    {"an OpenEXR", "\x76\x2f\x31\x01", 4, 0},
    {"a Photoshop", "8BPS", 4, 0},
    {"a farbfeld", "farbfeld", 8, 0},
    {"an ICO", "\0\0\1\0", 4, 0},
    {"a PFM (floating-point)", "PF\n", 3, 0},
    {"a PFM (floating-point)", "Pf\n", 3, 0},
    {"a PHM (half-float)", "PH\n", 3, 0},
    {"a PHM (half-float)", "Ph\n", 3, 0},
    {"a PDF", "%PDF", 4, 0},
};

// Whether the first have bytes at start agree with the signature, and
// whether they are all of it.
struct Agreement {
    bool agrees;
    bool whole;
};

Agreement agreement(const Signature& signature, const unsigned char* start, size_t have)
{
    size_t compared = std::min(have, signature.length);
    for (size_t i = 0; i < compared; ++i)
        if (!(signature.any >> i & 1) && start[i] != static_cast<unsigned char>(signature.bytes[i]))
            return Agreement{false, false};
    return Agreement{true, have >= signature.length};
}

[[noreturn]] void not_of_the_family(const InputStream& stream, const Signature* signature)
{
    std::string subject = input_subject(stream);
    std::string word = stream.named ? pm_shellword(stream.name.c_str()) : "";
    const char* file = word.empty() ? "FILE" : word.c_str();
    // A command that decompresses or cuts the input serves its first image
    // alone: for a later one it would undo the images before it.
    if (signature && stream.image > 1 &&
        (signature->decompressor || signature->bytes == UTF8_BYTE_ORDER_MARK.bytes))
        input_error(stream,
                    "%s %s %s, which no PBM, PGM, PPM or PAM image %s: the images before it are "
                    "read, but it cannot be",
                    subject.c_str(), signature->decompressor ? "is" : "starts with",
                    signature->decompressor ? (std::string(signature->name) + "-compressed").c_str()
                                            : signature->name,
                    signature->decompressor ? "is" : "has");
    if (signature && signature->decompressor)
        input_error(stream, "%s is %s-compressed: decompress it first, for example %s %s | %s ...",
                    subject.c_str(), signature->name, signature->decompressor, file,
                    imagestream_run.program_name);
    if (signature && signature->bytes == UTF8_BYTE_ORDER_MARK.bytes)
        input_error(stream,
                    "%s starts with %s, which no PBM, PGM, PPM or PAM image has: remove its first "
                    "three bytes, for example tail -c +4 %s | %s ...",
                    subject.c_str(), signature->name, file, imagestream_run.program_name);
    if (signature)
        input_error(stream,
                    "%s is %s image, not a PBM, PGM, PPM or PAM image: convert it to PPM first",
                    subject.c_str(), signature->name);
    input_error(stream, "%s is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)",
                subject.c_str());
}

// Whether the have bytes at start begin with a magic number of the family.
bool is_family_magic(const unsigned char* start, size_t have)
{
    return have >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7';
}

[[noreturn]] void input_ends_before_magic(const InputStream& stream, bool any)
{
    if (stream.read_error != 0)
        input_error(stream, "cannot read the input: %s", strerror(stream.read_error));
    if (any)
        not_of_the_family(stream, nullptr);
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
        bool undecided = have == 1 && start[0] == 'P';
        for (const Signature& signature : signatures) {
            Agreement agrees = agreement(signature, start, have);
            if (agrees.whole)
                not_of_the_family(stream, &signature);
            undecided = undecided || agrees.agrees;
        }
        if (!undecided || refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
            not_of_the_family(stream, nullptr);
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

// How long the end of a run waits for the bytes after its image, to tell
// whether another image follows: a producer that writes on is seen, and one
// that closes its pipe at once, but one that holds it open without writing
// delays the end by this much.
constexpr std::chrono::milliseconds NEXT_IMAGE_WAIT{50};

// How much of what a pipe holds is looked at: white space, a comment or two
// and a magic number.
constexpr size_t LOOKED_AT_BYTES = 4096;

enum class Answer { NO, YES, NOT_YET };

// Whether n bytes go on, after white space and comments, with a magic
// number of the family; not yet known when they end first.
Answer magic_after_space(const unsigned char* bytes, size_t n)
{
    size_t next = past_space(bytes, 0, n);
    size_t have = n - next;
    if (have >= 2 || (have == 1 && bytes[next] != 'P'))
        return is_family_magic(bytes + next, have) ? Answer::YES : Answer::NO;
    return Answer::NOT_YET;
}

// Whether the input goes on with another image after white space and
// comments, as far as the bytes at hand tell, or those that the input gives
// in a moment. What is read of a regular file goes back to it for the next
// reader; what a pipe or socket holds is only looked at, and stays there
// for whoever reads it next.
bool image_follows(InputStream& stream)
{
    unsigned long long left_in_file;
    if (stream.descriptor < 0 || file_bytes_left(stream, &left_in_file)) {
        for (;;) {
            Answer answer = magic_after_space(stream.block + stream.at, stream.end - stream.at);
            if (answer != Answer::NOT_YET)
                return answer == Answer::YES;
            if (stream.end - stream.at >= READ_BLOCK_BYTES ||
                refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
                return false;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + NEXT_IMAGE_WAIT;
    std::vector<unsigned char> seen(stream.block + stream.at, stream.block + stream.end);
    size_t at_hand = seen.size();
    seen.resize(at_hand + LOOKED_AT_BYTES);
    size_t looked = 0;
    for (;;) {
        Answer answer = magic_after_space(seen.data(), at_hand + looked);
        if (answer != Answer::NOT_YET)
            return answer == Answer::YES;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The pipe holds white space alone so far: it is looked at again
        // after a moment, for what its writer adds.
        if (looked > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool closed;
        long long got = peek_descriptor(stream.descriptor, seen.data() + at_hand, LOOKED_AT_BYTES,
                                        int(left.count()), &closed);
        if (got <= 0)
            return false;
        looked = size_t(got);
        // A writer that has closed the pipe adds nothing to the white space.
        if (closed && magic_after_space(seen.data(), at_hand + looked) == Answer::NOT_YET)
            return false;
    }
}

// Reading its own output would never end, or read an empty file. A shell
// empties the file of a ">" before the program starts, so that a user who
// meant to jitter it in place has lost it already: the report says so.
[[noreturn]] void input_is_output(InputStream& stream)
{
    unsigned long long left;
    bool emptied = file_bytes_left(stream, &left) && left == 0 && stream.end == 0;
    std::string file = stream.named ? pm_shellword(stream.name.c_str()) : "";
    if (file.empty())
        file = "FILE";
    std::string name = pm_shownname(stream.name.c_str());
    if (emptied)
        pm_error("the input %s is also the output, which the shell emptied before the run: to "
                 "jitter a file in place, give -o %s instead of > %s",
                 name.c_str(), file.c_str(), file.c_str());
    pm_error("the input %s is also the output: to jitter a file in place, give -o %s",
             name.c_str(), file.c_str());
}

}  // namespace

void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP)
{
    InputStream& stream = input_stream(file);
    if (stream.image == 0 && is_also_standard_output(stream))
        input_is_output(stream);
    // The image goes to standard output, raw unless -plain asks for text.
    if (stream.image == 0)
        refuse_raw_image_on_terminal(stdout, 0);
    if (stream.image == 0 && is_terminal(stream))
        pm_message("reading the image from the terminal; give a file name, or a pipe, to read "
                   "from elsewhere");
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

bool ppm_nextimage(FILE* file)
{
    InputStream& stream = input_stream(file);
    if (!imagestream_run.all_images) {
        if (image_follows(stream))
            input_message(stream,
                          "the input holds more images after the first; -all reads them all");
        return false;
    }
    int c = skip_space_and_comments(stream);
    if (c == EOF && stream.read_error != 0)
        input_error(stream, "cannot read the input after image %d: %s", stream.image,
                    strerror(stream.read_error));
    return c != EOF;
}
