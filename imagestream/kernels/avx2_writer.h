// The plain writer of the AVX2 kernels: sixteen samples at a time, their
// digits found in 16-bit lanes by multiplying with reciprocals and set out
// in slots, each sample's slot its digits with leading zeros and a space
// after them: four bytes for a short sample, eight (five digits, the space
// and two unused) for a long one. Each 16 bytes of slots are then compacted by one
// shuffle, which leaves out every slot's leading zeros and unused bytes,
// taken from a table indexed by the slots' counts of leading zeros, and
// stored whole. The samples after the last sixteen go to the SSE2 writer.
// Each AVX2 kernel's file includes this, so that it is built with that
// file's instructions.
#pragma once

#include "sse2_writer.h"

#include <immintrin.h>

#include <cstdint>

namespace {

// A chunk's store writes 16 bytes wherever its text ends.
static_assert(PLAIN_WRITE_SLACK >= 16, "a chunk's store of 16 bytes stays within the slack");

// The shuffle that compacts 16 bytes of slots, and the length of the text
// that it leaves.
struct Compaction {
    alignas(16) unsigned char order[16];
    unsigned char length;
};

template <int ENTRIES> struct Compactions {
    Compaction of[ENTRIES];
};

// The compactions of 16 bytes of slots of slot_bytes each, whose text is
// their first text_bytes, for every index: zeros(index, slot) is the
// leading zeros of that slot.
template <int ENTRIES, class LeadingZeros>
constexpr Compactions<ENTRIES> make_compactions(int slot_bytes, int text_bytes, LeadingZeros zeros)
{
    Compactions<ENTRIES> table{};
    for (int index = 0; index < ENTRIES; ++index) {
        Compaction& c = table.of[index];
        int k = 0;
        for (int slot = 0; slot < 16 / slot_bytes; ++slot)
            for (int b = zeros(index, slot); b < text_bytes; ++b)
                c.order[k++] = static_cast<unsigned char>(slot_bytes * slot + b);
        c.length = static_cast<unsigned char>(k);
        for (; k < 16; ++k)
            c.order[k] = 0x80;
    }
    return table;
}

// Four slots of four bytes, indexed by which are below 10 (bits 0-3) and
// which below 100 (bits 4-7): a slot's leading zeros are as many.
constexpr Compactions<256> short_compactions = make_compactions<256>(
    4, 4, [](int index, int slot) { return (index >> slot & 1) + (index >> (4 + slot) & 1); });

// Two slots of eight bytes, whose text is five digits and a space, indexed
// by the leading zeros of the first (bits 0-2) and of the second (bits 3-5),
// 0 to 4 each.
constexpr Compactions<64> long_compactions = make_compactions<64>(8, 6, [](int index, int slot) {
    int zeros = index >> (3 * slot) & 7;
    return zeros < 5 ? zeros : 5;
});

// v / d by its reciprocal, and the rest, as the SSE2 writer has them.
template <const Reciprocal& by> inline __m256i quotient_16(__m256i v)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(short(by.multiplier))),
                             by.shift);
}

inline __m256i rest_16(__m256i v, __m256i quotient, int d)
{
    return _mm256_sub_epi16(v, _mm256_mullo_epi16(quotient, _mm256_set1_epi16(short(d))));
}

// Sixteen samples in 16-bit lanes in their order, those above 65535 as
// 65535; most is raised to them, in 32-bit lanes.
inline __m256i sixteen_samples(const pixval* samples, __m256i& most)
{
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 8));
    most = _mm256_max_epu32(most, _mm256_max_epu32(low, high));
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xd8);
}

// Raises largest to the largest of the eight lanes of most.
inline void raise_to_lanes(pixval& largest, __m256i most)
{
    __m128i four = _mm_max_epu32(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    __m128i two = _mm_max_epu32(four, _mm_shuffle_epi32(four, 0x4e));
    pixval lanes = pixval(_mm_cvtsi128_si32(_mm_max_epu32(two, _mm_shuffle_epi32(two, 0xb1))));
    largest = lanes > largest ? lanes : largest;
}

// Compacts chunk by its table's entry and stores it; returns to moved past
// its text.
inline unsigned char* store_compacted(__m128i chunk, const Compaction& c, unsigned char* to)
{
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(c.order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(chunk, order));
    return to + c.length;
}

// Short samples. The digits of one above 999 are not its own, one byte
// each all the same.
unsigned char* format_short_sixteen(const pixval* samples, size_t n, unsigned char* to,
                                    pixval& largest)
{
    __m256i most = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v = sixteen_samples(samples + i, most);
        __m256i hundreds = quotient_16<BY_100_BELOW_1000>(v);
        __m256i below = rest_16(v, hundreds, 100);
        __m256i tens = quotient_16<BY_10_BELOW_100>(below);
        __m256i ones = rest_16(below, tens, 10);
        // Each slot: the hundreds and tens, then the ones and a space.
        __m256i first = _mm256_add_epi16(_mm256_or_si256(hundreds, _mm256_slli_epi16(tens, 8)),
                                         _mm256_set1_epi16(0x3030));
        __m256i second = _mm256_add_epi16(ones, _mm256_set1_epi16(' ' << 8 | '0'));
        // Samples 0-3 and 8-11, and 4-7 and 12-15.
        __m256i low = _mm256_unpacklo_epi16(first, second);
        __m256i high = _mm256_unpackhi_epi16(first, second);
        // Which are below 10 and 100, a bit a sample: bits 0-7 and 8-15
        // for samples 0-7, bits 16-23 and 24-31 for 8-15.
        __m256i below_10 = _mm256_cmpgt_epi16(_mm256_set1_epi16(10), v);
        __m256i below_100 = _mm256_cmpgt_epi16(_mm256_set1_epi16(100), v);
        unsigned bits = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(below_10, below_100)));
        auto entry = [&](int shift) -> const Compaction& {
            return short_compactions.of[(bits >> shift & 0xf) | (bits >> (shift + 4) & 0xf0)];
        };
        to = store_compacted(_mm256_castsi256_si128(low), entry(0), to);
        to = store_compacted(_mm256_castsi256_si128(high), entry(4), to);
        to = store_compacted(_mm256_extracti128_si256(low, 1), entry(16), to);
        to = store_compacted(_mm256_extracti128_si256(high, 1), entry(20), to);
    }
    raise_to_lanes(largest, most);
    return format_short_samples(samples + i, n - i, to, largest);
}

