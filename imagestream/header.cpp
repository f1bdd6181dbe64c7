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
// with exactly one white-space character after its last token.
//
// A PAM header ("P7") is a line of the magic and then lines of a keyword and
// its value: WIDTH, HEIGHT, DEPTH (samples a pixel), MAXVAL, and TUPLTYPE,
// the meaning of the samples (BLACKANDWHITE, GRAYSCALE or RGB, each also
// with _ALPHA, which adds a sample); lines that start with '#' are comments,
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
// A stream may hold images one after another, with white space between
// them. Gray pixels arrive with r = g = b, bitmap pixels as white 1 and
// black 0; alpha samples are read and checked, but not kept.
#include "formats.h"
#include "run.h"
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

namespace {

// A PAM keyword longer than any that the format has is no keyword.
constexpr size_t LONGEST_PAM_KEYWORD = 16;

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

// The value of a header token, which must be decimal digits alone, of at
// most limit.
long long header_value(const InputStream& stream, const std::string& name,
                       const std::string& digits, long long limit)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
        bad_header(stream, "the " + name + " is not a number");
    long long value = 0;
    for (char c : digits)
        value = std::min(value * 10 + (c - '0'), limit + 1);
    if (value > limit)
        bad_header(stream, "the " + name + " is larger than " + std::to_string(limit));
    return value;
}

// Reads one decimal header token; the character after it is not taken.
long long read_header_number(InputStream& stream, const char* name, long long limit)
{
    int c = skip_space_and_comments(stream);
    if (c == EOF) {
        if (stream.read_error != 0)
            pm_error("cannot read the header: %s", strerror(stream.read_error));
        bad_header(stream, std::string("the input ends before the ") + name);
    }
    std::string digits;
    for (; is_digit(c); c = peek_byte(stream)) {
        digits += char(c);
        ++stream.at;
    }
    return header_value(stream, name, digits, limit);
}

// The rest of a PAM header line, without the white space around it. Every
// line of the header ends in a line break, ENDHDR's included.
std::string rest_of_line(InputStream& stream)
{
    std::string text;
    for (int c = next_byte(stream); c != '\n'; c = next_byte(stream)) {
        if (c == EOF)
            bad_header(stream, "the input ends before ENDHDR");
        text += char(c);
    }
    size_t first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\v\f") - first + 1);
}

struct PamHeader {
    long long width = -1, height = -1, depth = -1, maxval = -1;
    std::string tuple_type;
};

// The tuple types, their depths, and the layout that each has.
struct TupleType {
    const char* name;
    long long depth;
    int format;
    bool alpha;
};
const TupleType tuple_types[] = {
    {"BLACKANDWHITE", 1, RAW_PGM, false},
    {"GRAYSCALE", 1, RAW_PGM, false},
    {"RGB", 3, RAW_PPM, false},
    {"BLACKANDWHITE_ALPHA", 2, PAM_GRAY_ALPHA, true},
    {"GRAYSCALE_ALPHA", 2, PAM_GRAY_ALPHA, true},
    {"RGB_ALPHA", 4, PAM_RGB_ALPHA, true},
};

