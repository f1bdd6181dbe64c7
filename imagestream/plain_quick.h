// The quick plain readers, which the careful one calls first.
#pragma once

#include "imagestream.h"

#include <cstddef>

// The bytes that the quick readers need before end: a window of 64 and the
// one after it.
constexpr ptrdiff_t QUICK_WINDOW_BYTES = 64 + 1;

// Reads up to want samples from p into out, each written copies times (1 for
// a run of samples, 3 for gray pixels), as long as the text before end is
// plain digits and white space, in samples short enough for the maxval, none
// above it. Returns how many it read and leaves p after the last, so that the
// careful reader takes over at whatever stopped it. p must not stand inside
// a run of digits, and the four bytes before it must be readable.
size_t read_samples_quickly(const unsigned char*& p, const unsigned char* end, pixval* out,
                            size_t want, int copies, pixval maxval);

// Reads up to want pixels of a plain bitmap from p into row, as long as the
// text before end is '0', '1' and white space; returns how many it read and
// leaves p after the last.
size_t read_bits_quickly(const unsigned char*& p, const unsigned char* end, pixel* row,
                         size_t want);
