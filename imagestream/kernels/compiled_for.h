// The instructions of the Instruction bits that the file which includes
// this is compiled for, as the compiler's own macros give them: a kernel's
// entry takes them from here, so that the processor is checked for each of
// them, whatever flags its file is built with. A flag may also turn on
// instructions that every processor with it has, which are not checked
// apart: clang's -mavx512f defines __F16C__ and __FMA__ too, and F16C is no
// bit here.
#pragma once

#include "kernels.h"

#ifdef __SSSE3__
#define IMAGESTREAM_HAS_SSSE3 SSSE3
#else
#define IMAGESTREAM_HAS_SSSE3 0u
#endif
#ifdef __SSE4_1__
#define IMAGESTREAM_HAS_SSE4_1 SSE4_1
#else
#define IMAGESTREAM_HAS_SSE4_1 0u
#endif
#ifdef __SSE4_2__
#define IMAGESTREAM_HAS_SSE4_2 SSE4_2
#else
#define IMAGESTREAM_HAS_SSE4_2 0u
#endif
#ifdef __POPCNT__
#define IMAGESTREAM_HAS_POPCNT POPCNT
#else
#define IMAGESTREAM_HAS_POPCNT 0u
#endif
#ifdef __AVX__
#define IMAGESTREAM_HAS_AVX AVX
#else
#define IMAGESTREAM_HAS_AVX 0u
#endif
#ifdef __AVX2__
#define IMAGESTREAM_HAS_AVX2 AVX2
#else
#define IMAGESTREAM_HAS_AVX2 0u
#endif
#ifdef __BMI__
#define IMAGESTREAM_HAS_BMI1 BMI1
#else
#define IMAGESTREAM_HAS_BMI1 0u
#endif
#ifdef __BMI2__
#define IMAGESTREAM_HAS_BMI2 BMI2
#else
#define IMAGESTREAM_HAS_BMI2 0u
#endif
#ifdef __FMA__
#define IMAGESTREAM_HAS_FMA FMA
#else
#define IMAGESTREAM_HAS_FMA 0u
#endif
#ifdef __AVX512F__
#define IMAGESTREAM_HAS_AVX512F AVX512F
#else
#define IMAGESTREAM_HAS_AVX512F 0u
#endif
#ifdef __AVX512BW__
#define IMAGESTREAM_HAS_AVX512BW AVX512BW
#else
#define IMAGESTREAM_HAS_AVX512BW 0u
#endif
#ifdef __AVX512VL__
#define IMAGESTREAM_HAS_AVX512VL AVX512VL
#else
#define IMAGESTREAM_HAS_AVX512VL 0u
#endif
#ifdef __AVX512DQ__
#define IMAGESTREAM_HAS_AVX512DQ AVX512DQ
#else
#define IMAGESTREAM_HAS_AVX512DQ 0u
#endif

#ifdef __AVX512VBMI2__
#define IMAGESTREAM_HAS_AVX512VBMI2 AVX512VBMI2
#else
#define IMAGESTREAM_HAS_AVX512VBMI2 0u
#endif

#define KERNEL_COMPILED_FOR                                                                        \
    (IMAGESTREAM_HAS_SSSE3 | IMAGESTREAM_HAS_SSE4_1 | IMAGESTREAM_HAS_SSE4_2 |                     \
     IMAGESTREAM_HAS_POPCNT | IMAGESTREAM_HAS_AVX | IMAGESTREAM_HAS_AVX2 | IMAGESTREAM_HAS_BMI1 |  \
     IMAGESTREAM_HAS_BMI2 | IMAGESTREAM_HAS_FMA | IMAGESTREAM_HAS_AVX512F |                        \
     IMAGESTREAM_HAS_AVX512BW | IMAGESTREAM_HAS_AVX512VL | IMAGESTREAM_HAS_AVX512DQ |              \
     IMAGESTREAM_HAS_AVX512VBMI2)
