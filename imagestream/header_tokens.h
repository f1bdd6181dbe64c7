// What the readers of the two kinds of header share: the reports of a bad
// header, decimal numbers and their ranges, and the family's magic numbers. header.cpp reads the magic
// number and the headers of P1 to P6, pam.cpp PAM's; both build on this.
#pragma once

#include "raster.h"

#include <string>

[[noreturn]] void bad_header(const InputStream& stream, const std::string& reason);

// What reports call the image being read: "the input", or from the second
// image of a stream on "image 3 of the input".
std::string input_subject(const InputStream& stream);

// Reports that the input ends, or could not be read, before the part of the
// header named by before.
[[noreturn]] void header_ends(const InputStream& stream, const std::string& before);

// A run of decimal digits at the stream's cursor, taken. Its value stops
// growing past limit, so that neither the value nor the memory that reading
// it takes depends on how many digits there are.
struct HeaderNumber {
    bool any;
    long long value;
};

HeaderNumber take_header_number(InputStream& stream, long long limit);

// What a header number may be: the name that reports give it, and its range.
struct Range {
    const char* name;
    long long least;
    long long limit;
};

extern const Range WIDTH_RANGE, HEIGHT_RANGE, DEPTH_RANGE, MAXVAL_RANGE;

// value, once it is known to be within range; otherwise a report.
long long checked_value(const InputStream& stream, const Range& range, long long value);

// Whether the have bytes at start begin with a magic number of the family,
// "P1" to "P7".
bool is_family_magic(const unsigned char* start, size_t have);
