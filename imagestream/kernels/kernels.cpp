// The choice of the text kernel: the widest that the processor has, made
// once when the program starts, unless the command line names another.
#include "kernels.h"

#include <cstring>

#ifdef IMAGESTREAM_COUNT_QUICK_WINDOWS
unsigned long long quick_windows_taken = 0;
#endif

// Order matters: widest_kernel keeps the last entry that the processor runs, so a new kernel goes
// after every narrower one, and the portable one stays first as the fallback. The table holds only
// addresses, so it is filled in before active is initialised.
const TextKernel* const text_kernels[] = {
    &portable_text_kernel,
#ifdef IMAGESTREAM_X86_KERNELS
    &sse2_text_kernel,
    &avx2_text_kernel,
    &avx512_text_kernel,
    &avx512vbmi2_text_kernel,
#endif
};
const int text_kernel_count = int(sizeof text_kernels / sizeof text_kernels[0]);

// The match is exact, case included, and name must not be null, since strcmp reads it.
const TextKernel* kernel_named(const char* name)
{
    for (const TextKernel* kernel : text_kernels)
        if (strcmp(kernel->name, name) == 0)
            return kernel;
    return nullptr;
}

namespace {

#ifdef IMAGESTREAM_X86_KERNELS
// Whether the processor has instruction, and the system keeps its
// registers, as the C runtime finds when the program starts.
bool processor_has(Instruction instruction)
{
    switch (instruction) {
    case SSSE3: return __builtin_cpu_supports("ssse3");
    case SSE4_1: return __builtin_cpu_supports("sse4.1");
    case SSE4_2: return __builtin_cpu_supports("sse4.2");
    case POPCNT: return __builtin_cpu_supports("popcnt");
    case AVX: return __builtin_cpu_supports("avx");
    case AVX2: return __builtin_cpu_supports("avx2");
    case BMI1: return __builtin_cpu_supports("bmi");
    case BMI2: return __builtin_cpu_supports("bmi2");
    case FMA: return __builtin_cpu_supports("fma");
    case AVX512F: return __builtin_cpu_supports("avx512f");
    case AVX512BW: return __builtin_cpu_supports("avx512bw");
    case AVX512VL: return __builtin_cpu_supports("avx512vl");
    case AVX512DQ: return __builtin_cpu_supports("avx512dq");
    case AVX512VBMI2: return __builtin_cpu_supports("avx512vbmi2");
    }
    // A value that is not one of the single bits counts as absent, so a kernel that asks for it is
    // not run.
    return false;
}
#endif

}  // namespace

const char* instruction_name(Instruction instruction)
{
    switch (instruction) {
    case SSSE3: return "SSSE3";
    case SSE4_1: return "SSE4.1";
    case SSE4_2: return "SSE4.2";
    case POPCNT: return "POPCNT";
    case AVX: return "AVX";
    case AVX2: return "AVX2";
    case BMI1: return "BMI1";
    case BMI2: return "BMI2";
    case FMA: return "FMA";
    case AVX512F: return "AVX-512F";
    case AVX512BW: return "AVX-512BW";
    case AVX512VL: return "AVX-512VL";
    case AVX512DQ: return "AVX-512DQ";
    case AVX512VBMI2: return "AVX-512VBMI2";
    }
    // Reached by a combination of bits too, so a caller with a mask passes its bits one at a time.
    return "?";
}

unsigned instructions_lacking(const TextKernel& kernel)
{
#ifdef IMAGESTREAM_X86_KERNELS
    // Needed because widest_kernel comes here during static initialisation, perhaps before the
    // runtime has filled in what __builtin_cpu_supports reads.
    __builtin_cpu_init();
    unsigned lacking = 0;
    // Takes the set bits from the lowest up: for AVX | AVX2, 48, bits & -bits gives 16 (AVX), then
    // 48 & 47 leaves 32 (AVX2), and 32 & 31 ends the loop.
    for (unsigned bits = kernel.compiled_for; bits != 0; bits &= bits - 1)
        if (!processor_has(Instruction(bits & -bits)))
            lacking |= bits & -bits;
    return lacking;
#else
    // Nothing is asked of the processor here, so each bit counts as lacking and only a kernel
    // compiled for none of them runs.
    return kernel.compiled_for;
#endif
}

bool processor_runs(const TextKernel& kernel)
{
    return instructions_lacking(kernel) == 0;
}

namespace {

const TextKernel* widest_kernel()
{
    const TextKernel* widest = text_kernels[0];
    for (const TextKernel* kernel : text_kernels)
        if (processor_runs(*kernel))
            widest = kernel;
    return widest;
}

// Set during static initialisation and null until then, so initialisers in other files must not
// call through it.
const TextKernel* active = widest_kernel();

}  // namespace

const TextKernel& kernel_in_use()
{
    return *active;
}

// Keeps the address, so kernel must outlive its use, and does not ask processor_runs: the caller
// must do so first.
void use_kernel(const TextKernel& kernel)
{
    active = &kernel;
}

size_t read_samples_quickly(const unsigned char*& p, const unsigned char* end, pixval* out,
                            size_t want, pixval maxval)
{
    return active->read_samples(p, end, out, want, maxval);
}

size_t read_bits_quickly(const unsigned char*& p, const unsigned char* end, pixel* row, size_t want)
{
    return active->read_bits(p, end, row, want);
}

void spread_gray_quickly(pixel* row, size_t n)
{
    active->spread_gray(row, n);
}

// The room needed at to is n * PLAIN_SAMPLE_BYTES + PLAIN_WRITE_SLACK: for 32 samples, 192 + 64 =
// 256 bytes.
unsigned char* format_samples_quickly(const pixval* samples, size_t n, pixval maxval,
                                      unsigned char* to, pixval* largest)
{
    return active->format_samples(samples, n, maxval, to, largest);
}
