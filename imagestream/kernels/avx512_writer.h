// The plain writer of the AVX-512 kernel with VBMI2: thirty-two samples at a
// time. Their 16-bit forms are put in an order (vpermt2w) from which the
// unpacking of each 128-bit lane gives every sample's slot in the order of
// the samples: its digits with leading zeros and a space after them, four
// bytes for a short sample, eight (five digits, the space and two unused)
// for a long one. Each 64 bytes of slots lose their leading zeros and
// unused bytes in one compression of bytes under a mask (vpcompressb, in
// its form on registers: the form that stores is very slow on some
// processors) and are stored whole; the masks come from comparing the
// values, in their own order, with 10, 100 and on, apart from the digits. The samples after the last thirty-two
// go to the AVX2 writer. The AVX-512 kernel's file includes this where it
// is built with VBMI2, or on portable forms of the instructions.
#pragma once

#include "avx2_writer.h"

#include <cstdint>

namespace {

// A step's stores write 64 bytes wherever its text ends.
static_assert(PLAIN_WRITE_SLACK >= 64, "a store of 64 bytes stays within the slack");

// v / d by its reciprocal, and the rest, as the other writers have them.
template <const Reciprocal& by> inline __m512i quotient_32(__m512i v)
{
    return _mm512_srli_epi16(_mm512_mulhi_epu16(v, _mm512_set1_epi16(short(by.multiplier))),
                             by.shift);
}

inline __m512i rest_32(__m512i v, __m512i quotient, int d)
{
    return _mm512_sub_epi16(v, _mm512_mullo_epi16(quotient, _mm512_set1_epi16(short(d))));
}

// An order of 32 samples' 16-bit forms, as indices into the 64 words of the
// samples' two registers (the low word of sample s is word 2s).
struct WordOrder {
    alignas(64) short index[32];
};

// The order in which sample(lane, word) goes into that word of that 128-bit
// lane.
template <class Sample> constexpr WordOrder order_of(Sample sample)
{
    WordOrder order{};
    for (int lane = 0; lane < 4; ++lane)
        for (int word = 0; word < 8; ++word)
            order.index[8 * lane + word] = short(2 * sample(lane, word));
    return order;
}

// Short samples' slots, four bytes each, come out of the low and the high
// halves of each lane: lane k holds samples 4k to 4k+3, then 16+4k to
// 16+4k+3, so that the low halves give samples 0-15 and the high ones 16-31.
constexpr WordOrder short_order =
    order_of([](int lane, int word) { return word < 4 ? 4 * lane + word : 12 + 4 * lane + word; });

// Long samples' slots, eight bytes each, come out of each quarter of each
// lane: lane k holds samples 2k and 2k+1, 8+2k and 9+2k, 16+2k and 17+2k,
// 24+2k and 25+2k, so that each quarter gives eight samples in order.
constexpr WordOrder long_order =
    order_of([](int lane, int word) { return 8 * (word / 2) + 2 * lane + word % 2; });

// Thirty-two samples, as they are, in low and high.
struct ThirtyTwo {
    __m512i low, high;
};

inline ThirtyTwo thirty_two_samples(const pixval* samples, __m512i& most)
{
    ThirtyTwo v = {_mm512_loadu_si512(reinterpret_cast<const void*>(samples)),
                   _mm512_loadu_si512(reinterpret_cast<const void*>(samples + 16))};
    most = _mm512_max_epu32(most, _mm512_max_epu32(v.low, v.high));
    return v;
}

// Their 16-bit forms in order (those above 65535 are not their own; the
// largest tells them).
inline __m512i in_order(const ThirtyTwo& v, const WordOrder& order)
{
    __m512i index = _mm512_load_si512(reinterpret_cast<const void*>(order.index));
    return _mm512_permutex2var_epi16(v.low, index, v.high);
}

// Raises largest to the largest lane of most.
inline void raise_to_lanes(pixval& largest, __m512i most)
{
    pixval lanes = pixval(_mm512_reduce_max_epu32(most));
    largest = lanes > largest ? lanes : largest;
}

// Compresses the 64 bytes of slots to the bytes of keep and stores them
// whole; returns to moved past them.
inline unsigned char* store_kept(__m512i slots, uint64_t keep, unsigned char* to)
{
    _mm512_storeu_si512(reinterpret_cast<void*>(to), _mm512_maskz_compress_epi8(keep, slots));
    return to + __builtin_popcountll(keep);
}

// The bytes of sixteen samples' slots of four bytes that hold text, four
// bits a sample, in the order of the samples: the ones and the space
// always, the tens from 10 on and the hundreds from 100 on. Each sample's
// bits are found in a 32-bit lane, and two lanes' make a byte.
inline uint64_t short_texts(__m512i v)
{
    __m512i kept = _mm512_set1_epi32(0xc);
    kept = _mm512_mask_or_epi32(kept, _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(10)), kept,
                                _mm512_set1_epi32(2));
    kept = _mm512_mask_or_epi32(kept, _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(100)), kept,
                                _mm512_set1_epi32(1));
    __m128i pairs = _mm_maddubs_epi16(_mm512_cvtepi32_epi8(kept), _mm_set1_epi16(0x1001));
    return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
}

