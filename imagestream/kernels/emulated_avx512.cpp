// The AVX-512 kernel once more, for the tests: the same code on portable
// forms of its instructions, which runs on any processor; the build turns
// off the compiler's note on how its registers are passed.
// SIMDe asks the compiler to vectorise its portable loops, which clang
// cannot do for some of them once they are inlined into the kernel's: the
// emulated kernel serves the tests, and its speed is no matter.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wpass-failed"
#endif
#define IMAGESTREAM_BUILDING_EMULATED_AVX512
#include "avx512.cpp"
