// The plain writer of the x86-64 kernels, for samples of four and five
// digits: the digits of eight samples at a time are found in 16-bit lanes
// by multiplying with reciprocals, and set out as eight-byte slots of five
// digits and a space, from which each sample's text is stored, its leading
// zeros shifted out. Short samples are the table's of writer.h. Each x86
// kernel's file includes this after writer.h, so that it is built with that
// file's instructions.
#pragma once

#include "writer.h"

#include <emmintrin.h>

#include <cstdint>
#include <initializer_list>

namespace {

// v / d by its reciprocal, and the rest.
template <const Reciprocal& by> inline __m128i quotient(__m128i v)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(short(by.multiplier))), by.shift);
}

inline __m128i rest(__m128i v, __m128i quotient, int d)
{
    return _mm_sub_epi16(v, _mm_mullo_epi16(quotient, _mm_set1_epi16(short(d))));
}

// Raises largest as the other writers do. SSE2 has no unsigned maximum of
// 32-bit lanes: the samples' 16-bit forms give the largest, unless a sample
// has bits above them, which make it above 65535.
unsigned char* format_long_eight(const pixval* samples, size_t n, unsigned char* to,
                                 pixval& largest)
{
    const __m128i bias = _mm_set1_epi16(short(0x8000));
    __m128i most = _mm_set1_epi16(short(0x8000));  // 0, biased
    __m128i any_bits = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Eight samples, below 65536, in 16-bit lanes: moved into the range
        // of signed lanes, so that they pack and compare without saturation.
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4));
        __m128i biased = _mm_packs_epi32(_mm_sub_epi32(low, _mm_set1_epi32(0x8000)),
                                         _mm_sub_epi32(high, _mm_set1_epi32(0x8000)));
        __m128i v = _mm_xor_si128(biased, bias);
        most = _mm_max_epi16(most, biased);
        any_bits = _mm_or_si128(any_bits, _mm_or_si128(low, high));
        // v / 10000 is (v / 16) / 625, below 4096.
        __m128i ten_thousands = quotient<BY_625_BELOW_4096>(_mm_srli_epi16(v, 4));
        __m128i below = rest(v, ten_thousands, 10000);
        __m128i hundreds = quotient<BY_100_BELOW_10000>(below);
        __m128i tens_ones = rest(below, hundreds, 100);
        __m128i thousands = quotient<BY_10_BELOW_100>(hundreds);
        __m128i tens = quotient<BY_10_BELOW_100>(tens_ones);
        const __m128i zeros = _mm_set1_epi16(0x3030);
        __m128i first =
            _mm_add_epi16(_mm_or_si128(ten_thousands, _mm_slli_epi16(thousands, 8)), zeros);
        __m128i second = _mm_add_epi16(
            _mm_or_si128(rest(hundreds, thousands, 10), _mm_slli_epi16(tens, 8)), zeros);
        __m128i last = _mm_add_epi16(rest(tens_ones, tens, 10), _mm_set1_epi16(' ' << 8 | '0'));
        // Each sample's slot: its five digits, the space, and two zeros.
        __m128i four_low = _mm_unpacklo_epi16(first, second);
        __m128i four_high = _mm_unpackhi_epi16(first, second);
        __m128i last_low = _mm_unpacklo_epi16(last, _mm_setzero_si128());
        __m128i last_high = _mm_unpackhi_epi16(last, _mm_setzero_si128());
        __m128i slots[4] = {
            _mm_unpacklo_epi32(four_low, last_low), _mm_unpackhi_epi32(four_low, last_low),
            _mm_unpacklo_epi32(four_high, last_high), _mm_unpackhi_epi32(four_high, last_high)};
        // The leading zeros, 4 less one for each of 10, 100, 1000 and 10000
        // that the sample reaches.
        __m128i zeros_led = _mm_set1_epi16(4);
        for (short step : {9, 99, 999, 9999})
            zeros_led = _mm_add_epi16(
                zeros_led, _mm_cmpgt_epi16(biased, _mm_set1_epi16(short(step ^ 0x8000))));
        // Each slot and its count straight from the registers, without a
        // round trip through memory.
        for (int k = 0; k < 4; ++k) {
            int low_led = _mm_extract_epi16(zeros_led, 0);
            int high_led = _mm_extract_epi16(zeros_led, 1);
            zeros_led = _mm_srli_si128(zeros_led, 4);
            store_low_first(to, uint64_t(_mm_cvtsi128_si64(slots[k])) >> (8 * low_led));
            to += 6 - low_led;
            store_low_first(to,
                            uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(slots[k], slots[k]))) >>
                                (8 * high_led));
            to += 6 - high_led;
        }
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(most, bias));
    alignas(16) uint32_t bits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), any_bits);
    if ((bits[0] | bits[1] | bits[2] | bits[3]) > 0xffff)
        largest = ~pixval(0);
    for (uint16_t lane : lanes)
        largest = lane > largest ? lane : largest;
    return format_long_samples(samples + i, n - i, to, largest);
}

constexpr FormatSamples* format_samples_eight_at_a_time =
    format_samples_by_length<format_long_eight, format_short_samples>;

}  // namespace
