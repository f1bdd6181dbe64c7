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
// and a line "ENDHDR" ends the header.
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
// comments between them. Gray pixels arrive with r = g = b, bitmap pixels
// as white 1 and black 0; alpha samples are read and checked, but not kept.
#include "raster.h"
#include "run.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The members of the family, by their magic numbers "P1" to "P7".
enum class Magic { P1 = 1, P2, P3, P4, P5, P6, P7 };

// A PAM keyword longer than any that the format has is no keyword.
constexpr size_t LONGEST_PAM_KEYWORD = 16;
// Tuple types are short names; a real file's, joined from all its TUPLTYPE
// lines, is far shorter than this.
constexpr size_t LONGEST_TUPLE_TYPE = 256;

// How the faults of an image are named: the first image's plainly, and each
// later one's with its place in the stream.
std::string in_image(const InputStream& stream)
{
    return stream.image > 1 ? " in image " + std::to_string(stream.image) : "";
}

[[noreturn]] void bad_header(const InputStream& stream, const std::string& reason)
{
    pm_error("bad header%s: %s", in_image(stream).c_str(), reason.c_str());
}

[[noreturn]] void header_ends(const InputStream& stream, const std::string& before)
{
    if (stream.read_error != 0)
        pm_error("cannot read the header: %s", strerror(stream.read_error));
    bad_header(stream, "the input ends before " + before);
}

// A run of decimal digits at the stream's cursor, taken. Its value stops
// growing past limit, so that neither the value nor the memory that reading
// it takes depends on how many digits there are.
struct Digits {
    bool any;
    long long value;
};

Digits take_digits(InputStream& stream, long long limit)
{
    Digits digits{false, 0};
    for (int c = peek_byte(stream); is_digit(c); c = peek_byte(stream)) {
        ++stream.at;
        digits.any = true;
        if (digits.value <= limit)
            digits.value = digits.value * 10 + (c - '0');
    }
    return digits;
}

// What a header number may be: the name that reports give it, and its range.
struct Range {
    const char* name;
    long long least;
    long long limit;
};
const Range WIDTH_RANGE{"width", 0, IMAGESTREAM_MAX_DIMENSION};
const Range HEIGHT_RANGE{"height", 0, IMAGESTREAM_MAX_DIMENSION};
const Range DEPTH_RANGE{"depth", 0, IMAGESTREAM_MAX_DIMENSION};
const Range MAXVAL_RANGE{"maxval", 1, IMAGESTREAM_MAX_MAXVAL};

long long checked_value(const InputStream& stream, const Range& range, long long value)
{
    std::string name = range.name;
    if (value > range.limit)
        bad_header(stream, "the " + name + " is larger than " + std::to_string(range.limit));
    if (value < range.least)
        bad_header(stream, "the " + name + " is " + std::to_string(value) + "; it must be " +
                               std::to_string(range.least) + " to " + std::to_string(range.limit));
    return value;
}

// Reads one decimal header token; the character after it is not taken.
long long read_header_number(InputStream& stream, const Range& range)
{
    if (skip_space_and_comments(stream) == EOF)
        header_ends(stream, std::string("the ") + range.name);
    Digits digits = take_digits(stream, range.limit);
    if (!digits.any)
        bad_header(stream, std::string("the ") + range.name + " is not a number");
    return checked_value(stream, range, digits.value);
}

// White space within a PAM header line.
bool is_blank(int c)
{
    return c != '\n' && is_space(c);
}

// Moves past the blanks of a PAM header line; returns the next character,
// not taken.
int skip_blanks(InputStream& stream)
{
    int c;
    while (is_blank(c = peek_byte(stream)))
        ++stream.at;
    return c;
}

// Takes the line break that ends a PAM header line; every line ends in one,
// ENDHDR's included.
void take_line_end(InputStream& stream)
{
    if (next_byte(stream) == EOF)
        header_ends(stream, "ENDHDR");
}

// Takes the rest of a line, a comment's, without keeping it.
void skip_line(InputStream& stream)
{
    for (int c = next_byte(stream); c != '\n'; c = next_byte(stream))
        if (c == EOF)
            header_ends(stream, "ENDHDR");
}

