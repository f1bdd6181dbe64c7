// The quick plain readers: they take plain text a 64-byte window at a time
// while it holds nothing unusual, and leave the rest to the careful reader.
// The digits and white space of a window are found as bit masks, with SSE2
// where the processor has it and byte by byte elsewhere; the value that ends
// at every byte is computed for the whole window at once, and each sample is
// the value at the last digit of a run.
#include "plain_quick.h"

#include "raw.h"
#include "text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

#ifdef __SSE2__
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
#endif

// Classifies 64 bytes at p: bit i of digits is set where p[i] is '0' to
// '9', bit i of spaces where p[i] is white space.
void classify_64(const unsigned char* p, uint64_t* digits, uint64_t* spaces)
{
    uint64_t d = 0, w = 0;
#ifdef __SSE2__
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        d |= mask_bits(bytes_in_range(v, '0', 10), k);
        w |= mask_bits(space_bytes(v), k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        d |= uint64_t(is_digit(p[i])) << i;
        w |= uint64_t(is_space(p[i])) << i;
    }
#endif
    *digits = d;
    *spaces = w;
}

// The same for a bitmap's text: where p[i] is '0', '1' or white space.
void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones, uint64_t* spaces)
{
    uint64_t z = 0, o = 0, w = 0;
#ifdef __SSE2__
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        z |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), k);
        o |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('1')), k);
        w |= mask_bits(space_bytes(v), k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        z |= uint64_t(p[i] == '0') << i;
        o |= uint64_t(p[i] == '1') << i;
        w |= uint64_t(is_space(p[i])) << i;
    }
#endif
    *zeros = z;
    *ones = o;
    *spaces = w;
}

// The most digits that the quick reader takes in one sample: as many as
// the maxval has, and at least three. A longer sample (leading zeros, or a
// value too large) goes to the careful reader.
int quick_digits(pixval maxval)
{
    return maxval < 1000 ? 3 : maxval < 10000 ? 4 : 5;
}

// For each byte p[i] of a 64-byte window, the value of the run of digits
// that ends there, as far back as digits (3 to 5) digits: low[i] + 10000 *
// high[i], where high is only set for five. Where p[i] is no digit the
// value means nothing. It looks back up to four bytes before p, which the
// block's margin makes readable.
template <int digits>
inline void window_values(const unsigned char* __restrict p, uint16_t* __restrict low,
                          uint8_t* __restrict high)
{
    for (int i = 0; i < 64; ++i) {
        uint8_t d0 = uint8_t(p[i] - '0'), d1 = uint8_t(p[i - 1] - '0'),
                d2 = uint8_t(p[i - 2] - '0'), d3 = uint8_t(p[i - 3] - '0'),
                d4 = uint8_t(p[i - 4] - '0');
        // A digit counts while the run reaches back to it unbroken.
        uint8_t k1 = d1 < 10 ? 0xff : 0;
        uint8_t k2 = k1 & (d2 < 10 ? 0xff : 0);
        uint16_t value = uint16_t(d0 + 10 * (d1 & k1) + 100 * (d2 & k2));
        if (digits > 3) {
            uint8_t k3 = k2 & (d3 < 10 ? 0xff : 0);
            value = uint16_t(value + 1000 * (d3 & k3));
            if (digits > 4) {
                uint8_t k4 = k3 & (d4 < 10 ? 0xff : 0);
                high[i] = d4 & k4;
            }
        }
        low[i] = value;
    }
}