// Reads the lines of a PAM header after its magic, up to and including the
// line ENDHDR, and returns the format of its raster.
int read_pam_header(InputStream& stream, long long* cols, long long* rows, long long* maxval)
{
    PamHeader header;
    for (;;) {
        int c = peek_byte(stream);
        if (is_space(c)) {
            ++stream.at;
            continue;
        }
        if (c == '#') {
            rest_of_line(stream);
            continue;
        }
        std::string keyword;
        for (; c != EOF && !is_space(c); c = peek_byte(stream)) {
            ++stream.at;
            if (keyword.size() <= LONGEST_PAM_KEYWORD)
                keyword += char(c);
        }
        if (keyword.empty())
            bad_header(stream, "the input ends before ENDHDR");
        std::string value = rest_of_line(stream);
        if (keyword == "ENDHDR") {
            if (!value.empty())
                bad_header(stream, "ENDHDR is not alone on its line");
            break;
        }
        if (keyword == "TUPLTYPE") {
            header.tuple_type += header.tuple_type.empty() || value.empty() ? value : " " + value;
            continue;
        }
        long long* number = keyword == "WIDTH"    ? &header.width
                            : keyword == "HEIGHT" ? &header.height
                            : keyword == "DEPTH"  ? &header.depth
                            : keyword == "MAXVAL" ? &header.maxval
                                                  : nullptr;
        if (!number)
            bad_header(stream, "'" + keyword + "' is not a PAM header line");
        std::string name = keyword;
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
        *number =
            header_value(stream, name, value,
                         keyword == "MAXVAL" ? IMAGESTREAM_MAX_MAXVAL : IMAGESTREAM_MAX_DIMENSION);
    }
    const std::pair<long long, const char*> required[] = {{header.width, "WIDTH"},
                                                          {header.height, "HEIGHT"},
                                                          {header.depth, "DEPTH"},
                                                          {header.maxval, "MAXVAL"}};
    for (const auto& [value, name] : required)
        if (value < 0)
            bad_header(stream, std::string("the PAM header has no ") + name);
    *cols = header.width;
    *rows = header.height;
    *maxval = header.maxval;

    for (const TupleType& type : tuple_types) {
        if (header.tuple_type != type.name)
            continue;
        if (header.depth != type.depth)
            bad_header(stream, "the tuple type " + header.tuple_type + " has depth " +
                                   std::to_string(type.depth) + ", not " +
                                   std::to_string(header.depth));
        if (type.alpha && !stream.alpha_reported) {
            stream.alpha_reported = true;
            pm_message("the input's alpha samples are dropped: a PPM image has none");
        }
        return type.format;
    }
    // Samples of another meaning are read as gray or colour where their
    // number allows nothing else.
    if (header.depth == 1 || header.depth == 3)
        return header.depth == 1 ? RAW_PGM : RAW_PPM;
    std::string type =
        header.tuple_type.empty() ? "no tuple type" : "tuple type " + header.tuple_type;
    bad_header(stream, "a PAM of " + type + " and depth " + std::to_string(header.depth) +
                           " is not one that can be read (depth 1 or 3, or one of the tuple types "
                           "BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms)");
}

// Other image formats, by the bytes they start with, so that a user who
// gives one by mistake is told what it is.
struct Signature {
    const char* name;
    size_t offset;
    const char* bytes;
    size_t length;
};
const Signature signatures[] = {
    {"PNG", 0, "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", 0, "\xff\xd8\xff", 3},
    {"GIF", 0, "GIF87a", 6},
    {"GIF", 0, "GIF89a", 6},
    {"BMP", 0, "BM", 2},
    {"TIFF", 0, "II*\0", 4},
    {"TIFF", 0, "MM\0*", 4},
    {"WebP", 8, "WEBP", 4},  // after "RIFF" and a size
    {"QOI", 0, "qoif", 4},
    {"JPEG 2000", 0, "\0\0\0\x0cjP  \r\n\x87\n", 12},
    {"JPEG 2000", 0, "\xff\x4f\xff\x51", 4},
    {"JPEG XL", 0, "\xff\x0a", 2},
    {"JPEG XL", 0, "\0\0\0\x0cJXL \r\n\x87\n", 12},
    {"AVIF", 4, "ftypavif", 8},
    {"HEIF", 4, "ftypheic", 8},
    {"HEIF", 4, "ftypmif1", 8},
    {"OpenEXR", 0, "\x76\x2f\x31\x01", 4},
    {"Photoshop", 0, "8BPS", 4},
    {"farbfeld", 0, "farbfeld", 8},
    {"ICO", 0, "\0\0\1\0", 4},
    {"PFM (floating-point)", 0, "PF\n", 3},
    {"PFM (floating-point)", 0, "Pf\n", 3},
    {"PDF", 0, "%PDF", 4},
};

// The name of the format whose signature the input starts with, or null.
const char* other_format(InputStream& stream)
{
    bytes_ahead(stream, 16);
    const unsigned char* start = stream.block + stream.at;
    size_t have = stream.end - stream.at;
    for (const Signature& signature : signatures)
        if (have >= signature.offset + signature.length &&
            memcmp(start + signature.offset, signature.bytes, signature.length) == 0)
            return signature.name;
    return nullptr;
}