// Samples of up to five digits: their digits found as the SSE2 writer finds
// them, in registers twice as wide.
unsigned char* format_long_sixteen(const pixval* samples, size_t n, unsigned char* to,
                                   pixval& largest)
{
    __m256i most = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v = sixteen_samples(samples + i, most);
        // v / 10000 is (v / 16) / 625, below 4096.
        __m256i ten_thousands = quotient_16<BY_625_BELOW_4096>(_mm256_srli_epi16(v, 4));
        __m256i below = rest_16(v, ten_thousands, 10000);
        __m256i hundreds = quotient_16<BY_100_BELOW_10000>(below);
        __m256i tens_ones = rest_16(below, hundreds, 100);
        __m256i thousands = quotient_16<BY_10_BELOW_100>(hundreds);
        __m256i tens = quotient_16<BY_10_BELOW_100>(tens_ones);
        const __m256i zeros = _mm256_set1_epi16(0x3030);
        __m256i first = _mm256_add_epi16(
            _mm256_or_si256(ten_thousands, _mm256_slli_epi16(thousands, 8)), zeros);
        __m256i second = _mm256_add_epi16(
            _mm256_or_si256(rest_16(hundreds, thousands, 10), _mm256_slli_epi16(tens, 8)), zeros);
        __m256i last =
            _mm256_add_epi16(rest_16(tens_ones, tens, 10), _mm256_set1_epi16(' ' << 8 | '0'));
        // Slots of samples 0-3 and 8-11 (four_low), and 4-7 and 12-15.
        __m256i four_low = _mm256_unpacklo_epi16(first, second);
        __m256i four_high = _mm256_unpackhi_epi16(first, second);
        __m256i last_low = _mm256_unpacklo_epi16(last, _mm256_setzero_si256());
        __m256i last_high = _mm256_unpackhi_epi16(last, _mm256_setzero_si256());
        // Two slots a 128-bit half: samples 0-1 and 8-9, 2-3 and 10-11,
        // 4-5 and 12-13, 6-7 and 14-15.
        __m256i slots[4] = {_mm256_unpacklo_epi32(four_low, last_low),
                            _mm256_unpackhi_epi32(four_low, last_low),
                            _mm256_unpacklo_epi32(four_high, last_high),
                            _mm256_unpackhi_epi32(four_high, last_high)};
        // The leading zeros of each sample, 4 less one for each of 10, 100,
        // 1000 and 10000 that it reaches.
        __m256i led = _mm256_set1_epi16(4);
        for (short step : {9, 99, 999, 9999}) {
            __m256i step_v = _mm256_set1_epi16(step);
            __m256i within = _mm256_cmpeq_epi16(_mm256_min_epu16(v, step_v), v);
            led = _mm256_sub_epi16(led, _mm256_andnot_si256(within, _mm256_set1_epi16(1)));
        }
        alignas(32) uint16_t leading[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(leading), led);
        for (int k = 0; k < 4; ++k) {
            const Compaction& c = long_compactions.of[leading[2 * k] | leading[2 * k + 1] << 3];
            to = store_compacted(_mm256_castsi256_si128(slots[k]), c, to);
        }
        for (int k = 0; k < 4; ++k) {
            const Compaction& c =
                long_compactions.of[leading[8 + 2 * k] | leading[8 + 2 * k + 1] << 3];
            to = store_compacted(_mm256_extracti128_si256(slots[k], 1), c, to);
        }
    }
    raise_to_lanes(largest, most);
    return format_long_eight(samples + i, n - i, to, largest);
}

constexpr FormatSamples* format_samples_sixteen_at_a_time =
    format_samples_by_length<format_long_sixteen, format_short_sixteen>;

}  // namespace
