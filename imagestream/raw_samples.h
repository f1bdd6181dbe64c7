// The size of a raw sample, which the reader and the writer share: one byte
// when the maxval fits one, otherwise two, the most significant first.
// "Wide" samples are the two-byte ones, and nothing else.
#pragma once

#include "imagestream.h"

#include <cstddef>

constexpr pixval ONE_BYTE_MAXVAL = 255;

constexpr bool has_wide_samples(pixval maxval)
{
    return maxval > ONE_BYTE_MAXVAL;
}

constexpr size_t raw_sample_bytes(pixval maxval)
{
    return has_wide_samples(maxval) ? 2 : 1;
}
