// For the tests: SIMDe's portable forms of the instructions that the
// AVX-512 kernel and its AVX2 writer use, under the instructions' own names
// (SIMDe's native aliases: every instruction that the target lacks, so that
// a new one in the kernel needs nothing here), and those that SIMDe lacks
// or has otherwise than the processor, written out lane by lane below.
#pragma once

// The compiler's own header first, which the AVX2 writer includes too: its
// names must be declared before the aliases take them over.
#include <immintrin.h>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

namespace {

template <class Lane, int n, class From> void lanes_of(const From& v, Lane (&lanes)[n])
{
    static_assert(sizeof(From) == sizeof(Lane) * n, "whole registers");
    memcpy(lanes, &v, sizeof lanes);
}

// Each of the narrow lanes of a, zero-extended to a wide lane.
template <class Narrow, class Wide, int n, class From> simde__m512i zero_extended(const From& a)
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

void emulated_mask_storeu_epi32(void* to, simde__mmask16 k, simde__m512i a)
{
    uint32_t lanes[16];
    lanes_of(a, lanes);
    for (int i = 0; i < 16; ++i)
        if (k >> i & 1)
            memcpy(static_cast<unsigned char*>(to) + 4 * i, &lanes[i], 4);
}

simde__mmask32 emulated_cmpeq_epi16_mask(simde__m512i a, simde__m512i b)
{
    uint16_t x[32], y[32];
    lanes_of(a, x);
    lanes_of(b, y);
    simde__mmask32 k = 0;
    for (int i = 0; i < 32; ++i)
        k |= simde__mmask32(x[i] == y[i]) << i;
    return k;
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

simde__m512i emulated_mulhi_epu16(simde__m512i a, simde__m512i b)
{
    uint16_t x[32], y[32];
    lanes_of(a, x);
    lanes_of(b, y);
    for (int i = 0; i < 32; ++i)
        x[i] = uint16_t(uint32_t(x[i]) * y[i] >> 16);
    simde__m512i r;
    memcpy(&r, x, sizeof r);
    return r;
}

// The lanes of a whose bits are set in k, packed to the front; zeros after.
template <class Lane, int n, class Mask> simde__m512i compressed(Mask k, simde__m512i a)
{
    Lane in[n], out[n] = {};
    lanes_of(a, in);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (k >> i & 1)
            out[kept++] = in[i];
    simde__m512i r;
    memcpy(&r, out, sizeof r);
    return r;
}

simde__m512i emulated_maskz_compress_epi16(simde__mmask32 k, simde__m512i a)
{
    return compressed<uint16_t, 32>(k, a);
}

simde__m512i emulated_maskz_compress_epi8(simde__mmask64 k, simde__m512i a)
{
    return compressed<unsigned char, 64>(k, a);
}

// The low byte of each 32-bit lane.
simde__m128i emulated_cvtepi32_epi8(simde__m512i a)
{
    uint32_t in[16];
    lanes_of(a, in);
    unsigned char out[16];
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<unsigned char>(in[i]);
    simde__m128i r;
    memcpy(&r, out, sizeof r);
    return r;
}

}  // namespace

#undef _mm512_maskz_compress_epi16
#define _mm512_maskz_compress_epi16 emulated_maskz_compress_epi16
#undef _mm512_cvtepi32_epi8
#define _mm512_cvtepi32_epi8 emulated_cvtepi32_epi8
#undef _mm512_mulhi_epu16
#define _mm512_mulhi_epu16 emulated_mulhi_epu16
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 emulated_maskz_compress_epi8
#undef _mm512_cvtepu16_epi32
#define _mm512_cvtepu16_epi32 emulated_cvtepu16_epi32
#undef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi32 emulated_cvtepu8_epi32
#undef _mm512_mask_storeu_epi32
#define _mm512_mask_storeu_epi32 emulated_mask_storeu_epi32
#undef _mm512_reduce_max_epu32
#define _mm512_reduce_max_epu32 emulated_reduce_max_epu32
#undef _mm512_cmpeq_epi16_mask
#define _mm512_cmpeq_epi16_mask emulated_cmpeq_epi16_mask