// Reads the magic number and returns the format it starts, 'P7' for PAM.
int read_magic(InputStream& stream)
{
    if (!bytes_ahead(stream, 2) && stream.end == stream.at) {
        if (stream.read_error != 0)
            pm_error("cannot read the input: %s", strerror(stream.read_error));
        pm_error("the input is empty");
    }
    const unsigned char* start = stream.block + stream.at;
    if (stream.end - stream.at >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7') {
        stream.at += 2;
        return 'P' * 256 + start[1];
    }
    std::string subject =
        stream.image > 1 ? "image " + std::to_string(stream.image) + " of the input" : "the input";
    if (const char* name = other_format(stream))
        pm_error("%s is a %s image, not a PBM, PGM, PPM or PAM image: convert it to PPM first",
                 subject.c_str(), name);
    pm_error("%s is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)", subject.c_str());
}

unsigned long long raw_row_bytes(int format, int cols, pixval maxval)
{
    RawLayout layout = raw_layout(format);
    unsigned long long count = static_cast<unsigned long long>(cols);
    if (layout.bits)
        return (count + 7) / 8;
    return count * unsigned(layout.stored) * (maxval > 255 ? 2 : 1);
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

// The first row of a file too short for it ends early, unless a fault in
// what is there comes first. Reading that row a part at a time, into a
// buffer of its own, reports whichever it is, as reading the row itself
// would, before the program allocates row buffers for the whole width.
[[noreturn]] void fail_in_first_row(InputStream& stream, int cols, pixval maxval, int format)
{
    // A whole number of bitmap bytes, so that every part starts on one.
    constexpr size_t PART_PIXELS = 1024;
    pixel part[PART_PIXELS];
    for (size_t first = 0; first < size_t(cols); first += PART_PIXELS)
        read_pixels(stream, part, first, std::min(PART_PIXELS, size_t(cols) - first), maxval,
                    format);
    raster_ends(stream);
}

}  // namespace

void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP)
{
    InputStream& stream = input_stream(file);
    if (stream.image == 0 && is_also_standard_output(stream))
        pm_error("the input %s is also the output", stream.name.c_str());
    ++stream.image;
    stream.rows = 0;
    stream.row = 0;

    int format = read_magic(stream);
    long long cols, rows, maxval = 1;
    if (format == 'P' * 256 + '7') {
        if (!is_space(next_byte(stream)))
            bad_header(stream, "no white space after the magic number P7");
        format = read_pam_header(stream, &cols, &rows, &maxval);
    } else {
        cols = read_header_number(stream, "width", IMAGESTREAM_MAX_DIMENSION);
        rows = read_header_number(stream, "height", IMAGESTREAM_MAX_DIMENSION);
        if (format != PLAIN_PBM && format != RAW_PBM)
            maxval = read_header_number(stream, "maxval", IMAGESTREAM_MAX_MAXVAL);
        if (!is_plain_format(format)) {
            int c = next_byte(stream);
            if (c != EOF && !is_space(c))
                bad_header(stream, "no white space between the header and the image data");
        }
    }
    if (maxval == 0)
        bad_header(stream,
                   "the maxval is 0; it must be 1 to " + std::to_string(IMAGESTREAM_MAX_MAXVAL));
    // Rows without columns hold no data, so nothing in the input bounds how
    // many of them a few header bytes can demand.
    if (cols == 0 && rows > 0)
        bad_header(stream, "the width is 0 but the height is " + std::to_string(rows));

    stream.rows = int(rows);
    if (!is_plain_format(format)) {
        // At most 2^31 rows of at most 2^34 bytes: the size saturates
        // rather than wraps.
        unsigned long long row_bytes = raw_row_bytes(format, int(cols), pixval(maxval));
        unsigned long long count = static_cast<unsigned long long>(rows);
        stream.raster_left = count == 0 || row_bytes <= ~0ull / count ? row_bytes * count : ~0ull;
    }
    unsigned long long left;
    if (rows > 0 && cols > 0 && file_bytes_left(stream, &left) &&
        left < smallest_row_bytes(format, int(cols), pixval(maxval)))
        fail_in_first_row(stream, int(cols), pixval(maxval), format);
    *colsP = int(cols);
    *rowsP = int(rows);
    *maxvalP = pixval(maxval);
    *formatP = format;
}

bool ppm_nextimage(FILE* file)
{
    if (!imagestream_run.all_images)
        return false;
    InputStream& stream = input_stream(file);
    int c;
    while ((c = peek_byte(stream)) != EOF && is_space(c))
        ++stream.at;
    if (c == EOF && stream.read_error != 0)
        pm_error("cannot read the input after image %d: %s", stream.image,
                 strerror(stream.read_error));
    return c != EOF;
}
