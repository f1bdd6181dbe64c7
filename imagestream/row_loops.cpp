// The loops over a row's samples that the compiler vectorises. On x86-64
// each is built a second time with the vector instructions of newer
// processors (x86-64-v3: AVX2, BMI, POPCNT), and the loader chooses once,
// when the program starts, which build runs; the text kernels, which are
// written with those instructions, have files of their own.
#include "row_loops.h"

// GCC's clones alone: clang 14 names a clone's dispatcher apart from the
// function, so that a call from another file finds no function.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) &&         \
    !defined(__SANITIZE_ADDRESS__)
#define ALSO_BUILT_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ALSO_BUILT_FOR_AVX2
#endif

ALSO_BUILT_FOR_AVX2 void decode_rgb8(const unsigned char* __restrict b, pixel* __restrict row,
                                     size_t n)
{
    pixval* samples = &row->r;
    for (size_t i = 0; i < 3 * n; ++i)
        samples[i] = b[i];
}

ALSO_BUILT_FOR_AVX2 void decode_rgb16(const unsigned char* __restrict b, pixel* __restrict row,
                                      size_t n)
{
    pixval* samples = &row->r;
    for (size_t i = 0; i < 3 * n; ++i)
        samples[i] = pixval(b[2 * i] << 8 | b[2 * i + 1]);
}

ALSO_BUILT_FOR_AVX2 void decode_gray8(const unsigned char* __restrict b, pixel* __restrict row,
                                      size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        pixval v = b[i];
        row[i] = pixel{v, v, v};
    }
}

ALSO_BUILT_FOR_AVX2 void decode_gray16(const unsigned char* __restrict b, pixel* __restrict row,
                                       size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        pixval v = pixval(b[2 * i] << 8 | b[2 * i + 1]);
        row[i] = pixel{v, v, v};
    }
}

ALSO_BUILT_FOR_AVX2 void encode_rgb8(const pixel* __restrict row, unsigned char* __restrict b,
                                     size_t n)
{
    const pixval* samples = &row->r;
    for (size_t i = 0; i < 3 * n; ++i)
        b[i] = static_cast<unsigned char>(samples[i]);
}

ALSO_BUILT_FOR_AVX2 void encode_rgb16(const pixel* __restrict row, unsigned char* __restrict b,
                                      size_t n)
{
    const pixval* samples = &row->r;
    for (size_t i = 0; i < 3 * n; ++i) {
        b[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
        b[2 * i + 1] = static_cast<unsigned char>(samples[i]);
    }
}

// No branch in the loop, and an unsigned sum of the answers, so that it
// vectorises.
ALSO_BUILT_FOR_AVX2 bool any_sample_above(const pixval* samples, size_t count, pixval maxval)
{
    unsigned above = 0;
    for (size_t i = 0; i < count; ++i)
        above |= samples[i] > maxval;
    return above != 0;
}
