// The AVX2 text kernel. A window is classified 32 bytes at a time; the value
// that ends at every byte is computed in vectors, from the byte and the
// digits before it: in bytes for a maxval below 256, in 16-bit lanes
// otherwise. A window of short samples and white space alone is taken
// quickly: the values at the samples' ends are moved straight into 32-bit
// lanes by shuffles, whose orders come from tables indexed by eight bits of
// the ends, four samples' worth at a time. Any other window is planned, and
// its samples moved into lanes in the same way.
#include "kernels.h"

#include "avx2_writer.h"
#include "compiled_for.h"
#include "window.h"

#include <immintrin.h>

#include <cstdint>

namespace {

__m256i load_32(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__m256i broadcast_16(const unsigned char (&table)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// Set bytes where v is first to first + count - 1.
__m256i bytes_in_range(__m256i v, char first, int count)
{
    __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(first));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(char(count - 1))), offset);
}

// White space in one shuffle: each byte indexes, by its low four bits, the
// one space of those bits (' ' at 0, '\t' to '\r' at 9 to 13), and is white
// space where it equals it. Bytes from 0x80 on index nothing and give 0.
struct SpaceTable {
    unsigned char of[16];
};

constexpr SpaceTable make_space_table()
{
    SpaceTable table{};
    for (int i = 0; i < 16; ++i)
        table.of[i] = static_cast<unsigned char>(i == 0 ? ' ' : i >= '\t' && i <= '\r' ? i : 0xff);
    return table;
}
constexpr SpaceTable space_table = make_space_table();

__m256i space_bytes(__m256i v)
{
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(broadcast_16(space_table.of), v), v);
}

uint64_t mask_of(__m256i low, __m256i high)
{
    return uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
}

uint32_t mask_32(__m256i v)
{
    return uint32_t(_mm256_movemask_epi8(v));
}

// The shuffles that move four values into 32-bit lanes, for each eight
// bits of ends (a sample and its separator take two bytes, so eight bytes
// end four samples at most): the value that ends at byte i of the group is
// taken from byte first + i (a byte value) or bytes first + 2i and 2i + 1
// (a 16-bit value), and the lanes' other bytes are 0.
struct LaneOrders {
    alignas(16) unsigned char of[256][16];
};

constexpr LaneOrders make_lane_orders(int first, int width)
{
    LaneOrders orders{};
    for (int mask = 0; mask < 256; ++mask) {
        for (int b = 0; b < 16; ++b)
            orders.of[mask][b] = 0x80;
        int k = 0;
        for (int i = 0; i < 8 && k < 4; ++i) {
            if (mask >> i & 1) {
                for (int b = 0; b < width; ++b)
                    orders.of[mask][4 * k + b] = static_cast<unsigned char>(first + width * i + b);
                ++k;
            }
        }
    }
    return orders;
}
// The groups of bytes 0-7 and 16-23 of a 32-byte half, and of bytes 8-15
// and 24-31, as they stand in a register of bytes; and any group as it
// stands in a register of 16-bit values.
constexpr LaneOrders byte_lanes_low = make_lane_orders(0, 1);
constexpr LaneOrders byte_lanes_high = make_lane_orders(8, 1);
constexpr LaneOrders word_lanes = make_lane_orders(0, 2);

// The shuffle of two groups, one for each 128-bit half of a register.
__m256i two_orders(const LaneOrders& orders, unsigned low, unsigned high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(orders.of[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(orders.of[high])), 1);
}

// The lanes of the four groups of a 32-byte half: those of groups 0 and 2
// in the halves of even, of groups 1 and 3 in those of odd.
struct Lanes {
    __m256i even, odd;
};

// Each group's four lanes are stored at once, after the lanes of the groups
// before it, so that up to four lanes past the samples are written.
constexpr size_t LANE_STORE_SLACK = 4;

// Stores the lanes of a 32-byte half whose ends are half_ends; returns out
// moved past its samples.
pixval* store_lanes(const Lanes& lanes, uint32_t half_ends, pixval* out)
{
    __m256i even = lanes.even, odd = lanes.odd;
    int first = __builtin_popcount(half_ends & 0xff);
    int second = __builtin_popcount(half_ends & 0xffff);
    int third = __builtin_popcount(half_ends & 0xffffff);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + second), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + third), _mm256_extracti128_si256(odd, 1));
    return out + __builtin_popcount(half_ends);
}

