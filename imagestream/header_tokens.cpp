// What the readers of the two kinds of header share: the reports of a bad
// header, decimal numbers and their ranges.
#include "header_tokens.h"

#include "text.h"

#include <cstring>
#include <string>

namespace {

// How the faults of an image are named: the first image's plainly, and each
// later one's with its place in the stream.
std::string in_image(const InputStream& stream)
{
    return stream.image > 1 ? " in image " + std::to_string(stream.image) : "";
}

}  // namespace

std::string input_subject(const InputStream& stream)
{
    return stream.image > 1 ? "image " + std::to_string(stream.image) + " of the input"
                            : "the input";
}

void bad_header(const InputStream& stream, const std::string& reason)
{
    input_error(stream, "bad header%s: %s", in_image(stream).c_str(), reason.c_str());
}

void header_ends(const InputStream& stream, const std::string& before)
{
    if (stream.read_error != 0)
        input_error(stream, "cannot read the header: %s", strerror(stream.read_error));
    bad_header(stream, "the input ends before " + before);
}

HeaderNumber take_header_number(InputStream& stream, long long limit)
{
    HeaderNumber number{false, 0};
    for (int c = peek_byte(stream); is_digit(c); c = peek_byte(stream)) {
        ++stream.at;
        number.any = true;
        if (number.value <= limit)
            number.value = number.value * 10 + (c - '0');
    }
    return number;
}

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

bool is_family_magic(const unsigned char* start, size_t have)
{
    return have >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7';
}

