// The SSE2 text kernel, which every x86-64 processor has: a window is
// classified 16 bytes at a time, and its samples are taken one by one.
#include "kernels.h"

#include "compiled_for.h"
#include "sse2_writer.h"
#include "window.h"

#include <emmintrin.h>

#include <cstdint>

namespace {

// The bytes of v from first to first + count - 1, as set bytes: shifted so
// that the range starts at the smallest signed byte, one signed compare
// finds it.
__m128i bytes_in_range(__m128i v, char first, int count)
{
    __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(char(first + 128)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + count)));
}

// The bytes of v that are white space, as set bytes.
__m128i space_bytes(__m128i v)
{
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytes_in_range(v, '\t', 5));
}

uint64_t mask_bits(__m128i set, int k)
{
    return uint64_t(unsigned(_mm_movemask_epi8(set))) << (16 * k);
}

__m128i load_16(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

struct Sse2Steps : TakeOneByOne, PixelsFromTable {
    static void classify_64(const unsigned char* p, uint64_t* digit_bits, uint64_t* space_bits)
    {
        uint64_t d = 0, w = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i v = load_16(p + 16 * k);
            d |= mask_bits(bytes_in_range(v, '0', 10), k);
            w |= mask_bits(space_bytes(v), k);
        }
        *digit_bits = d;
        *space_bits = w;
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* space_bits)
    {
        uint64_t z = 0, o = 0, w = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i v = load_16(p + 16 * k);
            z |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), k);
            o |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('1')), k);
            w |= mask_bits(space_bytes(v), k);
        }
        *zeros = z;
        *ones = o;
        *space_bits = w;
    }
};

// Four samples at a time become three registers of pixels. A batch is
// loaded before it is stored, and the stores end before the samples of the
// next batch while eight samples are left.
void spread_gray(pixel* row, size_t n)
{
    pixval* to = &row->r;
    const pixval* samples = to + 2 * n;
    size_t i = 0;
    for (; i + 8 <= n; i += 4) {
        __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i* pixels = reinterpret_cast<__m128i*>(to + 3 * i);
        _mm_storeu_si128(pixels, _mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 0, 0)));
        _mm_storeu_si128(pixels + 1, _mm_shuffle_epi32(values, _MM_SHUFFLE(2, 2, 1, 1)));
        _mm_storeu_si128(pixels + 2, _mm_shuffle_epi32(values, _MM_SHUFFLE(3, 3, 3, 2)));
    }
    spread_gray_one_by_one(row, i, n);
}

}  // namespace

extern const TextKernel sse2_text_kernel = text_kernel_of<Sse2Steps>(
    "sse2", KERNEL_COMPILED_FOR, spread_gray, format_samples_eight_at_a_time);
