// What a user who gives another format by mistake is told: other image
// formats, compressed streams and a byte-order mark, known by the bytes
// that they start with.
#pragma once

#include "streams.h"

#include <cstddef>

// Whether the have bytes at start are the whole start of another format.
bool names_other_format(const unsigned char* start, size_t have);

// Whether they agree with the start of one, as far as they go, so that more
// bytes can tell.
bool may_start_other_format(const unsigned char* start, size_t have);

// Reports that the input, at the stream's cursor, is no image of the
// family: the format that its bytes name, if any, and what to do first.
[[noreturn]] void not_of_the_family(const InputStream& stream);
