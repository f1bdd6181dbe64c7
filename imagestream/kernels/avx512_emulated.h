// For the tests: SIMDe's portable forms of the AVX-512 instructions that
// the AVX-512 kernel uses, under their own names, and those that SIMDe
// lacks, written out lane by lane, so that the kernel's code runs on any
// processor.
#pragma once

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

typedef simde__mmask64 __mmask64;
typedef simde__mmask16 __mmask16;

namespace {

template <class Lane, int n, class From>
void lanes_of(const From& v, Lane (&lanes)[n])
{
    static_assert(sizeof(From) == sizeof(Lane) * n, "whole registers");
    memcpy(lanes, &v, sizeof lanes);
}

// Each of the narrow lanes of a, zero-extended to a wide lane.
template <class Narrow, class Wide, int n, class From>
simde__m512i zero_extended(const From& a)
{
    Narrow in[n];
    memcpy(in, &a, sizeof in);
    Wide out[n];
    for (int i = 0; i < n; ++i)
        out[i] = in[i];
    simde__m512i r;
    static_assert(sizeof r == sizeof out, "a whole register");
    memcpy(&r, out, sizeof out);
    return r;
}

simde__m512i emulated_cvtepu16_epi32(simde__m256i a)
{
    return zero_extended<uint16_t, uint32_t, 16>(a);
}

simde__m512i emulated_cvtepu8_epi32(simde__m128i a)
{
    return zero_extended<uint8_t, uint32_t, 16>(a);
}

simde__m512i emulated_cvtepu8_epi16(simde__m256i a)
{
    return zero_extended<uint8_t, uint16_t, 32>(a);
}

void emulated_mask_storeu_epi32(void* to, simde__mmask16 k, simde__m512i a)
{
    uint32_t lanes[16];
    lanes_of(a, lanes);
    for (int i = 0; i < 16; ++i)
        if (k >> i & 1)
            memcpy(static_cast<unsigned char*>(to) + 4 * i, &lanes[i], 4);
}

uint32_t emulated_reduce_max_epu32(simde__m512i a)
{
    uint32_t lanes[16];
    lanes_of(a, lanes);
    uint32_t largest = 0;
    for (uint32_t lane : lanes)
        largest = lane > largest ? lane : largest;
    return largest;
}

}  // namespace

#define _mm512_cvtepu16_epi32 emulated_cvtepu16_epi32
#define _mm512_cvtepu8_epi32 emulated_cvtepu8_epi32
#define _mm512_cvtepu8_epi16 emulated_cvtepu8_epi16
#define _mm512_mask_storeu_epi32 emulated_mask_storeu_epi32
#define _mm512_reduce_max_epu32 emulated_reduce_max_epu32