uint64_t bits_below(int n)
{
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// Keeps the lowest n set bits of mask.
uint64_t lowest_bits(uint64_t mask, int n)
{
    uint64_t kept = 0;
    for (int i = 0; i < n; ++i, mask &= mask - 1)
        kept |= mask & -mask;
    return kept;
}

// Copies the values at the positions in ends, in order, to out, each as
// many times as copies (1 for a run of samples, 3 for gray pixels); returns
// all their bits ORed together, which bounds the largest from above.
template <bool wide, int copies>
inline pixval take_values_as(uint64_t ends, const uint16_t* low, const uint8_t* high,
                             pixval* __restrict out)
{
    pixval seen = 0;
    for (; ends != 0; ends &= ends - 1, out += copies) {
        int e = __builtin_ctzll(ends);
        pixval value = low[e];
        if (wide)
            value += 10000u * high[e];
        for (int c = 0; c < copies; ++c)
            out[c] = value;
        seen |= value;
    }
    return seen;
}

#ifdef __SSE2__
// Gray pixels are written as one 16-byte store each, which also covers the
// start of the next pixel; only the last is written exactly, so that
// nothing is written past the pixels taken.
inline pixval take_gray_pixels(uint64_t ends, const uint16_t* low, pixval* __restrict out)
{
    pixval seen = 0;
    for (; (ends & (ends - 1)) != 0; ends &= ends - 1, out += 3) {
        pixval value = low[__builtin_ctzll(ends)];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi32(int(value)));
        seen |= value;
    }
    return seen | take_values_as<false, 3>(ends, low, nullptr, out);
}
#endif

inline pixval take_values(uint64_t ends, const uint16_t* low, const uint8_t* high, bool wide,
                          int copies, pixval* __restrict out)
{
    if (wide)
        return copies == 3 ? take_values_as<true, 3>(ends, low, high, out)
                           : take_values_as<true, 1>(ends, low, high, out);
#ifdef __SSE2__
    if (copies == 3)
        return take_gray_pixels(ends, low, out);
#endif
    return copies == 3 ? take_values_as<false, 3>(ends, low, high, out)
                       : take_values_as<false, 1>(ends, low, high, out);
}

// What the quick reader takes from a 64-byte window, found from its masks:
// the last digit of each sample to take, how many there are, and whether
// the careful reader must look at what follows them.
struct WindowPlan {
    uint64_t ends;
    int count;
    bool stopped;
};

// The window ends at the first byte that is neither digit nor space, before
// a run longer than most_digits, or after room samples. A run is taken where
// a space follows it, the byte after the window included; one that meets the
// window's end is left to the next window, and one that meets anything else
// to the careful reader.
inline WindowPlan plan_window(uint64_t digits, uint64_t spaces, bool next_is_space, int most_digits,
                              int room)
{
    uint64_t other = ~(digits | spaces);
    int limit = other == 0 ? 64 : __builtin_ctzll(other);
    uint64_t long_runs = digits;
    for (int k = 1; k <= most_digits; ++k)
        long_runs &= digits << k;
    if (long_runs != 0)
        limit = std::min(limit, __builtin_ctzll(long_runs) - most_digits);
    uint64_t followed = spaces >> 1;
    if (limit == 64 && next_is_space)
        followed |= uint64_t(1) << 63;
    WindowPlan plan{digits & followed & bits_below(limit), 0, limit < 64};
    plan.count = __builtin_popcountll(plan.ends);
    if (plan.count > room) {
        plan.ends = lowest_bits(plan.ends, room);
        plan.count = room;
        plan.stopped = true;
    }
    return plan;
}

// After the samples of plan were taken into taken, gives back those from
// the first one above maxval, if any, so that the careful reader reports it.
inline void give_back_too_large(WindowPlan& plan, const pixval* taken, int copies, pixval maxval)
{
    int k = 0;
    while (k < plan.count && taken[k * copies] <= maxval)
        ++k;
    if (k < plan.count) {
        plan.ends = lowest_bits(plan.ends, k);
        plan.count = k;
        plan.stopped = true;
    }
}

// Where the next window starts: after the last sample taken and, unless the
// careful reader takes over there, past the space that follows it.
inline int resume_after(const WindowPlan& plan, uint64_t digits)
{
    int resume = plan.ends == 0 ? 0 : 64 - __builtin_clzll(plan.ends);
    if (plan.stopped)
        return resume;
    uint64_t digits_after = digits & ~bits_below(resume);
    return digits_after == 0 ? 64 : __builtin_ctzll(digits_after);
}

// Moves p, at the start of a window, to where the next one starts; false
// when the quick reader stops there.
inline bool move_to_next_window(const WindowPlan& plan, uint64_t digits, const unsigned char*& p)
{
    int resume = resume_after(plan, digits);
    p += resume;
    return !plan.stopped && resume > 0;
}

constexpr uint64_t EVEN_BYTES = 0x5555555555555555;
constexpr uint64_t ODD_BYTES = ~EVEN_BYTES;

