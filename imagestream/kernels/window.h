// What every text kernel shares: how a 64-byte window is planned from its
// masks, the loops over the windows of a run of text, and the kernel's entry
// made from its steps (text_kernel_of). Each kernel's file includes this and
// passes its own steps to the loops, so that all of it is compiled with that
// file's instructions; everything here has internal linkage, so that no
// kernel's build of a function stands in for another's.
//
// The steps are a struct of static functions and constants. In names, DIGITS
// and digits are the most digits that a sample may have; the masks of a
// window's bytes end in _bits.
//   classify_64(p, &digit_bits, &space_bits): bit i of digit_bits is set
//     where p[i] is '0' to '9', bit i of space_bits where it is white space;
//   classify_bits_64(p, &zeros, &ones, &space_bits): the same for '0' and
//     '1';
//   store_32_pixels(row, whites): writes 32 pixels of a bitmap, pixel k white
//     (1) where bit k of whites is set and black (0) elsewhere;
//   take_window<DIGITS>(base, ends, out): copies the values of the samples
//     whose last digits are the bits of ends, runs of at most DIGITS digits,
//     to out and returns a bound on the largest from above;
//   PLANNED_STORE_SLACK: how many samples past those taken take_window may
//     write; the loop gives it room for them, or takes the window one by one;
//   QUICK_TAKE: whether the kernel has take_quickly<DIGITS>(base, ends,
//     maxval, out), for a window of short samples and white space alone,
//     which takes them and returns true when all are within maxval, and
//     otherwise returns false, so that the window is planned as any other;
//     QUICK_STORE_SLACK is the samples past those taken that it may write.
#pragma once

#include "../eight_pixels.h"
#include "kernels.h"

#include <cstdint>
#include <cstring>

