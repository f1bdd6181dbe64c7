// The AVX2 text kernel. A window is classified 32 bytes at a time; the value
// that ends at every byte is computed in vectors, from the byte and the
// digits before it; the samples' values are packed from eight bytes at a
// time by one shuffle, whose order comes from a table indexed by the eight
// bits of the samples' ends, and stored eight at a time.
#include "kernels.h"

#include "compiled_for.h"
#include "window.h"

#include <immintrin.h>

#include <cstdint>

namespace {

__m256i load_32(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Set bytes where v is first to first + count - 1.
__m256i bytes_in_range(__m256i v, char first, int count)
{
    __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(first));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(char(count - 1))), offset);
}

__m256i space_bytes(__m256i v)
{
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), bytes_in_range(v, '\t', 5));
}

uint64_t mask_of(__m256i low, __m256i high)
{
    return uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
}

// The shuffle that packs the 16-bit lanes of eight bytes' values whose bits
// are set in the index to the front, in order; the other lanes become 0.
struct PackOrders {
    alignas(16) unsigned char of[256][16];
};

constexpr PackOrders make_pack_orders()
{
    PackOrders orders{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int i = 0; i < 8; ++i) {
            if (mask >> i & 1) {
                orders.of[mask][2 * k] = static_cast<unsigned char>(2 * i);
                orders.of[mask][2 * k + 1] = static_cast<unsigned char>(2 * i + 1);
                ++k;
            }
        }
        for (; k < 8; ++k)
            orders.of[mask][2 * k] = orders.of[mask][2 * k + 1] = 0x80;
    }
    return orders;
}
constexpr PackOrders pack_orders = make_pack_orders();

// Ten times each byte, for bytes up to 9: no shifted bit crosses a byte.
__m256i times_ten(__m256i a)
{
    return _mm256_add_epi8(_mm256_slli_epi16(a, 1), _mm256_slli_epi16(a, 3));
}

// The values of the runs of digits that end at 32 bytes from p, in 16-bit
// lanes, eight bytes to a 128-bit group: the groups of bytes 0-7, 8-15,
// 16-23 and 24-31 are the low half of low, that of high, the high half of
// low and that of high. A value of five digits above 65535 becomes 65535.
struct Values32 {
    __m256i low, high;
};

// The ten thousands of a five-digit value, as the low and the high bytes of
// a 16-bit number, held at 65535 from 70000 on.
__m256i ten_thousands_bytes(int shift)
{
    unsigned char table[16] = {};
    for (int d = 0; d < 10; ++d)
        table[d] = static_cast<unsigned char>((d < 7 ? d * 10000 : 65535) >> shift);
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

template <int digits> Values32 values_32(const unsigned char* p)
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
        static const __m256i low_bytes = ten_thousands_bytes(0);
        static const __m256i high_bytes = ten_thousands_bytes(8);
        __m256i ten_thousands = digit_back(4);
        __m256i low = _mm256_shuffle_epi8(low_bytes, ten_thousands);
        __m256i high = _mm256_shuffle_epi8(high_bytes, ten_thousands);
        values.low = _mm256_adds_epu16(values.low, _mm256_unpacklo_epi8(low, high));
        values.high = _mm256_adds_epu16(values.high, _mm256_unpackhi_epi8(low, high));
    }
    return values;
}

__m128i group_of(const __m256i& low, const __m256i& high, int g)
{
    switch (g) {
    case 0: return _mm256_castsi256_si128(low);
    case 1: return _mm256_castsi256_si128(high);
    case 2: return _mm256_extracti128_si256(low, 1);
    default: return _mm256_extracti128_si256(high, 1);
    }
}

// Packs the values of group g whose bits are set in ends8 and stores them,
// eight samples' worth, at out; returns out moved past those taken.
pixval* take_group(const Values32& values, int g, unsigned ends8, pixval* out, __m256i& largest)
{
    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(pack_orders.of[ends8]));
    __m256i packed =
        _mm256_cvtepu16_epi32(_mm_shuffle_epi8(group_of(values.low, values.high, g), order));
    largest = _mm256_max_epu32(largest, packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    return out + __builtin_popcount(ends8);
}

pixval largest_lane(__m256i v)
{
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xb1));
    return pixval(_mm_cvtsi128_si32(m));
}

template <int digits> pixval take_window_as(const unsigned char* base, uint64_t ends, pixval* out)
{
    pixval* first = out;
    __m256i largest = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
        uint32_t ends32 = uint32_t(ends >> (32 * half));
        if (ends32 == 0)
            continue;
        Values32 values = values_32<digits>(base + 32 * half);
        out = take_group(values, 0, ends32 & 0xff, out, largest);
        out = take_group(values, 1, ends32 >> 8 & 0xff, out, largest);
        out = take_group(values, 2, ends32 >> 16 & 0xff, out, largest);
        out = take_group(values, 3, ends32 >> 24, out, largest);
    }
    pixval most = largest_lane(largest);
    // 65535 may have been held from a larger value: taken one by one, the
    // window gives every value exactly.
    if (digits > 4 && most == 65535)
        return take_window_one_by_one(base, ends, digits, first);
    return most;
}

struct Avx2Steps {
    static void classify_64(const unsigned char* p, uint64_t* digits, uint64_t* spaces)
    {
        __m256i low = load_32(p), high = load_32(p + 32);
        *digits = mask_of(bytes_in_range(low, '0', 10), bytes_in_range(high, '0', 10));
        *spaces = mask_of(space_bytes(low), space_bytes(high));
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* spaces)
    {
        __m256i low = load_32(p), high = load_32(p + 32);
        __m256i zero = _mm256_set1_epi8('0'), one = _mm256_set1_epi8('1');
        *zeros = mask_of(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero));
        *ones = mask_of(_mm256_cmpeq_epi8(low, one), _mm256_cmpeq_epi8(high, one));
        *spaces = mask_of(space_bytes(low), space_bytes(high));
    }

    static pixval take_window(const unsigned char* base, uint64_t ends, int count, int most_digits,
                              pixval* out, size_t room)
    {
        // The last group stores eight samples' worth from where it starts.
        if (room < size_t(count) + 8)
            return take_window_one_by_one(base, ends, most_digits, out);
        return most_digits == 3   ? take_window_as<3>(base, ends, out)
               : most_digits == 4 ? take_window_as<4>(base, ends, out)
                                  : take_window_as<5>(base, ends, out);
    }
};

size_t read_samples(const unsigned char*& p, const unsigned char* end, pixval* out, size_t want,
                    pixval maxval)
{
    return read_samples_by_windows<Avx2Steps>(p, end, out, want, maxval);
}

size_t read_bits(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want)
{
    return read_bits_by_windows<Avx2Steps>(p, end, row, want);
}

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

extern const TextKernel avx2_text_kernel = {
    "avx2", KERNEL_COMPILED_FOR, "AVX2, BMI1 and POPCNT", read_samples, read_bits, spread_gray};