// Short samples. Which bytes of their slots hold text is found from the
// values in their own order, in bits that are at once the masks of sixteen
// slots.
unsigned char* format_short_thirty_two(const pixval* samples, size_t n, unsigned char* to,
                                       pixval& largest)
{
    __m512i most = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        ThirtyTwo samples_here = thirty_two_samples(samples + i, most);
        uint64_t texts_low = short_texts(samples_here.low);
        uint64_t texts_high = short_texts(samples_here.high);
        __m512i v = in_order(samples_here, short_order);
        __m512i hundred = quotient_32<BY_100_BELOW_1000>(v);
        __m512i below = rest_32(v, hundred, 100);
        __m512i ten = quotient_32<BY_10_BELOW_100>(below);
        __m512i one = rest_32(below, ten, 10);
        __m512i first = _mm512_add_epi16(_mm512_or_si512(hundred, _mm512_slli_epi16(ten, 8)),
                                         _mm512_set1_epi16(0x3030));
        __m512i second = _mm512_add_epi16(one, _mm512_set1_epi16(' ' << 8 | '0'));
        to = store_kept(_mm512_unpacklo_epi16(first, second), texts_low, to);
        to = store_kept(_mm512_unpackhi_epi16(first, second), texts_high, to);
    }
    raise_to_lanes(largest, most);
    return format_short_sixteen(samples + i, n - i, to, largest);
}

// The bytes of sixteen samples' slots of eight bytes that hold text, a byte
// of bits a sample, in the order of the samples: the last digit and the
// space always, and each digit before them that the value reaches (bit 3
// from 10 on, bit 0 from 10000 on); the two bytes after the space never.
inline __m128i long_texts(__m512i v)
{
    __m512i kept = _mm512_set1_epi32(0x30);
    int bit = 3;
    for (int reached : {10, 100, 1000, 10000}) {
        __mmask16 reaches = _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(reached));
        kept = _mm512_mask_or_epi32(kept, reaches, kept, _mm512_set1_epi32(1 << bit--));
    }
    return _mm512_cvtepi32_epi8(kept);
}

// Samples of up to five digits. Which bytes of their slots hold text is
// found from the values in their own order, in bytes that are at once the
// masks of eight slots.
unsigned char* format_long_thirty_two(const pixval* samples, size_t n, unsigned char* to,
                                      pixval& largest)
{
    const __m512i zeros_text = _mm512_set1_epi16(0x3030);
    __m512i most = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        ThirtyTwo samples_here = thirty_two_samples(samples + i, most);
        __m128i texts_low = long_texts(samples_here.low);
        __m128i texts_high = long_texts(samples_here.high);
        __m512i v = in_order(samples_here, long_order);
        // v / 10000 is (v / 16) / 625, below 4096.
        __m512i ten_thousands = quotient_32<BY_625_BELOW_4096>(_mm512_srli_epi16(v, 4));
        __m512i below = rest_32(v, ten_thousands, 10000);
        __m512i hundreds = quotient_32<BY_100_BELOW_10000>(below);
        __m512i tens_ones = rest_32(below, hundreds, 100);
        __m512i thousands = quotient_32<BY_10_BELOW_100>(hundreds);
        __m512i tens = quotient_32<BY_10_BELOW_100>(tens_ones);
        __m512i first = _mm512_add_epi16(
            _mm512_or_si512(ten_thousands, _mm512_slli_epi16(thousands, 8)), zeros_text);
        __m512i second = _mm512_add_epi16(
            _mm512_or_si512(rest_32(hundreds, thousands, 10), _mm512_slli_epi16(tens, 8)),
            zeros_text);
        __m512i last =
            _mm512_add_epi16(rest_32(tens_ones, tens, 10), _mm512_set1_epi16(' ' << 8 | '0'));
        __m512i four_low = _mm512_unpacklo_epi16(first, second);
        __m512i four_high = _mm512_unpackhi_epi16(first, second);
        __m512i last_low = _mm512_unpacklo_epi16(last, _mm512_setzero_si512());
        __m512i last_high = _mm512_unpackhi_epi16(last, _mm512_setzero_si512());
        to = store_kept(_mm512_unpacklo_epi32(four_low, last_low),
                        uint64_t(_mm_cvtsi128_si64(texts_low)), to);
        to = store_kept(_mm512_unpackhi_epi32(four_low, last_low),
                        uint64_t(_mm_extract_epi64(texts_low, 1)), to);
        to = store_kept(_mm512_unpacklo_epi32(four_high, last_high),
                        uint64_t(_mm_cvtsi128_si64(texts_high)), to);
        to = store_kept(_mm512_unpackhi_epi32(four_high, last_high),
                        uint64_t(_mm_extract_epi64(texts_high, 1)), to);
    }
    raise_to_lanes(largest, most);
    return format_long_sixteen(samples + i, n - i, to, largest);
}

constexpr FormatSamples* format_samples_thirty_two_at_a_time =
    format_samples_by_length<format_long_thirty_two, format_short_thirty_two>;

}  // namespace
