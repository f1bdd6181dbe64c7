// The AVX-512 kernel once more, for the tests: the same code on portable
// forms of its instructions, which runs on any processor. Its registers are
// then plain structures, passed between functions of this file alone, so
// the warning that their passing differs from AVX-512's does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define IMAGESTREAM_BUILDING_EMULATED_AVX512
#include "avx512.cpp"
