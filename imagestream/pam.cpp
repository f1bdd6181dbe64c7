// Reader of the PAM header ("P7"): after the magic, lines of a keyword and
// its value, up to a line "ENDHDR".
//
//   WIDTH, HEIGHT  decimal, each given once
//   DEPTH          samples a pixel, given once
//   MAXVAL         decimal, 1 to 65535, given once
//   TUPLTYPE       the meaning of the samples: BLACKANDWHITE, GRAYSCALE or
//                  RGB, each also with _ALPHA, which adds a sample; the
//                  values of several TUPLTYPE lines join with a space
//
// A line that starts with '#' is a comment. Blanks may stand around a
// keyword and its value; every line, ENDHDR's included, ends in a line
// break.
#include "pam.h"

#include "header_tokens.h"

#include "text.h"

#include <string>

namespace {

// A PAM keyword longer than any that the format has is no keyword.
constexpr size_t LONGEST_PAM_KEYWORD = 16;
// Tuple types are short names; a real file's, joined from all its TUPLTYPE
// lines, is far shorter than this.
constexpr size_t LONGEST_TUPLE_TYPE = 256;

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
    HeaderNumber number = take_header_number(stream, range.limit);
    int c = skip_blanks(stream);
    if (c == EOF)
        header_ends(stream, "ENDHDR");
    if (!number.any || c != '\n')
        bad_header(stream, std::string("the ") + range.name + " is not a number");
    take_line_end(stream);
    return checked_value(stream, range, number.value);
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

// The tuple type of that name, or null.
const TupleType* tuple_type_named(const std::string& name)
{
    for (const TupleType& type : tuple_types)
        if (name == type.name)
            return &type;
    return nullptr;
}

// A header without a tuple type is read by its depth alone, as other
// programs read it: 2 and 4 samples are gray and colour with alpha.
const TupleType* tuple_type_of_depth(long long depth)
{
    const char* name = depth == 2 ? "GRAYSCALE_ALPHA" : depth == 4 ? "RGB_ALPHA" : nullptr;
    return name ? tuple_type_named(name) : nullptr;
}

// The layout of a PAM raster, from its tuple type and depth.
Layout pam_layout(InputStream& stream, const std::string& tuple_type, long long depth)
{
    const TupleType* type =
        tuple_type.empty() ? tuple_type_of_depth(depth) : tuple_type_named(tuple_type);
    if (type) {
        if (depth != type->depth)
            bad_header(stream, "the tuple type " + tuple_type + " has depth " +
                                   std::to_string(type->depth) + ", not " + std::to_string(depth));
        if (type->alpha && !stream.alpha_reported) {
            stream.alpha_reported = true;
            input_message(stream, "the input's alpha samples are dropped: a PPM image has none");
        }
        return type->layout;
    }
    // Samples of another meaning are read as gray or colour where their
    // number allows nothing else. The header of any other is valid; its
    // samples are only not ones that a pixmap can hold.
    if (depth == 1 || depth == 3)
        return depth == 1 ? Layout::RAW_GRAY : Layout::RAW_RGB;
    std::string named = tuple_type.empty() ? "no tuple type" : "tuple type " + tuple_type;
    input_error(stream,
                "%s is a PAM of %s and depth %lld, which is not read here: only depth 1 or 3, "
                "the tuple types BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms, and depth "
                "2 or 4 without a tuple type are; convert it to RGB first",
                input_subject(stream).c_str(), named.c_str(), depth);
}

}  // namespace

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
