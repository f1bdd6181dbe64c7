// For the tests: SIMDe's portable forms of the AVX-512 instructions that
// the AVX-512 kernel uses, under the instructions' own names, and those that
// SIMDe lacks, written out lane by lane, so that the kernel's code runs on
// any processor.
#pragma once

// The compiler's own header first, which the AVX2 writer includes too: its
// names must be declared before the ones below take them over.
#include <immintrin.h>

#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

// Some compilers' headers, which SIMDe includes, declare every instruction
// whatever the target: the names are taken over here.
#define __m128i simde__m128i
#define __m256i simde__m256i
#define __m512i simde__m512i
#define __mmask16 simde__mmask16
#define __mmask64 simde__mmask64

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

}  // namespace

#undef _mm512_cvtepu16_epi32
#define _mm512_cvtepu16_epi32 emulated_cvtepu16_epi32
#undef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi32 emulated_cvtepu8_epi32
#undef _mm512_mask_storeu_epi32
#define _mm512_mask_storeu_epi32 emulated_mask_storeu_epi32
#undef _mm512_reduce_max_epu32
#define _mm512_reduce_max_epu32 emulated_reduce_max_epu32
#undef _mm512_shuffle_epi8
#define _mm512_shuffle_epi8 simde_mm512_shuffle_epi8
#undef _mm512_maskz_shuffle_epi8
#define _mm512_maskz_shuffle_epi8 simde_mm512_maskz_shuffle_epi8
#undef _mm512_adds_epu8
#define _mm512_adds_epu8 simde_mm512_adds_epu8
#undef _mm512_cmpgt_epu8_mask
#define _mm512_cmpgt_epu8_mask simde_mm512_cmpgt_epu8_mask
#undef _mm512_broadcast_i32x4
#define _mm512_broadcast_i32x4 simde_mm512_broadcast_i32x4
#undef _mm_loadu_si128
#define _mm_loadu_si128 simde_mm_loadu_si128
#undef _mm512_add_epi8
#define _mm512_add_epi8 simde_mm512_add_epi8
#undef _mm512_add_epi16
#define _mm512_add_epi16 simde_mm512_add_epi16
#undef _mm512_castsi512_si128
#define _mm512_castsi512_si128 simde_mm512_castsi512_si128
#undef _mm512_castsi512_si256
#define _mm512_castsi512_si256 simde_mm512_castsi512_si256
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask simde_mm512_cmpeq_epi8_mask
#undef _mm512_cmpeq_epi16_mask
#define _mm512_cmpeq_epi16_mask emulated_cmpeq_epi16_mask
#undef _mm512_cmplt_epu8_mask
#define _mm512_cmplt_epu8_mask simde_mm512_cmplt_epu8_mask
#undef _mm512_extracti32x4_epi32
#define _mm512_extracti32x4_epi32 simde_mm512_extracti32x4_epi32
#undef _mm512_extracti64x4_epi64
#define _mm512_extracti64x4_epi64 simde_mm512_extracti64x4_epi64
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#undef _mm512_maskz_compress_epi32
#define _mm512_maskz_compress_epi32 simde_mm512_maskz_compress_epi32
#undef _mm512_maskz_mov_epi8
#define _mm512_maskz_mov_epi8 simde_mm512_maskz_mov_epi8
#undef _mm512_max_epu32
#define _mm512_max_epu32 simde_mm512_max_epu32
#undef _mm512_permutexvar_epi32
#define _mm512_permutexvar_epi32 simde_mm512_permutexvar_epi32
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 simde_mm512_set1_epi16
#undef _mm512_set1_epi32
#define _mm512_set1_epi32 simde_mm512_set1_epi32
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 simde_mm512_set1_epi8
#undef _mm512_setr_epi32
#define _mm512_setr_epi32 simde_mm512_setr_epi32
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 simde_mm512_setzero_si512
#undef _mm512_slli_epi16
#define _mm512_slli_epi16 simde_mm512_slli_epi16
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 simde_mm512_storeu_si512
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 simde_mm512_sub_epi8
#undef _mm512_srlv_epi32
#define _mm512_srlv_epi32 simde_mm512_srlv_epi32
#undef _mm512_permutexvar_epi64
#define _mm512_permutexvar_epi64 simde_mm512_permutexvar_epi64
#undef _mm512_setr_epi64
#define _mm512_setr_epi64 simde_mm512_setr_epi64
#undef _mm512_unpacklo_epi8
#define _mm512_unpacklo_epi8 simde_mm512_unpacklo_epi8
#undef _mm512_unpackhi_epi8
#define _mm512_unpackhi_epi8 simde_mm512_unpackhi_epi8
#undef _mm512_maddubs_epi16
#define _mm512_maddubs_epi16 simde_mm512_maddubs_epi16
#undef _mm512_adds_epu16
#define _mm512_adds_epu16 simde_mm512_adds_epu16
#undef _mm512_cmpge_epu16_mask
#define _mm512_cmpge_epu16_mask simde_mm512_cmpge_epu16_mask
#undef _mm512_and_si512
#define _mm512_and_si512 simde_mm512_and_si512

