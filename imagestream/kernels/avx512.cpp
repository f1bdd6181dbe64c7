// The AVX-512 text kernel, on the F and BW instructions alone. A window is
// classified in one register; the value that ends at every byte is
// computed in vectors, in bytes for a maxval below 256 and in 16-bit lanes
// otherwise, and the samples' values are packed sixteen at a time by
// compressing 32-bit lanes under the mask of their ends. A quick take
// stores all sixteen lanes of each, up to sixteen past the samples taken;
// the planned one stores exactly the samples taken, with masks. Its plain
// writer is the AVX2 kernel's, built with its instructions.
//
// Built from avx512_vbmi2.cpp, the same reader comes with a writer of its
// own, which needs VBMI2, as a kernel of its own: processors with AVX-512
// F and BW alone keep this one. Built from emulated_avx512.cpp, the reader
// and that writer run on any processor through portable forms of the
// instructions, so that the tests hold them to the other kernels wherever
// they run.
#include "kernels.h"

#include "compiled_for.h"
#include "window.h"

#ifdef IMAGESTREAM_BUILDING_EMULATED_AVX512
#include "avx512_emulated.h"
#define AVX512_KERNEL_ENTRY emulated_avx512_text_kernel
#define AVX512_KERNEL_NAME "emulated_avx512"
#define AVX512_WITH_VBMI2
#else
// GCC 12's AVX-512 headers start some results from an undefined register,
// which its own warnings take for an uninitialised variable (fixed in 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#ifdef IMAGESTREAM_BUILDING_AVX512_VBMI2
#define AVX512_KERNEL_ENTRY avx512vbmi2_text_kernel
#define AVX512_KERNEL_NAME "avx512vbmi2"
#define AVX512_WITH_VBMI2
#else
#define AVX512_KERNEL_ENTRY avx512_text_kernel
#define AVX512_KERNEL_NAME "avx512"
#endif
#endif

#ifdef AVX512_WITH_VBMI2
#include "avx512_writer.h"
#define AVX512_WRITER format_samples_thirty_two_at_a_time
#else
#include "avx2_writer.h"
#define AVX512_WRITER format_samples_sixteen_at_a_time
#endif

#include <cstdint>