// The values of the runs of up to three digits that end at the 32 bytes from
// p, in bytes, and the bytes whose value is above maxval (below 256). A sum
// above 255 is held there, and counts as above: it wraps where it is held,
// or its hundreds alone are held.
struct ByteValues {
    __m256i values, above;
};

ByteValues byte_values(const unsigned char* p, __m256i maxval)
{
    const __m256i ten = broadcast_16(byte_times.ten);
    const __m256i hundred = broadcast_16(byte_times.hundred);
    const __m256i zero = _mm256_set1_epi8('0');
    __m256i ones = _mm256_sub_epi8(load_32(p), zero);
    __m256i tens_digit = _mm256_sub_epi8(load_32(p - 1), zero);
    __m256i hundreds_digit = _mm256_sub_epi8(load_32(p - 2), zero);
    // The hundreds count only where the run reaches back to them unbroken.
    __m256i tens_is_digit =
        _mm256_cmpeq_epi8(_mm256_min_epu8(tens_digit, _mm256_set1_epi8(9)), tens_digit);
    __m256i hundreds =
        _mm256_and_si256(_mm256_shuffle_epi8(hundred, hundreds_digit), tens_is_digit);
    __m256i below_hundred = _mm256_add_epi8(ones, _mm256_shuffle_epi8(ten, tens_digit));
    ByteValues v;
    v.values = _mm256_adds_epu8(below_hundred, hundreds);
    __m256i wrapped = _mm256_add_epi8(below_hundred, hundreds);
    __m256i held = _mm256_or_si256(
        _mm256_andnot_si256(_mm256_cmpeq_epi8(wrapped, v.values), _mm256_set1_epi8(-1)),
        _mm256_cmpeq_epi8(hundreds, _mm256_set1_epi8(-1)));
    __m256i over_maxval = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(_mm256_subs_epu8(v.values, maxval), _mm256_setzero_si256()),
        _mm256_set1_epi8(-1));
    v.above = _mm256_or_si256(held, over_maxval);
    return v;
}

// Ten times each byte, for bytes up to 9: no shifted bit crosses a byte.
__m256i times_ten(__m256i a)
{
    return _mm256_add_epi8(_mm256_slli_epi16(a, 1), _mm256_slli_epi16(a, 3));
}

// The values of the runs of digits that end at 32 bytes from p, in 16-bit
// lanes, eight bytes to a 128-bit group: the groups of bytes 0-7, 8-15,
// 16-23 and 24-31 are the low half of low, that of high, the high half of
// low and that of high. A value of five digits above 65535 becomes 65535;
// what it was made of stays beside it, for held_32 to tell it from 65535.
struct Values32 {
    __m256i low, high;
    __m256i ten_thousands, rest_low, rest_high;
};

// Inlined: returned from a call, the two registers would go through memory.
template <int digits>
__attribute__((always_inline)) inline Values32 values_32(const unsigned char* p)
{
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    // The digit back bytes before each byte, and where the run of digits
    // reaches back to it unbroken.
    __m256i run = _mm256_set1_epi8(-1);
    auto digit_back = [&](int back) {
        __m256i d = _mm256_sub_epi8(load_32(p - back), zero);
        run = _mm256_and_si256(run, _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d));
        return _mm256_and_si256(d, run);
    };
    __m256i ones = _mm256_sub_epi8(load_32(p), zero);
    ones = _mm256_add_epi8(ones, times_ten(digit_back(1)));
    __m256i hundreds = digit_back(2);
    if (digits > 3)
        hundreds = _mm256_add_epi8(hundreds, times_ten(digit_back(3)));
    // Each lane: ones + 100 * hundreds.
    const __m256i weights = _mm256_set1_epi16(100 << 8 | 1);
    Values32 values;
    values.low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(ones, hundreds), weights);
    values.high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(ones, hundreds), weights);
    if (digits > 4) {
        // Added with saturation: a sum of 65535 may stand for a larger one.
        values.ten_thousands = digit_back(4);
        __m256i low =
            _mm256_shuffle_epi8(broadcast_16(ten_thousands_table.low), values.ten_thousands);
        __m256i high =
            _mm256_shuffle_epi8(broadcast_16(ten_thousands_table.high), values.ten_thousands);
        values.rest_low = values.low;
        values.rest_high = values.high;
        values.low = _mm256_adds_epu16(values.low, _mm256_unpacklo_epi8(low, high));
        values.high = _mm256_adds_epu16(values.high, _mm256_unpackhi_epi8(low, high));
    }
    return values;
}