namespace {

// White space, as the format has it: ' ' and '\t' to '\r'. Kept here
// rather than shared, so that each kernel has its own build of it.
inline bool space_byte(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline uint64_t bits_below(int n)
{
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// Keeps the lowest n set bits of mask.
inline uint64_t lowest_bits(uint64_t mask, int n)
{
    uint64_t kept = 0;
    for (int i = 0; i < n; ++i, mask &= mask - 1)
        kept |= mask & -mask;
    return kept;
}

// The most digits that the quick reader takes in one sample: as many as
// the maxval has, and at least three. A longer sample (leading zeros, or a
// value too large) goes to the careful reader.
inline int quick_digits(pixval maxval)
{
    return maxval < 1000 ? 3 : maxval < 10000 ? 4 : 5;
}

// For the vector kernels' values in bytes: ten times each digit, and 100
// times, held at 255, as shuffles index them by the byte less '0'; white
// space less '0' is from 0x80 on, which such a shuffle takes for 0.
struct ByteTimes {
    unsigned char ten[16], hundred[16];
};

constexpr ByteTimes make_byte_times()
{
    ByteTimes times{};
    for (int d = 0; d < 16; ++d) {
        times.ten[d] = static_cast<unsigned char>(d < 10 ? 10 * d : 0);
        times.hundred[d] = static_cast<unsigned char>(d < 3 ? 100 * d : 255);
    }
    return times;
}
constexpr ByteTimes byte_times = make_byte_times();

// For the vector kernels' values in 16-bit lanes: the ten thousands of a
// five-digit value, as the low and the high bytes of a 16-bit number, held
// at 65535 from 70000 on, as shuffles index them by the digit.
struct TenThousands {
    unsigned char low[16], high[16];
};

constexpr TenThousands make_ten_thousands()
{
    TenThousands table{};
    for (int d = 0; d < 10; ++d) {
        int value = d < 7 ? d * 10000 : 65535;
        table.low[d] = static_cast<unsigned char>(value & 0xff);
        table.high[d] = static_cast<unsigned char>(value >> 8);
    }
    return table;
}
constexpr TenThousands ten_thousands_table = make_ten_thousands();

// For each byte p[i] of a 64-byte window, the value of the run of digits
// that ends there, as far back as digits (3 to 5) digits: low[i] + 10000 *
// high[i], where high is only set for five. Where p[i] is no digit the
// value means nothing. It looks back up to four bytes before p, which the
// block's margin makes readable. In 16-bit lanes, a vector holds twice as
// many values as in 32-bit ones.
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

// Copies the values at the positions in ends, in order, to out; returns all
// their bits ORed together, which bounds the largest from above.
template <int digits>
inline pixval take_values(uint64_t ends, const uint16_t* low, const uint8_t* high,
                          pixval* __restrict out)
{
    pixval seen = 0;
    for (; ends != 0; ends &= ends - 1) {
        int e = __builtin_ctzll(ends);
        pixval value = low[e];
        if (digits > 4)
            value += 10000u * high[e];
        *out++ = value;
        seen |= value;
    }
    return seen;
}

// Takes the samples of a window one at a time: the portable way, and every
// kernel's way near the end of a row, where a wider store would not fit.
inline pixval take_window_one_by_one(const unsigned char* base, uint64_t ends, int most_digits,
                                     pixval* __restrict out)
{
    alignas(64) uint16_t low[64];
    alignas(64) uint8_t high[64];
    if (most_digits == 3) {
        window_values<3>(base, low, high);
        return take_values<3>(ends, low, high, out);
    }
    if (most_digits == 4) {
        window_values<4>(base, low, high);
        return take_values<4>(ends, low, high, out);
    }
    window_values<5>(base, low, high);
    return take_values<5>(ends, low, high, out);
}

// The raw bitmap byte of eight pixels whose white bits are given first
// pixel lowest: a raw byte has the first pixel highest, and 1 for black.
inline unsigned raw_byte_of_whites(uint32_t whites)
{
    unsigned reversed =
        unsigned(((whites * 0x80200802ull) & 0x0884422110ull) * 0x0101010101ull >> 32);
    return ~reversed & 0xff;
}

// The pixels of a plain bitmap from the table of eight pixels of each raw
// bitmap byte, for the kernels without a wider way.
struct PixelsFromTable {
    static void store_32_pixels(pixel* row, uint32_t whites)
    {
        for (int k = 0; k < 4; ++k)
            memcpy(row + 8 * k, &eight_pixels.of[raw_byte_of_whites(whites >> (8 * k) & 0xff)],
                   sizeof(EightPixels));
    }
};

// The take step of the kernels that take every sample one by one.
struct TakeOneByOne {
    static constexpr size_t PLANNED_STORE_SLACK = 0;
    static constexpr bool QUICK_TAKE = false;
    static constexpr size_t QUICK_STORE_SLACK = 0;

    template <int DIGITS>
    static pixval take_window(const unsigned char* base, uint64_t ends, pixval* out)
    {
        return take_window_one_by_one(base, ends, DIGITS, out);
    }
};

// The runs of digits longer than DIGITS, marked at each of their digits
// from the DIGITS + 1st on; digit_bits_before is the mask of the window
// before, since the windows follow each other at fixed steps of 64 bytes
// and a run may begin in one and end in the next.
template <int DIGITS> inline uint64_t long_runs_of(uint64_t digit_bits, uint64_t digit_bits_before)
{
    uint64_t long_runs = digit_bits;
    for (int k = 1; k <= DIGITS; ++k)
        long_runs &= digit_bits << k | digit_bits_before >> (64 - k);
    return long_runs;
}

// What the quick reader takes from a 64-byte window, found from its masks:
// the last digit of each sample to take, how many there are, and whether
// the careful reader must take over after them.
struct WindowPlan {
    uint64_t ends;
    int count;
    bool stopped;
};

// A window ends at the first byte that is neither digit nor space, at the
// start of a run longer than DIGITS, or after room samples. A run is taken
// where a space follows it (followed), the byte after the window included.
template <int DIGITS>
inline WindowPlan plan_window(uint64_t digit_bits, uint64_t space_bits, uint64_t followed,
                              uint64_t long_runs, int room)
{
    // Where the window stops: its first byte that is neither digit nor
    // space, the start of its first long run, or its start, when a long run
    // began in the window before. No branch depends on the text.
    uint64_t stops = ~(digit_bits | space_bits) | long_runs >> DIGITS |
                     uint64_t((long_runs & bits_below(DIGITS)) != 0);
    uint64_t before_stop = (stops & -stops) - 1;
    // The byte after the window counts only where the window does not stop.
    WindowPlan plan{digit_bits & followed & before_stop, 0, stops != 0};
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
inline void give_back_too_large(WindowPlan& plan, const pixval* taken, pixval maxval)
{
    int k = 0;
    while (k < plan.count && taken[k] <= maxval)
        ++k;
    if (k < plan.count) {
        plan.ends = lowest_bits(plan.ends, k);
        plan.count = k;
        plan.stopped = true;
    }
}

// The windows start 64 bytes apart whatever they hold, so that no window
// waits for the one before to be planned; p ends up after the last sample
// taken, where the careful reader goes on.
template <class Steps, int DIGITS>
size_t read_samples_of(const unsigned char*& p, const unsigned char* end, pixval* out, size_t want,
                       pixval maxval)
{
    size_t done = 0;
    const unsigned char* base = p;
    uint64_t digit_bits_before = 0;
    while (done < want && end - base >= QUICK_WINDOW_BYTES) {
        uint64_t digit_bits, space_bits;
        Steps::classify_64(base, &digit_bits, &space_bits);
        size_t left = want - done;
        uint64_t followed = space_bits >> 1 | uint64_t(space_byte(base[64])) << 63;
        uint64_t long_runs = long_runs_of<DIGITS>(digit_bits, digit_bits_before);
        // The quick take's test is the plan's "no stop", made without the
        // plan: planning every window first cost 8-12% of the kernels' time.
        if constexpr (Steps::QUICK_TAKE) {
            uint64_t ends = digit_bits & followed;
            size_t count = size_t(__builtin_popcountll(ends));
            if ((digit_bits | space_bits) == ~uint64_t(0) && long_runs == 0 &&
                left >= count + Steps::QUICK_STORE_SLACK &&
                Steps::template take_quickly<DIGITS>(base, ends, maxval, out + done)) {
#ifdef IMAGESTREAM_COUNT_QUICK_WINDOWS
                ++quick_windows_taken;
#endif
                done += count;
                if (ends != 0)
                    p = base + 64 - __builtin_clzll(ends);
                digit_bits_before = digit_bits;
                base += 64;
                continue;
            }
        }
        WindowPlan plan = plan_window<DIGITS>(digit_bits, space_bits, followed, long_runs,
                                              left < 64 ? int(left) : 64);
        if (plan.count > 0) {
            pixval* taken = out + done;
            pixval bound = left >= size_t(plan.count) + Steps::PLANNED_STORE_SLACK
                               ? Steps::template take_window<DIGITS>(base, plan.ends, taken)
                               : take_window_one_by_one(base, plan.ends, DIGITS, taken);
            if (bound > maxval)
                give_back_too_large(plan, taken, maxval);
            done += size_t(plan.count);
            if (plan.ends != 0)
                p = base + 64 - __builtin_clzll(plan.ends);
        }
        if (plan.stopped)
            break;
        digit_bits_before = digit_bits;
        base += 64;
    }
    return done;
}

template <class Steps>
size_t read_samples_by_windows(const unsigned char*& p, const unsigned char* end, pixval* out,
                               size_t want, pixval maxval)
{
    switch (quick_digits(maxval)) {
    case 3: return read_samples_of<Steps, 3>(p, end, out, want, maxval);
    case 4: return read_samples_of<Steps, 4>(p, end, out, want, maxval);
    default: return read_samples_of<Steps, 5>(p, end, out, want, maxval);
    }
}

// Front to back, no sample is overwritten before it is read.
inline void spread_gray_one_by_one(pixel* row, size_t first, size_t n)
{
    const pixval* samples = &row->r + 2 * n;
    for (size_t i = first; i < n; ++i) {
        pixval value = samples[i];
        row[i] = pixel{value, value, value};
    }
}

constexpr uint64_t EVEN_BYTES = 0x5555555555555555;
constexpr uint64_t ODD_BYTES = ~EVEN_BYTES;

// Bits 0, 2, 4, ... of x, gathered into the low 32 bits.
inline uint32_t every_other_bit(uint64_t x)
{
    x &= EVEN_BYTES;
    x = (x | x >> 1) & 0x3333333333333333;
    x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0f;
    x = (x | x >> 4) & 0x00ff00ff00ff00ff;
    x = (x | x >> 8) & 0x0000ffff0000ffff;
    x = (x | x >> 16) & 0x00000000ffffffff;
    return uint32_t(x);
}

// Each '0' or '1' of a window is a pixel, found from the window's masks.
template <class Steps>
size_t read_bits_by_windows(const unsigned char*& p, const unsigned char* end, pixel* row,
                            size_t want)
{
    size_t done = 0;
    while (done < want && end - p >= QUICK_WINDOW_BYTES) {
        const unsigned char* base = p;
        uint64_t zeros, ones, space_bits;
        Steps::classify_bits_64(base, &zeros, &ones, &space_bits);
        uint64_t zero_or_one = zeros | ones;
        uint64_t other = ~(zero_or_one | space_bits);
        int limit = other == 0 ? 64 : __builtin_ctzll(other);
        uint64_t pixels = zero_or_one & bits_below(limit);
        bool stopped = limit < 64;
        int resume = limit;
        if (size_t(__builtin_popcountll(pixels)) >= want - done) {
            pixels = lowest_bits(pixels, int(want - done));
            stopped = true;
            resume = 64 - __builtin_clzll(pixels);
        }
        if (!stopped && want - done >= 32 && (pixels == EVEN_BYTES || pixels == ODD_BYTES)) {
            // The usual text, a pixel in every other byte: 32 pixels, whose
            // white bits are gathered from every other bit of zeros.
            Steps::store_32_pixels(row + done,
                                   every_other_bit(pixels == EVEN_BYTES ? zeros : zeros >> 1));
            done += 32;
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

// A kernel's entry, with the window loops built on its steps.
template <class Steps>
constexpr TextKernel text_kernel_of(const char* name, unsigned compiled_for,
                                    SpreadGray* spread_gray, FormatSamples* format_samples)
{
    return TextKernel{name,
                      compiled_for,
                      Steps::QUICK_TAKE,
                      read_samples_by_windows<Steps>,
                      read_bits_by_windows<Steps>,
                      spread_gray,
                      format_samples};
}

}  // namespace
