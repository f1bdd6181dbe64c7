// Loops over the samples of a row, the reader's and the writer's, which the
// compiler vectorises.
#pragma once

#include "imagestream.h"

#include <cstddef>

// Marks a loop over a row for a second build with the vector instructions of
// newer x86-64 processors (x86-64-v3: AVX2, BMI, POPCNT), chosen once when
// the program loads on a processor that has them.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define ALSO_BUILT_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ALSO_BUILT_FOR_AVX2
#endif

// Whether any of count samples is above maxval; a row of pixels is 3 * cols
// samples from its first pixel's r. No branch in the loop, and an unsigned
// sum of the answers, so that it vectorises with the baseline instructions
// alone.
inline bool any_sample_above(const pixval* samples, size_t count, pixval maxval)
{
    unsigned above = 0;
    for (size_t i = 0; i < count; ++i)
        above |= samples[i] > maxval;
    return above != 0;
}
