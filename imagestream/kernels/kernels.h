// The text kernels: the quick plain readers, built once for each set of
// processor instructions in a file of its own, and the choice between them.
//
// Each kernel takes plain text a 64-byte window at a time while it holds
// nothing unusual, and leaves the rest to the careful reader. Every kernel
// gives the same samples and stops at the same byte as the portable one.
#pragma once

#include "imagestream.h"

#include <cstddef>

// The bytes that the quick readers need before end: a window of 64 and the
// one after it.
constexpr ptrdiff_t QUICK_WINDOW_BYTES = 64 + 1;

// Reads up to want samples from p into out, as long as the text before end is
// plain digits and white space, in samples short enough for the maxval, none
// above it. Returns how many it read and leaves p after the last, so that the
// careful reader takes over at whatever stopped it. p must not stand inside
// a run of digits, and the four bytes before it must be readable.
typedef size_t ReadSamples(const unsigned char*& p, const unsigned char* end, pixval* out,
                           size_t want, pixval maxval);

// Reads up to want pixels of a plain bitmap from p into row, as long as the
// text before end is '0', '1' and white space; returns how many it read and
// leaves p after the last.
typedef size_t ReadBits(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want);

// Spreads the n gray samples in the last third of a row of n pixels over
// it, each three times.
typedef void SpreadGray(pixel* row, size_t n);

namespace portable_kernel {
ReadSamples read_samples;
ReadBits read_bits;
SpreadGray spread_gray;
}  // namespace portable_kernel

// The build defines IMAGESTREAM_X86_KERNELS for x86-64, where it compiles
// these.
#ifdef IMAGESTREAM_X86_KERNELS
namespace sse2_kernel {
ReadSamples read_samples;
ReadBits read_bits;
SpreadGray spread_gray;
}  // namespace sse2_kernel
namespace avx2_kernel {
ReadSamples read_samples;
ReadBits read_bits;
SpreadGray spread_gray;
}  // namespace avx2_kernel
namespace avx512_kernel {
ReadSamples read_samples;
ReadBits read_bits;
SpreadGray spread_gray;
}  // namespace avx512_kernel
#endif

// The AVX-512 kernel on portable forms of its instructions, which the tests
// build from emulated_avx512.cpp.
#ifdef IMAGESTREAM_EMULATED_AVX512
namespace emulated_avx512_kernel {
ReadSamples read_samples;
ReadBits read_bits;
SpreadGray spread_gray;
}  // namespace emulated_avx512_kernel
#endif

// The instructions that a kernel needs beyond those of every processor of
// its kind.
enum class Instructions { BASELINE, AVX2, AVX512_BW };

// A kernel: its name, as -kernel takes it and -version shows it, the
// instructions that it needs, and its readers.
struct TextKernel {
    const char* name;
    Instructions needs;
    const char* instructions;  // their names for a report: "AVX-512 F and BW"
    ReadSamples* read_samples;
    ReadBits* read_bits;
    SpreadGray* spread_gray;
};

// The kernels of this build, narrowest first, and how many there are.
extern const TextKernel text_kernels[];
extern const int text_kernel_count;

// The kernel of that name, or null.
const TextKernel* kernel_named(const char* name);

// Whether this processor has the instructions that kernel needs.
bool processor_runs(const TextKernel& kernel);

// The kernel in use: the widest that the processor has, unless another was
// chosen.
const TextKernel& kernel_in_use();
void use_kernel(const TextKernel& kernel);

// The quick readers of the kernel in use.
size_t read_samples_quickly(const unsigned char*& p, const unsigned char* end, pixval* out,
                            size_t want, pixval maxval);
size_t read_bits_quickly(const unsigned char*& p, const unsigned char* end, pixel* row,
                         size_t want);
void spread_gray_quickly(pixel* row, size_t n);