namespace {

__m512i load_64(const unsigned char* p)
{
    return _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}

// Ten times each byte, for bytes up to 9: no shifted bit crosses a byte.
__m512i times_ten(__m512i a)
{
    return _mm512_add_epi8(_mm512_slli_epi16(a, 1), _mm512_slli_epi16(a, 3));
}

__mmask64 space_mask(__m512i v)
{
    __m512i from_tab = _mm512_sub_epi8(v, _mm512_set1_epi8('\t'));
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
           _mm512_cmplt_epu8_mask(from_tab, _mm512_set1_epi8(5));
}

__m512i broadcast_16(const unsigned char (&table)[16])
{
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The values of the runs of digits that end at each byte of a window, in
// 16-bit lanes: those of bytes 0-31 in low, of bytes 32-63 in high. A value
// of five digits above 65535 becomes 65535; what it was made of stays
// beside it, for held_words to tell it from 65535.
struct WindowWords {
    __m512i low, high;
    __m512i ten_thousands, rest_low, rest_high;
};

// Inlined: from a call, the two registers would come back through memory.
template <int digits>
__attribute__((always_inline)) inline WindowWords window_words(const unsigned char* base)
{
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i ten = _mm512_set1_epi8(10);
    // The digit back bytes before each byte, where the run of digits
    // reaches back to it unbroken.
    __mmask64 run = ~__mmask64(0);
    auto digit_back = [&](int back) {
        __m512i d = _mm512_sub_epi8(load_64(base - back), zero);
        run &= _mm512_cmplt_epu8_mask(d, ten);
        return _mm512_maskz_mov_epi8(run, d);
    };
    __m512i ones = _mm512_add_epi8(_mm512_sub_epi8(load_64(base), zero), times_ten(digit_back(1)));
    __m512i hundreds = digit_back(2);
    if (digits > 3)
        hundreds = _mm512_add_epi8(hundreds, times_ten(digit_back(3)));

    // The unpacks pair the low or the high eight bytes of each 128-bit lane:
    // with the eight-byte groups L and L + 4 moved into lane L, the words
    // come in the bytes' order.
    const __m512i groups_in_order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    ones = _mm512_permutexvar_epi64(groups_in_order, ones);
    hundreds = _mm512_permutexvar_epi64(groups_in_order, hundreds);
    // Each word: ones + 100 * hundreds.
    const __m512i weights = _mm512_set1_epi16(100 << 8 | 1);
    const __m512i none = _mm512_setzero_si512();
    WindowWords words{_mm512_maddubs_epi16(_mm512_unpacklo_epi8(ones, hundreds), weights),
                      _mm512_maddubs_epi16(_mm512_unpackhi_epi8(ones, hundreds), weights), none,
                      none, none};
    if (digits > 4) {
        // Added with saturation: a sum of 65535 may stand for a larger one.
        words.ten_thousands = digit_back(4);
        __m512i ten_thousands = _mm512_permutexvar_epi64(groups_in_order, words.ten_thousands);
        __m512i low = _mm512_shuffle_epi8(broadcast_16(ten_thousands_table.low), ten_thousands);
        __m512i high = _mm512_shuffle_epi8(broadcast_16(ten_thousands_table.high), ten_thousands);
        words.rest_low = words.low;
        words.rest_high = words.high;
        words.low = _mm512_adds_epu16(words.low, _mm512_unpacklo_epi8(low, high));
        words.high = _mm512_adds_epu16(words.high, _mm512_unpackhi_epi8(low, high));
    }
    return words;
}

// The values of bytes 16k to 16k + 15, in 32-bit lanes.
__m512i sixteen_values(const WindowWords& words, int k)
{
    const __m512i& half = k < 2 ? words.low : words.high;
    return _mm512_cvtepu16_epi32(k % 2 == 0 ? _mm512_castsi512_si256(half)
                                            : _mm512_extracti64x4_epi64(half, 1));
}

// The bytes of a window whose value is at least first.
uint64_t words_from(const WindowWords& words, unsigned first)
{
    const __m512i bound = _mm512_set1_epi16(short(first));
    return uint64_t(_mm512_cmpge_epu16_mask(words.low, bound)) |
           uint64_t(_mm512_cmpge_epu16_mask(words.high, bound)) << 32;
}

// Of the bytes at_top, whose value is 65535, those whose value was held
// there from a larger one: a value of 65535 or more has ten thousands of 6
// or more, and is 65535 itself only with 6 of them and 5535 after.
uint64_t held_words(const WindowWords& words, uint64_t at_top)
{
    const __m512i rest = _mm512_set1_epi16(5535);
    uint64_t rest_5535 = uint64_t(_mm512_cmpeq_epi16_mask(words.rest_low, rest)) |
                         uint64_t(_mm512_cmpeq_epi16_mask(words.rest_high, rest)) << 32;
    uint64_t six = _mm512_cmpeq_epi8_mask(words.ten_thousands, _mm512_set1_epi8(6));
    return at_top & ~(rest_5535 & six);
}

// The bytes of a window whose value is above maxval: under the largest
// maxval, only those held at 65535, which the rare 65535 calls to be told.
template <int digits> uint64_t words_above(const WindowWords& words, pixval maxval, uint64_t ends)
{
    if (digits < 5 || maxval < 65535)
        return words_from(words, maxval + 1) & ends;
    uint64_t at_top = words_from(words, 65535) & ends;
    return at_top != 0 ? held_words(words, at_top) : 0;
}

// The values of the runs of up to three digits that end at each byte of a
// window, in bytes, and the bytes whose value is above maxval (below 256):
// a sum above 255 is held, and counts as above.
__m512i window_bytes(const unsigned char* base, pixval maxval, __mmask64* above)
{
    const __m512i zero = _mm512_set1_epi8('0');
    __m512i ones = _mm512_sub_epi8(load_64(base), zero);
    __m512i tens_digit = _mm512_sub_epi8(load_64(base - 1), zero);
    __m512i hundreds_digit = _mm512_sub_epi8(load_64(base - 2), zero);
    // The hundreds count only where the run reaches back to them unbroken.
    __mmask64 tens_is_digit = _mm512_cmplt_epu8_mask(tens_digit, _mm512_set1_epi8(10));
    __m512i hundreds =
        _mm512_maskz_shuffle_epi8(tens_is_digit, broadcast_16(byte_times.hundred), hundreds_digit);
    __m512i below_hundred = _mm512_add_epi8(
        ones, _mm512_maskz_shuffle_epi8(tens_is_digit, broadcast_16(byte_times.ten), tens_digit));
    __m512i values = _mm512_adds_epu8(below_hundred, hundreds);
    *above = ~_mm512_cmpeq_epi8_mask(_mm512_add_epi8(below_hundred, hundreds), values) |
             _mm512_cmpeq_epi8_mask(hundreds, _mm512_set1_epi8(-1)) |
             _mm512_cmpgt_epu8_mask(values, _mm512_set1_epi8(char(maxval)));
    return values;
}

// Packs the 16 values whose bits are set in lane_ends to the front and stores
// exactly those; returns out moved past them.
pixval* take_sixteen(__m512i values, __mmask16 lane_ends, pixval* out, __m512i& largest)
{
    __m512i packed = _mm512_maskz_compress_epi32(lane_ends, values);
    largest = _mm512_max_epu32(largest, packed);
    int n = __builtin_popcount(unsigned(lane_ends));
    _mm512_mask_storeu_epi32(out, __mmask16((1u << n) - 1), packed);
    return out + n;
}

struct Avx512Steps {
    static void classify_64(const unsigned char* p, uint64_t* digit_bits, uint64_t* space_bits)
    {
        __m512i v = load_64(p);
        *digit_bits =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
        *space_bits = space_mask(v);
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* space_bits)
    {
        __m512i v = load_64(p);
        *zeros = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('0'));
        *ones = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('1'));
        *space_bits = space_mask(v);
    }

