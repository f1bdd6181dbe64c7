// The plain writer that every text kernel has unless it has its own: the
// text of a sample below 1000 is copied from a table of them, and that of a
// larger one is made of the text of its thousands and the three digits of
// the rest, from the same table. Each kernel's file includes this, so that
// it is built with that file's instructions.
#pragma once

#include "kernels.h"

#include <cstdint>
#include <cstring>

namespace {

// The text of each number below 1000: its digits and a space after them,
// the first digit in the lowest byte, and how many bytes that is; and its
// three digits with leading zeros, and the space.
struct SampleTexts {
    uint32_t text[1000];
    unsigned char length[1000];
    uint32_t padded[1000];
};

constexpr SampleTexts make_sample_texts()
{
    SampleTexts texts{};
    for (uint32_t v = 0; v < 1000; ++v) {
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

unsigned char* format_small_samples(const pixval* samples, size_t n, unsigned char* to)
{
    for (size_t i = 0; i < n; ++i) {
        pixval v = samples[i];
        store_low_first(to, sample_texts.text[v]);
        to += sample_texts.length[v];
    }
    return to;
}

// From 1000 on, the text of the thousands without its space, then the
// three digits of the rest; the choice between the two texts is no branch.
unsigned char* format_large_samples(const pixval* samples, size_t n, unsigned char* to)
{
    for (size_t i = 0; i < n; ++i) {
        pixval v = samples[i];
        uint32_t thousands = v / 1000, rest = v - 1000 * thousands;
        int digits = sample_texts.length[thousands] - 1;
        uint64_t large = (sample_texts.text[thousands] & ((1u << (8 * digits)) - 1)) |
                         uint64_t(sample_texts.padded[rest]) << (8 * digits);
        bool small = v < 1000;
        store_low_first(to, small ? sample_texts.text[v < 1000 ? v : 0] : large);
        to += small ? sample_texts.length[v < 1000 ? v : 0] : size_t(digits + 4);
    }
    return to;
}

inline unsigned char* format_samples_one_by_one(const pixval* samples, size_t n, pixval maxval,
                                                unsigned char* to)
{
    return maxval < 1000 ? format_small_samples(samples, n, to)
                         : format_large_samples(samples, n, to);
}

}  // namespace
