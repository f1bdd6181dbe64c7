// The choice of the text kernel: the widest that the processor has, made
// once when the program starts, unless the command line names another.
#include "kernels.h"

#include <cstring>

const TextKernel text_kernels[] = {
    {"portable", Instructions::BASELINE, "", portable_kernel::read_samples,
     portable_kernel::read_bits, portable_kernel::spread_gray},
#ifdef IMAGESTREAM_X86_KERNELS
    {"sse2", Instructions::BASELINE, "", sse2_kernel::read_samples, sse2_kernel::read_bits,
     sse2_kernel::spread_gray},
    {"avx2", Instructions::AVX2, "AVX2, BMI1 and POPCNT", avx2_kernel::read_samples,
     avx2_kernel::read_bits, avx2_kernel::spread_gray},
    {"avx512", Instructions::AVX512_BW, "AVX-512 F and BW", avx512_kernel::read_samples,
     avx512_kernel::read_bits, avx512_kernel::spread_gray},
#endif
};
const int text_kernel_count = int(sizeof text_kernels / sizeof text_kernels[0]);

const TextKernel* kernel_named(const char* name)
{
    for (const TextKernel& kernel : text_kernels)
        if (strcmp(kernel.name, name) == 0)
            return &kernel;
    return nullptr;
}

bool processor_runs(const TextKernel& kernel)
{
#ifdef IMAGESTREAM_X86_KERNELS
    __builtin_cpu_init();
    switch (kernel.needs) {
    case Instructions::BASELINE: return true;
    case Instructions::AVX2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("popcnt");
    case Instructions::AVX512_BW:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("popcnt");
    }
    return false;
#else
    return kernel.needs == Instructions::BASELINE;
#endif
}

namespace {

const TextKernel* widest_kernel()
{
    const TextKernel* widest = &text_kernels[0];
    for (const TextKernel& kernel : text_kernels)
        if (processor_runs(kernel))
            widest = &kernel;
    return widest;
}

const TextKernel* active = widest_kernel();

}  // namespace

const TextKernel& kernel_in_use()
{
    return *active;
}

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