    // Each pixel's three samples are its bit of whites, moved into 32-bit
    // lanes by shifts of one word of whites, sixteen pixels to three stores.
    static void store_32_pixels(pixel* row, uint32_t whites)
    {
        const __m512i pixel_of_lane[3] = {
            _mm512_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
            _mm512_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
            _mm512_setr_epi32(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
        pixval* to = &row->r;
        for (int k = 0; k < 2; ++k) {
            __m512i sixteen = _mm512_set1_epi32(int(whites >> (16 * k)));
            for (int s = 0; s < 3; ++s, to += 16)
                _mm512_storeu_si512(reinterpret_cast<void*>(to),
                                    _mm512_and_si512(_mm512_srlv_epi32(sixteen, pixel_of_lane[s]),
                                                     _mm512_set1_epi32(1)));
        }
    }

    // A quick take stores sixteen lanes at a time, or, with VBMI2, the
    // bytes of a window's values in 32 lanes, as many as a window holds
    // samples; the planned take stores exactly the samples taken, with
    // masks.
    static constexpr bool QUICK_TAKE = true;
#ifdef AVX512_WITH_VBMI2
    static constexpr size_t QUICK_STORE_SLACK = 32;
#else
    static constexpr size_t QUICK_STORE_SLACK = 16;
#endif
    static constexpr size_t PLANNED_STORE_SLACK = 0;

    template <int digits>
    static bool take_quickly(const unsigned char* base, uint64_t ends, pixval maxval, pixval* out);

    template <int digits>
    static pixval take_window(const unsigned char* base, uint64_t ends, pixval* out);
};

// The planned take.
template <int digits>
pixval Avx512Steps::take_window(const unsigned char* base, uint64_t ends, pixval* out)
{
    WindowWords words = window_words<digits>(base);
    pixval* first = out;
    __m512i largest = _mm512_setzero_si512();
    for (int k = 0; k < 4; ++k)
        out = take_sixteen(sixteen_values(words, k), __mmask16(ends >> (16 * k)), out, largest);
    pixval most = pixval(_mm512_reduce_max_epu32(largest));
    // A value held at 65535 from a larger one: taken one by one, the window
    // gives every value exactly.
    if (digits > 4 && most == 65535 && held_words(words, words_from(words, 65535) & ends) != 0)
        return take_window_one_by_one(base, ends, digits, first);
    return most;
}

#ifndef AVX512_WITH_VBMI2
// Packs the 16 values whose bits are set in lane_ends to the front and stores
// all sixteen lanes; returns out moved past those taken.
pixval* store_sixteen(__m512i values, __mmask16 lane_ends, pixval* out)
{
    _mm512_storeu_si512(reinterpret_cast<void*>(out),
                        _mm512_maskz_compress_epi32(lane_ends, values));
    return out + __builtin_popcount(unsigned(lane_ends));
}
#endif

// A window of short samples and white space alone, all within maxval: each
// sixteen bytes' values are compressed and stored whole, or, with VBMI2,
// the window's bytes or each half's words. Inlined into the
// loop over the windows, which a call per window slowed by 3-5%.
template <int digits>
__attribute__((always_inline)) inline bool
Avx512Steps::take_quickly(const unsigned char* base, uint64_t ends, pixval maxval, pixval* out)
{
    if (digits == 3 && maxval <= 255) {
        __mmask64 above;
        __m512i bytes = window_bytes(base, maxval, &above);
        if (above & ends)
            return false;
#ifdef AVX512_WITH_VBMI2
        // The values at the ends, packed to the front as bytes, at most
        // one a two bytes of the window, widened to 32 lanes.
        static_assert(QUICK_STORE_SLACK >= 64 / 2, "the 32 lanes stored stay within the slack");
        __m512i packed = _mm512_maskz_compress_epi8(ends, bytes);
        _mm512_storeu_si512(reinterpret_cast<void*>(out),
                            _mm512_cvtepu8_epi32(_mm512_castsi512_si128(packed)));
        _mm512_storeu_si512(reinterpret_cast<void*>(out + 16),
                            _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(packed, 1)));
#else
        out = store_sixteen(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes)), __mmask16(ends),
                            out);
        out = store_sixteen(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1)),
                            __mmask16(ends >> 16), out);
        out = store_sixteen(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2)),
                            __mmask16(ends >> 32), out);
        store_sixteen(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 3)),
                      __mmask16(ends >> 48), out);
