// The text kernels: the quick plain readers and the plain writer, built once
// for each set of processor instructions in a file of its own, and the
// choice between them.
//
// Each kernel takes plain text a 64-byte window at a time while it holds
// nothing unusual, and leaves the rest to the careful reader. Every kernel
// gives the same samples and stops at the same byte as the portable one,
// and writes the same text.
#pragma once

#include "imagestream.h"

#include <cstddef>

// The bytes that the quick readers need before end: a window of 64 and the
// one after it.
constexpr ptrdiff_t QUICK_WINDOW_BYTES = 64 + 1;

// How far before the cursor the quick readers look, for the digits of a
// sample that ends in the first bytes of a window. The stream's block keeps
// that many readable bytes before its start.
constexpr ptrdiff_t QUICK_LOOK_BACK = 4;

// Reads up to want samples from p into out, as long as the text before end is
// plain digits and white space, in samples short enough for the maxval, none
// above it. Returns how many it read and leaves p after the last, so that the
// careful reader takes over at whatever stopped it. The byte before p must
// be white space, a NUL (the block's margin) or a digit that ends a sample
// (p then stands on no digit): the vector kernels take the digits before a
// sample's own as far as a digit shows through, and no further test. The
// QUICK_LOOK_BACK bytes before p must be readable.
typedef size_t ReadSamples(const unsigned char*& p, const unsigned char* end, pixval* out,
                           size_t want, pixval maxval);

// Reads up to want pixels of a plain bitmap from p into row, as long as the
// text before end is '0', '1' and white space; returns how many it read and
// leaves p after the last.
typedef size_t ReadBits(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want);

// Spreads the n gray samples in the last third of a row of n pixels over
// it, each three times.
typedef void SpreadGray(pixel* row, size_t n);

// The most bytes that a sample's text takes: five digits and a space.
constexpr size_t PLAIN_SAMPLE_BYTES = 6;
// The bytes past the text that a writer may write; each writer holds its
// widest store to it.
constexpr size_t PLAIN_WRITE_SLACK = 64;

// Writes the text of n samples at to: each sample's digits and a space
// after them. Returns the end of the text, and in *largest the largest
// sample, or, where one is above 65535, a value above 65535. The text is
// right where no sample is above maxval; otherwise it is not (the caller
// writes those samples another way), but it still takes at most
// PLAIN_SAMPLE_BYTES a sample and the slack after them.
typedef unsigned char* FormatSamples(const pixval* samples, size_t n, pixval maxval,
                                     unsigned char* to, pixval* largest);

// The instructions beyond those of every processor of its kind that a
// kernel's file may be compiled for, as bits.
enum Instruction : unsigned {
    SSSE3 = 1u << 0,
    SSE4_1 = 1u << 1,
    SSE4_2 = 1u << 2,
    POPCNT = 1u << 3,
    AVX = 1u << 4,
    AVX2 = 1u << 5,
    BMI1 = 1u << 6,
    BMI2 = 1u << 7,
    FMA = 1u << 8,
    AVX512F = 1u << 9,
    AVX512BW = 1u << 10,
    AVX512VL = 1u << 11,
    AVX512DQ = 1u << 12,
    AVX512VBMI2 = 1u << 13,
};

// The name of one instruction bit, for reports: "AVX-512BW".
const char* instruction_name(Instruction instruction);

// A kernel: its name, as -kernel takes it and -version shows it, the
// instructions that its file was compiled for, which the processor must
// have, its readers and its writer.
struct TextKernel {
    const char* name;
    unsigned compiled_for;       // Instruction bits
    bool takes_windows_quickly;  // whether it has a quick take of usual windows
    ReadSamples* read_samples;
    ReadBits* read_bits;
    SpreadGray* spread_gray;
    FormatSamples* format_samples;
};

// Each kernel's file defines its entry. The build defines
// IMAGESTREAM_X86_KERNELS for x86-64, where it compiles the x86 kernels.
extern const TextKernel portable_text_kernel;
#ifdef IMAGESTREAM_X86_KERNELS
extern const TextKernel sse2_text_kernel;
extern const TextKernel avx2_text_kernel;
extern const TextKernel avx512_text_kernel;
extern const TextKernel avx512vbmi2_text_kernel;
#endif
// The AVX-512 kernel on portable forms of its instructions, which the tests
// build from emulated_avx512.cpp.
#ifdef IMAGESTREAM_EMULATED_AVX512
extern const TextKernel emulated_avx512_text_kernel;
#endif

// The windows that the quick takes have taken, in builds that count them
// (the test build, which defines IMAGESTREAM_COUNT_QUICK_WINDOWS): a window
// that misses its quick take is read right all the same, only slower, and
// the count tells the tests which way it went.
#ifdef IMAGESTREAM_COUNT_QUICK_WINDOWS
extern unsigned long long quick_windows_taken;
#endif

// The kernels of this build, narrowest first, and how many there are.
extern const TextKernel* const text_kernels[];
extern const int text_kernel_count;

// The kernel of that name, or null.
const TextKernel* kernel_named(const char* name);

// The instructions that kernel was compiled for and this processor lacks,
// as bits; and whether it lacks none.
unsigned instructions_lacking(const TextKernel& kernel);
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

// The writer of the kernel in use.
unsigned char* format_samples_quickly(const pixval* samples, size_t n, pixval maxval,
                                      unsigned char* to, pixval* largest);
