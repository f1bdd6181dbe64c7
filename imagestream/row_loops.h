// The loops over a row's samples that the raw reader and the writer share
// with nothing else: the raw decoders and encoders of 8- and 16-bit
// samples, and the check for samples above maxval.
#pragma once

#include "imagestream.h"

#include <cstddef>

// Decodes n pixels of raw samples at b into row: three samples a pixel or
// one (gray, spread over the three), of one byte or two, most significant
// first.
void decode_rgb8(const unsigned char* __restrict b, pixel* __restrict row, size_t n);
void decode_rgb16(const unsigned char* __restrict b, pixel* __restrict row, size_t n);
void decode_gray8(const unsigned char* __restrict b, pixel* __restrict row, size_t n);
void decode_gray16(const unsigned char* __restrict b, pixel* __restrict row, size_t n);

// Encodes n pixels of row at b, three samples a pixel of one byte or two.
void encode_rgb8(const pixel* __restrict row, unsigned char* __restrict b, size_t n);
void encode_rgb16(const pixel* __restrict row, unsigned char* __restrict b, size_t n);

// Whether any of count samples is above maxval; a row of pixels is 3 * cols
// samples from its first pixel's r.
bool any_sample_above(const pixval* samples, size_t count, pixval maxval);
