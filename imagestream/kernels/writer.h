// The plain writer that every text kernel has unless it has its own: the
// text of a short sample is copied from a table of them, and that of a long
// one is made of the text of its thousands and the three digits of the
// rest, from the same table. Each kernel's file includes this, so that
// it is built with that file's instructions.
#pragma once

#include "kernels.h"

#include <cstdint>
#include <cstring>

namespace {

// Short samples, below this, have at most three digits: the table below
// holds their text, and the vector writers give them slots of four bytes.
// Long samples have four or five digits, and every writer takes them apart
// from the short ones, chosen by the maxval.
constexpr pixval SHORT_SAMPLES_BELOW = 1000;

// v / d in 16-bit lanes, for every v below a bound: the high half of v *
// multiplier, shifted right by shift. The vector writers share them.
struct Reciprocal {
    int multiplier, shift;
};
constexpr Reciprocal BY_10_BELOW_100 = {6554, 0};
constexpr Reciprocal BY_100_BELOW_1000 = {656, 0};
constexpr Reciprocal BY_100_BELOW_10000 = {5243, 3};
// Of v / 16, which is below 4096: v / 10000.
constexpr Reciprocal BY_625_BELOW_4096 = {839, 3};

// Whether a maxval's samples are long ones.
constexpr bool has_long_samples(pixval maxval)
{
    return maxval >= SHORT_SAMPLES_BELOW;
}

// The text of each short number: its digits and a space after them,
// the first digit in the lowest byte, and how many bytes that is; and its
// three digits with leading zeros, and the space.
struct SampleTexts {
    uint32_t text[SHORT_SAMPLES_BELOW];
    unsigned char length[SHORT_SAMPLES_BELOW];
    uint32_t padded[SHORT_SAMPLES_BELOW];
};

constexpr SampleTexts make_sample_texts()
{
    SampleTexts texts{};
    for (uint32_t v = 0; v < SHORT_SAMPLES_BELOW; ++v) {
        uint32_t digits[3] = {v / 100, v / 10 % 10, v % 10};
        int first = v >= 100 ? 0 : v >= 10 ? 1 : 2;
        uint32_t text = 0;
        int k = 0;
        for (int i = first; i < 3; ++i)
            text |= ('0' + digits[i]) << (8 * k++);
        texts.text[v] = text | uint32_t(' ') << (8 * k);
        texts.length[v] = static_cast<unsigned char>(k + 1);
        texts.padded[v] = ('0' + digits[0]) | ('0' + digits[1]) << 8 | ('0' + digits[2]) << 16 |
                          uint32_t(' ') << 24;
    }
    return texts;
}
constexpr SampleTexts sample_texts = make_sample_texts();

// Every sample's text is stored eight bytes at a time, its own and those
// after it; the last sample's store runs past the text.
static_assert(PLAIN_WRITE_SLACK >= sizeof(uint64_t),
              "a store of eight bytes at the last sample's text stays within the slack");

// Stores the eight bytes of word at to, its lowest first.
inline void store_low_first(unsigned char* to, uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    memcpy(to, &word, sizeof word);
}

// Each writer raises largest to every sample that it writes. A sample too
// large for the table is written as the table's last, which is not its
// text, but keeps the text within its bytes.
unsigned char* format_short_samples(const pixval* samples, size_t n, unsigned char* to,
                                    pixval& largest)
{
    pixval most = largest;
    for (size_t i = 0; i < n; ++i) {
        pixval v = samples[i];
        most = v > most ? v : most;
        pixval in_table = v < SHORT_SAMPLES_BELOW ? v : SHORT_SAMPLES_BELOW - 1;
        store_low_first(to, sample_texts.text[in_table]);
        to += sample_texts.length[in_table];
    }
    largest = most;
    return to;
}

// Long samples: the text of the thousands without its space, then the
// three digits of the rest; a short one among them takes its own text, and
// the choice between the two texts is no branch. A sample above 65535 is
// written as 65535.
unsigned char* format_long_samples(const pixval* samples, size_t n, unsigned char* to,
                                   pixval& largest)
{
    pixval most = largest;
    for (size_t i = 0; i < n; ++i) {
        pixval v = samples[i];
        most = v > most ? v : most;
        v = v < 65535 ? v : 65535;
        uint32_t thousands = v / SHORT_SAMPLES_BELOW, rest = v - SHORT_SAMPLES_BELOW * thousands;
        int digits = sample_texts.length[thousands] - 1;
        uint64_t long_text = (sample_texts.text[thousands] & ((1u << (8 * digits)) - 1)) |
                         uint64_t(sample_texts.padded[rest]) << (8 * digits);
        bool short_one = v < SHORT_SAMPLES_BELOW;
        pixval in_table = short_one ? v : 0;
        store_low_first(to, short_one ? sample_texts.text[in_table] : long_text);
        to += short_one ? sample_texts.length[in_table] : size_t(digits + 4);
    }
    largest = most;
    return to;
}

// A loop of a writer over the samples of one length: it writes their text
// from to on, returns the end of it and raises largest to the largest
// sample that it wrote.
typedef unsigned char* FormatLoop(const pixval* samples, size_t n, unsigned char* to,
                                  pixval& largest);

// A kernel's writer: the loop of the length that maxval gives its samples.
template <FormatLoop* long_loop, FormatLoop* short_loop>
unsigned char* format_samples_by_length(const pixval* samples, size_t n, pixval maxval,
                                        unsigned char* to, pixval* largest)
{
    *largest = 0;
    return has_long_samples(maxval) ? long_loop(samples, n, to, *largest)
                                    : short_loop(samples, n, to, *largest);
}

constexpr FormatSamples* format_samples_one_by_one =
    format_samples_by_length<format_long_samples, format_short_samples>;

}  // namespace