// The value of a PAM number line: digits alone between blanks.
long long read_pam_number(InputStream& stream, const Range& range)
{
    skip_blanks(stream);
    Digits digits = take_digits(stream, range.limit);
    int c = skip_blanks(stream);
    if (c == EOF)
        header_ends(stream, "ENDHDR");
    if (!digits.any || c != '\n')
        bad_header(stream, std::string("the ") + range.name + " is not a number");
    take_line_end(stream);
    return checked_value(stream, range, digits.value);
}

// Appends the value of a TUPLTYPE line to type, with a space between the
// values of two lines; blanks around a value are not part of it.
void read_tuple_type(InputStream& stream, std::string& type)
{
    int c = skip_blanks(stream);
    if (!type.empty() && c != '\n')
        type += ' ';
    // Blanks within the value are kept as they stand; the bound holds them
    // too, so that a line of blanks after the value costs no memory.
    std::string blanks;
    for (; c != '\n'; c = peek_byte(stream)) {
        if (c == EOF)
            header_ends(stream, "ENDHDR");
        ++stream.at;
        if (is_blank(c)) {
            if (type.size() + blanks.size() <= LONGEST_TUPLE_TYPE)
                blanks += char(c);
            continue;
        }
        type += blanks;
        blanks.clear();
        type += char(c);
        if (type.size() > LONGEST_TUPLE_TYPE)
            bad_header(stream, "the tuple type is longer than " +
                                   std::to_string(LONGEST_TUPLE_TYPE) + " characters");
    }
    take_line_end(stream);
}

// The tuple types, their depths, and the layout that each has.
struct TupleType {
    const char* name;
    long long depth;
    Layout layout;
    bool alpha;
};
const TupleType tuple_types[] = {
    {"BLACKANDWHITE", 1, Layout::RAW_GRAY, false},
    {"GRAYSCALE", 1, Layout::RAW_GRAY, false},
    {"RGB", 3, Layout::RAW_RGB, false},
    {"BLACKANDWHITE_ALPHA", 2, Layout::RAW_GRAY_ALPHA, true},
    {"GRAYSCALE_ALPHA", 2, Layout::RAW_GRAY_ALPHA, true},
    {"RGB_ALPHA", 4, Layout::RAW_RGB_ALPHA, true},
};

// The numbers of a PAM header: each given once, and none before its line.
struct PamNumber {
    const char* keyword;
    const Range& range;
    long long value = -1;
};

// The layout of a PAM raster, from its tuple type and depth.
Layout pam_layout(InputStream& stream, const std::string& tuple_type, long long depth)
{
    for (const TupleType& type : tuple_types) {
        if (tuple_type != type.name)
            continue;
        if (depth != type.depth)
            bad_header(stream, "the tuple type " + tuple_type + " has depth " +
                                   std::to_string(type.depth) + ", not " + std::to_string(depth));
        if (type.alpha && !stream.alpha_reported) {
            stream.alpha_reported = true;
            pm_message("the input's alpha samples are dropped: a PPM image has none");
        }
        return type.layout;
    }
    // Samples of another meaning are read as gray or colour where their
    // number allows nothing else.
    if (depth == 1 || depth == 3)
        return depth == 1 ? Layout::RAW_GRAY : Layout::RAW_RGB;
    std::string type = tuple_type.empty() ? "no tuple type" : "tuple type " + tuple_type;
    bad_header(stream, "a PAM of " + type + " and depth " + std::to_string(depth) +
                           " is not one that can be read (depth 1 or 3, or one of the tuple types "
                           "BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms; convert it to "
                           "RGB first)");
}