// The AVX2 instructions of the AVX2 writer, which the kernel shares, and
// the SSSE3 shuffle that it compacts with.
#undef _mm256_add_epi16
#define _mm256_add_epi16 simde_mm256_add_epi16
#undef _mm256_andnot_si256
#define _mm256_andnot_si256 simde_mm256_andnot_si256
#undef _mm256_castsi256_si128
#define _mm256_castsi256_si128 simde_mm256_castsi256_si128
#undef _mm256_cmpeq_epi16
#define _mm256_cmpeq_epi16 simde_mm256_cmpeq_epi16
#undef _mm256_cmpgt_epi16
#define _mm256_cmpgt_epi16 simde_mm256_cmpgt_epi16
#undef _mm256_extracti128_si256
#define _mm256_extracti128_si256 simde_mm256_extracti128_si256
#undef _mm256_loadu_si256
#define _mm256_loadu_si256 simde_mm256_loadu_si256
#undef _mm256_min_epu16
#define _mm256_min_epu16 simde_mm256_min_epu16
#undef _mm256_movemask_epi8
#define _mm256_movemask_epi8 simde_mm256_movemask_epi8
#undef _mm256_mulhi_epu16
#define _mm256_mulhi_epu16 simde_mm256_mulhi_epu16
#undef _mm256_mullo_epi16
#define _mm256_mullo_epi16 simde_mm256_mullo_epi16
#undef _mm256_or_si256
#define _mm256_or_si256 simde_mm256_or_si256
#undef _mm256_packs_epi16
#define _mm256_packs_epi16 simde_mm256_packs_epi16
#undef _mm256_packus_epi32
#define _mm256_packus_epi32 simde_mm256_packus_epi32
#undef _mm256_permute4x64_epi64
#define _mm256_permute4x64_epi64 simde_mm256_permute4x64_epi64
#undef _mm256_set1_epi16
#define _mm256_set1_epi16 simde_mm256_set1_epi16
#undef _mm256_setzero_si256
#define _mm256_setzero_si256 simde_mm256_setzero_si256
#undef _mm256_slli_epi16
#define _mm256_slli_epi16 simde_mm256_slli_epi16
#undef _mm256_srli_epi16
#define _mm256_srli_epi16 simde_mm256_srli_epi16
#undef _mm256_store_si256
#define _mm256_store_si256 simde_mm256_store_si256
#undef _mm256_sub_epi16
#define _mm256_sub_epi16 simde_mm256_sub_epi16
#undef _mm256_unpackhi_epi16
#define _mm256_unpackhi_epi16 simde_mm256_unpackhi_epi16
#undef _mm256_unpackhi_epi32
#define _mm256_unpackhi_epi32 simde_mm256_unpackhi_epi32
#undef _mm256_unpacklo_epi16
#define _mm256_unpacklo_epi16 simde_mm256_unpacklo_epi16
#undef _mm256_unpacklo_epi32
#define _mm256_unpacklo_epi32 simde_mm256_unpacklo_epi32
#undef _mm_shuffle_epi8
#define _mm_shuffle_epi8 simde_mm_shuffle_epi8