#endif
        return true;
    }
    WindowWords words = window_words<digits>(base);
    if (words_above<digits>(words, maxval, ends) != 0)
        return false;
#ifdef AVX512_WITH_VBMI2
    // Each half's values at its ends, at most sixteen, packed to the front
    // as words (vpcompressw) and widened to sixteen lanes.
    static_assert(QUICK_STORE_SLACK >= 16, "a half's sixteen lanes stay within the slack");
    __mmask32 low_ends = __mmask32(ends), high_ends = __mmask32(ends >> 32);
    _mm512_storeu_si512(reinterpret_cast<void*>(out),
                        _mm512_cvtepu16_epi32(_mm512_castsi512_si256(
                            _mm512_maskz_compress_epi16(low_ends, words.low))));
    out += __builtin_popcount(unsigned(low_ends));
    _mm512_storeu_si512(reinterpret_cast<void*>(out),
                        _mm512_cvtepu16_epi32(_mm512_castsi512_si256(
                            _mm512_maskz_compress_epi16(high_ends, words.high))));
#else
    for (int k = 0; k < 4; ++k)
        out = store_sixteen(sixteen_values(words, k), __mmask16(ends >> (16 * k)), out);
#endif
    return true;
}

// Sixteen samples at a time become three registers of pixels. A batch is
// loaded before it is stored, and the stores end before the samples of the
// next batch while 32 samples are left.
void spread_gray(pixel* row, size_t n)
{
    pixval* to = &row->r;
    const pixval* samples = to + 2 * n;
    const __m512i first = _mm512_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m512i second = _mm512_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m512i third =
        _mm512_setr_epi32(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 32 <= n; i += 16) {
        __m512i values = _mm512_loadu_si512(reinterpret_cast<const void*>(samples + i));
        pixval* pixels = to + 3 * i;
        _mm512_storeu_si512(reinterpret_cast<void*>(pixels),
                            _mm512_permutexvar_epi32(first, values));
        _mm512_storeu_si512(reinterpret_cast<void*>(pixels + 16),
                            _mm512_permutexvar_epi32(second, values));
        _mm512_storeu_si512(reinterpret_cast<void*>(pixels + 32),
                            _mm512_permutexvar_epi32(third, values));
    }
    spread_gray_one_by_one(row, i, n);
}

}  // namespace

extern const TextKernel AVX512_KERNEL_ENTRY = text_kernel_of<Avx512Steps>(
    AVX512_KERNEL_NAME, KERNEL_COMPILED_FOR, spread_gray, AVX512_WRITER);