// Reads the lines of a PAM header after its magic, up to and including the
// line ENDHDR, and returns the layout of its raster.
Layout read_pam_header(InputStream& stream, long long* cols, long long* rows, long long* maxval)
{
    PamNumber numbers[] = {{"WIDTH", WIDTH_RANGE},
                           {"HEIGHT", HEIGHT_RANGE},
                           {"DEPTH", DEPTH_RANGE},
                           {"MAXVAL", MAXVAL_RANGE}};
    std::string tuple_type;
    for (;;) {
        int c = peek_byte(stream);
        if (is_space(c)) {
            ++stream.at;
            continue;
        }
        if (c == '#') {
            skip_line(stream);
            continue;
        }
        std::string keyword;
        for (; c != EOF && !is_space(c); c = peek_byte(stream)) {
            ++stream.at;
            if (keyword.size() <= LONGEST_PAM_KEYWORD)
                keyword += char(c);
        }
        if (keyword.empty())
            header_ends(stream, "ENDHDR");
        if (keyword == "ENDHDR") {
            int after = skip_blanks(stream);
            if (after != '\n' && after != EOF)
                bad_header(stream, "ENDHDR is not alone on its line");
            take_line_end(stream);
            break;
        }
        if (keyword == "TUPLTYPE") {
            read_tuple_type(stream, tuple_type);
            continue;
        }
        PamNumber* number = nullptr;
        for (PamNumber& candidate : numbers)
            if (keyword == candidate.keyword)
                number = &candidate;
        if (!number)
            bad_header(stream, "'" + keyword + "' is not a PAM header line");
        if (number->value >= 0)
            bad_header(stream, "the PAM header gives " + keyword + " twice");
        number->value = read_pam_number(stream, number->range);
    }
    for (const PamNumber& number : numbers)
        if (number.value < 0)
            bad_header(stream, std::string("the PAM header has no ") + number.keyword);
    *cols = numbers[0].value;
    *rows = numbers[1].value;
    *maxval = numbers[3].value;
    return pam_layout(stream, tuple_type, numbers[2].value);
}

// Other image formats, by the bytes they start with, so that a user who
// gives one by mistake is told what it is. The bytes whose bits are set in
// any may hold anything (a size, say).
struct Signature {
    const char* name;
    const char* bytes;
    size_t length;
    unsigned any;
};
const Signature signatures[] = {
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

[[noreturn]] void not_of_the_family(const InputStream& stream, const char* format)
{
    std::string subject =
        stream.image > 1 ? "image " + std::to_string(stream.image) + " of the input" : "the input";
    if (format)
        pm_error("%s is %s image, not a PBM, PGM, PPM or PAM image: convert it to PPM first",
                 subject.c_str(), format);
    pm_error("%s is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)", subject.c_str());
}

// Whether the have bytes at start begin with a magic number of the family.
bool is_family_magic(const unsigned char* start, size_t have)
{
    return have >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7';
}

// Reads the magic number. Bytes are read only while they can still decide
// between the family and the formats it names, so that a short input of
// another format is reported at once, even from a pipe that stays open.
Magic read_magic(InputStream& stream)
{
    for (;;) {
        const unsigned char* start = stream.block + stream.at;
        size_t have = stream.end - stream.at;
        if (is_family_magic(start, have)) {
            stream.at += 2;
            return Magic(start[1] - '0');
        }
        bool undecided = have == 0 || (have == 1 && start[0] == 'P');
        for (const Signature& signature : signatures) {
            Agreement agrees = agreement(signature, start, have);
            if (agrees.whole)
                not_of_the_family(stream, signature.name);
            undecided = undecided || agrees.agrees;
        }
        if (!undecided)
            not_of_the_family(stream, nullptr);
        if (refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0) {
            if (have > 0)
                not_of_the_family(stream, nullptr);
            if (stream.read_error != 0)
                pm_error("cannot read the input: %s", strerror(stream.read_error));
            pm_error("the input is empty");
        }
    }
}

// The layout of the raster that follows a header of every magic but P7.
Layout layout_of(Magic magic)
{
    return Layout(int(magic));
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

}  // namespace

void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP)
{
    InputStream& stream = input_stream(file);
    if (stream.image == 0 && is_also_standard_output(stream))
        pm_error("the input %s is also the output", stream.name.c_str());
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
        if (!is_plain(layout))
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
    *formatP = int(layout);
}

bool ppm_nextimage(FILE* file)
{
    InputStream& stream = input_stream(file);
    if (!imagestream_run.all_images) {
        size_t next = past_space_at_hand(stream);
        if (is_family_magic(stream.block + next, stream.end - next))
            pm_message("the input holds more images after the first; -all reads them all");
        return false;
    }
    int c = skip_space_and_comments(stream);
    if (c == EOF && stream.read_error != 0)
        pm_error("cannot read the input after image %d: %s", stream.image,
                 strerror(stream.read_error));
    return c != EOF;
}
