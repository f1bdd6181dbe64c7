// The kernels that the tests hold to each other: the careful reader alone,
// as a kernel that takes nothing, and the AVX-512 kernel on portable forms
// of its instructions, where the build has it.
#pragma once

#include "kernels/kernels.h"

#include <cstddef>

inline size_t takes_no_samples(const unsigned char*&, const unsigned char*, pixval*, size_t, pixval)
{
    return 0;
}

inline size_t takes_no_bits(const unsigned char*&, const unsigned char*, pixel*, size_t)
{
    return 0;
}

inline const TextKernel careful_reader_alone = {
    "careful",        Instructions::BASELINE, "",
    takes_no_samples, takes_no_bits,          portable_kernel::spread_gray};

#ifdef IMAGESTREAM_EMULATED_AVX512
inline const TextKernel emulated_avx512 = {"emulated_avx512",
                                           Instructions::BASELINE,
                                           "",
                                           emulated_avx512_kernel::read_samples,
                                           emulated_avx512_kernel::read_bits,
                                           emulated_avx512_kernel::spread_gray};
#endif