// Packed within each 128-bit half, the bytes of two registers of 16-bit
// lanes come in their order.
uint32_t words_mask(__m256i low, __m256i high)
{
    return mask_32(_mm256_packs_epi16(low, high));
}

// The bytes of the 32 from p whose 16-bit value is above maxval (below
// 65535: a value held at 65535 is above it too).
uint32_t above_32(const Values32& values, __m256i maxval)
{
    auto above = [&](__m256i v) {
        return _mm256_andnot_si256(
            _mm256_cmpeq_epi16(_mm256_subs_epu16(v, maxval), _mm256_setzero_si256()),
            _mm256_set1_epi8(-1));
    };
    return words_mask(above(values.low), above(values.high));
}

// The bytes whose five-digit value is 65535, held there or true.
uint32_t at_top_32(const Values32& values)
{
    const __m256i top = _mm256_set1_epi8(-1);
    return words_mask(_mm256_cmpeq_epi16(values.low, top), _mm256_cmpeq_epi16(values.high, top));
}

// Of the bytes at_top, those whose value was held at 65535 from a larger
// one: a value of 65535 or more has ten thousands of 6 or more, and is
// 65535 itself only with 6 of them and 5535 after.
uint32_t held_32(const Values32& values, uint32_t at_top)
{
    const __m256i rest = _mm256_set1_epi16(5535);
    uint32_t rest_5535 = words_mask(_mm256_cmpeq_epi16(values.rest_low, rest),
                                    _mm256_cmpeq_epi16(values.rest_high, rest));
    uint32_t six = mask_32(_mm256_cmpeq_epi8(values.ten_thousands, _mm256_set1_epi8(6)));
    return at_top & ~(rest_5535 & six);
}

// The lanes of a 32-byte half's values at half_ends, from its 16-bit values.
Lanes word_lanes_of(const Values32& values, uint32_t half_ends)
{
    unsigned e0 = half_ends & 0xff, e1 = half_ends >> 8 & 0xff, e2 = half_ends >> 16 & 0xff,
             e3 = half_ends >> 24;
    return Lanes{_mm256_shuffle_epi8(values.low, two_orders(word_lanes, e0, e2)),
                 _mm256_shuffle_epi8(values.high, two_orders(word_lanes, e1, e3))};
}

// The same from its values in bytes.
Lanes byte_lanes_of(__m256i values, uint32_t half_ends)
{
    unsigned e0 = half_ends & 0xff, e1 = half_ends >> 8 & 0xff, e2 = half_ends >> 16 & 0xff,
             e3 = half_ends >> 24;
    return Lanes{_mm256_shuffle_epi8(values, two_orders(byte_lanes_low, e0, e2)),
                 _mm256_shuffle_epi8(values, two_orders(byte_lanes_high, e1, e3))};
}

pixval largest_lane(__m256i v)
{
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xb1));
    return pixval(_mm_cvtsi128_si32(m));
}

struct Avx2Steps {
    static constexpr size_t PLANNED_STORE_SLACK = LANE_STORE_SLACK;
    static constexpr bool QUICK_TAKE = true;
    static constexpr size_t QUICK_STORE_SLACK = LANE_STORE_SLACK;