// Bits 0, 2, 4, ... of x, gathered into the low 32 bits.
uint32_t every_other_bit(uint64_t x)
{
    x &= EVEN_BYTES;
    x = (x | x >> 1) & 0x3333333333333333;
    x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0f;
    x = (x | x >> 4) & 0x00ff00ff00ff00ff;
    x = (x | x >> 8) & 0x0000ffff0000ffff;
    x = (x | x >> 16) & 0x00000000ffffffff;
    return uint32_t(x);
}

// The raw bitmap byte of eight pixels whose white bits are given first
// pixel lowest: a raw byte has the first pixel highest, and 1 for black.
unsigned raw_byte_of_whites(uint32_t whites)
{
    unsigned reversed =
        unsigned(((whites * 0x80200802ull) & 0x0884422110ull) * 0x0101010101ull >> 32);
    return ~reversed & 0xff;
}

ALSO_BUILT_FOR_AVX2 size_t take_samples(const unsigned char*& p, const unsigned char* end,
                                        pixval* out, size_t want, int copies, pixval maxval)
{
    int most_digits = quick_digits(maxval);
    bool wide = most_digits > 4;
    size_t done = 0;
    alignas(64) uint16_t low[64];
    alignas(64) uint8_t high[64];
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        uint64_t digits, spaces;
        classify_64(base, &digits, &spaces);
        int room = int(std::min<size_t>(want - done, 64));
        WindowPlan plan = plan_window(digits, spaces, is_space(base[64]), most_digits, room);
        if (plan.count > 0) {
            if (most_digits == 3)
                window_values<3>(base, low, high);
            else if (most_digits == 4)
                window_values<4>(base, low, high);
            else
                window_values<5>(base, low, high);
            pixval* taken = out + done * copies;
            if (take_values(plan.ends, low, high, wide, copies, taken) > maxval)
                give_back_too_large(plan, taken, copies, maxval);
            done += size_t(plan.count);
        }
        if (!move_to_next_window(plan, digits, p))
            break;
    }
    return done;
}

// Each '0' or '1' of a window is a pixel, found from the window's masks.
ALSO_BUILT_FOR_AVX2 size_t take_bits(const unsigned char*& p, const unsigned char* end, pixel* row,
                                     size_t want)
{
    size_t done = 0;
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        uint64_t zeros, ones, spaces;
        classify_bits_64(base, &zeros, &ones, &spaces);
        uint64_t zero_or_one = zeros | ones;
        uint64_t other = ~(zero_or_one | spaces);
        int limit = other == 0 ? 64 : __builtin_ctzll(other);
        uint64_t pixels = zero_or_one & bits_below(limit);
        bool stopped = limit < 64;
        int resume = limit;
        if (size_t(__builtin_popcountll(pixels)) > want - done) {
            pixels = lowest_bits(pixels, int(want - done));
            stopped = true;
            resume = 64 - __builtin_clzll(pixels);
        }
        if (!stopped && want - done >= 32 && (pixels == EVEN_BYTES || pixels == ODD_BYTES)) {
            // The usual text, a pixel in every other byte: 32 pixels, whose
            // white bits are gathered from every other bit of zeros and
            // written eight at a time.
            uint32_t whites = every_other_bit(pixels == EVEN_BYTES ? zeros : zeros >> 1);
            for (int k = 0; k < 4; ++k, done += 8)
                memcpy(row + done, &eight_pixels[raw_byte_of_whites(whites >> (8 * k) & 0xff)],
                       sizeof(EightPixels));
            pixels = 0;
        }
        for (uint64_t m = pixels; m != 0; m &= m - 1) {
            int i = __builtin_ctzll(m);
            pixval white = pixval(zeros >> i) & 1;
            row[done++] = pixel{white, white, white};
        }
        p = base + resume;
        if (stopped)
            break;
    }
    return done;
}

}  // namespace

// The readers are built twice, for the processors with AVX2 and the others,
// behind one entry each.
size_t read_samples_quickly(const unsigned char*& p, const unsigned char* end, pixval* out,
                            size_t want, int copies, pixval maxval)
{
    return take_samples(p, end, out, want, copies, maxval);
}

size_t read_bits_quickly(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want)
{
    return take_bits(p, end, row, want);
}
