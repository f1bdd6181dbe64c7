// The kernels that the tests hold to each other: every kernel of the build,
// the careful reader alone, as a kernel that takes nothing, and the AVX-512
// kernel on portable forms of its instructions, where the build has it.
#pragma once

#include "kernels/kernels.h"

#include <cstddef>
#include <vector>

inline size_t takes_no_samples(const unsigned char*&, const unsigned char*, pixval*, size_t, pixval)
{
    return 0;
}

inline size_t takes_no_bits(const unsigned char*&, const unsigned char*, pixel*, size_t)
{
    return 0;
}

inline const TextKernel careful_reader_alone = {"careful",
                                                0,
                                                false,
                                                takes_no_samples,
                                                takes_no_bits,
                                                portable_text_kernel.spread_gray,
                                                portable_text_kernel.format_samples};

// The build's kernels, and the emulated AVX-512 one where it is built.
inline std::vector<const TextKernel*> kernels_under_test()
{
    std::vector<const TextKernel*> kernels(text_kernels, text_kernels + text_kernel_count);
#ifdef IMAGESTREAM_EMULATED_AVX512
    kernels.push_back(&emulated_avx512_text_kernel);
#endif
    return kernels;
}

// What call returns, made with kernel in use; the kernel in use before is
// put back, also when call fails.
template <typename Call> auto with_kernel(const TextKernel& kernel, Call call)
{
    struct PutBack {
        const TextKernel& before = kernel_in_use();
        ~PutBack()
        {
            use_kernel(before);
        }
    } put_back;
    use_kernel(kernel);
    return call();
}
