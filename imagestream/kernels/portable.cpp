// The portable text kernel: a window's bytes are classified eight at a time
// in 64-bit words, and its samples are taken one by one. It is the kernel of
// every processor but x86-64.
#include "kernels.h"

#include "compiled_for.h"
#include "window.h"
#include "writer.h"

#include <cstdint>

namespace {

// Eight bytes at a time in a 64-bit word. Bit 7 of each byte of the result
// of below is set where that byte of x is below n (1 to 128): the sums of
// the bytes' low seven bits and 128 - n carry into bit 7 alone.
constexpr uint64_t EACH_BYTE = 0x0101010101010101;

uint64_t below(uint64_t x, unsigned n)
{
    uint64_t low_bits = x & (EACH_BYTE * 0x7f);
    return ~((low_bits + EACH_BYTE * (128 - n)) | x) & (EACH_BYTE * 0x80);
}

// The bits 7 of the eight bytes of x, as the eight bits of a byte, the first
// byte's lowest.
uint64_t byte_bits(uint64_t x)
{
    return ((x >> 7) * 0x0102040810204080) >> 56;
}

uint64_t word_at(const unsigned char* p)
{
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x |= uint64_t(p[i]) << (8 * i);
    return x;
}

// The bytes that are white space: ' ', and '\t' to '\r'.
uint64_t space_bytes(uint64_t x)
{
    return below(x ^ EACH_BYTE * ' ', 1) | (below(x, '\r' + 1) & ~below(x, '\t'));
}

struct PortableSteps : TakeOneByOne, PixelsFromTable {
    static void classify_64(const unsigned char* p, uint64_t* digit_bits, uint64_t* space_bits)
    {
        uint64_t d = 0, w = 0;
        for (int k = 0; k < 8; ++k) {
            uint64_t x = word_at(p + 8 * k);
            d |= byte_bits(below(x ^ EACH_BYTE * '0', 10)) << (8 * k);
            w |= byte_bits(space_bytes(x)) << (8 * k);
        }
        *digit_bits = d;
        *space_bits = w;
    }

    static void classify_bits_64(const unsigned char* p, uint64_t* zeros, uint64_t* ones,
                                 uint64_t* space_bits)
    {
        uint64_t z = 0, o = 0, w = 0;
        for (int k = 0; k < 8; ++k) {
            uint64_t x = word_at(p + 8 * k);
            z |= byte_bits(below(x ^ EACH_BYTE * '0', 1)) << (8 * k);
            o |= byte_bits(below(x ^ EACH_BYTE * '1', 1)) << (8 * k);
            w |= byte_bits(space_bytes(x)) << (8 * k);
        }
        *zeros = z;
        *ones = o;
        *space_bits = w;
    }
};

void spread_gray(pixel* row, size_t n)
{
    spread_gray_one_by_one(row, 0, n);
}

}  // namespace

extern const TextKernel portable_text_kernel = text_kernel_of<PortableSteps>(
    "portable", KERNEL_COMPILED_FOR, spread_gray, format_samples_one_by_one);