    static void classify_64(const unsigned char* p, uint64_t* digit_bits, uint64_t* space_bits)
    {
        __m256i low = load_32(p), high = load_32(p + 32);
        *digit_bits = mask_of(bytes_in_range(low, '0', 10), bytes_in_range(high, '0', 10));
        *space_bits = mask_of(space_bytes(low), space_bytes(high));
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* space_bits)
    {
        __m256i low = load_32(p), high = load_32(p + 32);
        __m256i zero = _mm256_set1_epi8('0'), one = _mm256_set1_epi8('1');
        *zeros = mask_of(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero));
        *ones = mask_of(_mm256_cmpeq_epi8(low, one), _mm256_cmpeq_epi8(high, one));
        *space_bits = mask_of(space_bytes(low), space_bytes(high));
    }

    // Each pixel's three samples are its bit of whites, moved into 32-bit
    // lanes by shifts of one word of whites, eight pixels to three stores.
    static void store_32_pixels(pixel* row, uint32_t whites)
    {
        const __m256i pixel_of_lane[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                                          _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                                          _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
        __m256i* to = reinterpret_cast<__m256i*>(row);
        for (int k = 0; k < 4; ++k) {
            __m256i eight = _mm256_set1_epi32(int(whites >> (8 * k)));
            for (int s = 0; s < 3; ++s)
                _mm256_storeu_si256(to++,
                                    _mm256_and_si256(_mm256_srlv_epi32(eight, pixel_of_lane[s]),
                                                     _mm256_set1_epi32(1)));
        }
    }

    // A window of short samples and white space alone: the values at the
    // ends are moved straight into 32-bit lanes, four samples' worth at a
    // time, in bytes for a maxval below 256. Returns false, when a value is
    // above maxval, for the window to be planned. Inlined into the loop over
    // the windows, as a call per window costs more than the take.
    template <int digits>
    __attribute__((always_inline)) static inline bool
    take_quickly(const unsigned char* base, uint64_t ends, pixval maxval, pixval* out)
    {
        for (int half = 0; half < 2; ++half) {
            const unsigned char* p = base + 32 * half;
            uint32_t half_ends = uint32_t(ends >> (32 * half));
            if (digits == 3 && maxval <= 255) {
                ByteValues v = byte_values(p, _mm256_set1_epi8(char(maxval)));
                if (mask_32(v.above) & half_ends)
                    return false;
                out = store_lanes(byte_lanes_of(v.values, half_ends), half_ends, out);
            } else {
                Values32 v = values_32<digits>(p);
                // Under the largest maxval, only a value held at 65535 is
                // above it, which the rare 65535 itself calls to be told.
                uint32_t top = digits > 4 && maxval >= 65535 ? at_top_32(v) & half_ends : 0;
                bool above = digits > 4 && maxval >= 65535
                                 ? top != 0 && held_32(v, top) != 0
                                 : (above_32(v, _mm256_set1_epi16(short(maxval))) & half_ends) != 0;
                if (above)
                    return false;
                out = store_lanes(word_lanes_of(v, half_ends), half_ends, out);
            }
        }
        return true;
    }

    // Any other window: the values at its ends, from their 16-bit values,
    // and their largest.
    template <int digits>
    static pixval take_window(const unsigned char* base, uint64_t ends, pixval* out)
    {
        pixval* first = out;
        __m256i largest = _mm256_setzero_si256();
        bool held = false;
        for (int half = 0; half < 2; ++half) {
            uint32_t half_ends = uint32_t(ends >> (32 * half));
            if (half_ends == 0)
                continue;
            Values32 values = values_32<digits>(base + 32 * half);
            Lanes lanes = word_lanes_of(values, half_ends);
            largest = _mm256_max_epu32(largest, _mm256_max_epu32(lanes.even, lanes.odd));
            if (digits > 4) {
                uint32_t top = at_top_32(values) & half_ends;
                held = held || (top != 0 && held_32(values, top) != 0);
            }
            out = store_lanes(lanes, half_ends, out);
        }
        // A value held at 65535 from a larger one: taken one by one, the
        // window gives every value exactly.
        if (held)
            return take_window_one_by_one(base, ends, digits, first);
        return largest_lane(largest);
    }
};

// Eight samples at a time become three registers of pixels. A batch is
// loaded before it is stored, and the stores end before the samples of the
// next batch while 16 samples are left.
void spread_gray(pixel* row, size_t n)
{
    pixval* to = &row->r;
    const pixval* samples = to + 2 * n;
    const __m256i first = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i second = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i third = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    size_t i = 0;
    for (; i + 16 <= n; i += 8) {
        __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
        __m256i* pixels = reinterpret_cast<__m256i*>(to + 3 * i);
        _mm256_storeu_si256(pixels, _mm256_permutevar8x32_epi32(values, first));
        _mm256_storeu_si256(pixels + 1, _mm256_permutevar8x32_epi32(values, second));
        _mm256_storeu_si256(pixels + 2, _mm256_permutevar8x32_epi32(values, third));
    }
    spread_gray_one_by_one(row, i, n);
}

}  // namespace

extern const TextKernel avx2_text_kernel = text_kernel_of<Avx2Steps>(
    "avx2", KERNEL_COMPILED_FOR, spread_gray, format_samples_sixteen_at_a_time);
