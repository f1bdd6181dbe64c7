// The AVX-512 kernel with a plain writer of its own, which compresses bytes
// (VBMI2), as a kernel of its own: the same reader as avx512.cpp, built with
// VBMI2 too.
#define IMAGESTREAM_BUILDING_AVX512_VBMI2
#include "avx512.cpp"
