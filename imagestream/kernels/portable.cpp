// The portable text kernel: a window's bytes are classified one at a time.
// It is the kernel of every processor but x86-64, and the one that the
// others must equal.
#include "kernels.h"

#include "window.h"

#include <cstdint>

namespace {

struct PortableSteps {
    static void classify_64(const unsigned char* p, uint64_t* digits, uint64_t* spaces)
    {
        uint64_t d = 0, w = 0;
        for (int i = 0; i < 64; ++i) {
            d |= uint64_t(is_digit(p[i])) << i;
            w |= uint64_t(is_space(p[i])) << i;
        }
        *digits = d;
        *spaces = w;
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* spaces)
    {
        uint64_t z = 0, o = 0, w = 0;
        for (int i = 0; i < 64; ++i) {
            z |= uint64_t(p[i] == '0') << i;
            o |= uint64_t(p[i] == '1') << i;
            w |= uint64_t(is_space(p[i])) << i;
        }
        *zeros = z;
        *ones = o;
        *spaces = w;
    }

    static pixval take_window(const unsigned char* base, uint64_t ends, int, int most_digits,
                              pixval* out, size_t)
    {
        return take_window_one_by_one(base, ends, most_digits, out);
    }
};

}  // namespace

namespace portable_kernel {

size_t read_samples(const unsigned char*& p, const unsigned char* end, pixval* out, size_t want,
                    pixval maxval)
{
    return read_samples_by_windows<PortableSteps>(p, end, out, want, maxval);
}

size_t read_bits(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want)
{
    return read_bits_by_windows<PortableSteps>(p, end, row, want);
}

void spread_gray(pixel* row, size_t n)
{
    spread_gray_one_by_one(row, 0, n);
}

}  // namespace portable_kernel
