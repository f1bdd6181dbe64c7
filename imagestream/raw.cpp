// Raw rasters, read from the stream's block. A row buffer holds its samples
// in file order, so colour rows are decoded as one flat run of samples.
#include "raw.h"
#include "raw_samples.h"

#include "eight_pixels.h"
#include "row_loops.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits are read from the start of a byte: n is a whole number of bytes'
// pixels, or the rest of the row.
void decode_bits(const unsigned char* __restrict b, pixel* __restrict row, size_t n)
{
    size_t whole = n / 8;
    for (size_t j = 0; j < whole; ++j)
        memcpy(row + 8 * j, &eight_pixels.of[b[j]], sizeof(EightPixels));
    for (size_t i = 8 * whole; i < n; ++i)
        row[i] = eight_pixels.of[b[i >> 3]].pixels[i & 7];
}

// Pixels that carry an alpha sample, which the row does not keep. Every
// stored sample, alpha included, must be within maxval: returns the first
// pixel that holds one above it, or n.
size_t decode_dropping_alpha(const unsigned char* b, pixel* row, size_t n, RawLayout layout,
                             bool wide, pixval maxval, pixval* too_large)
{
    size_t sample_bytes = wide ? 2 : 1;
    for (size_t i = 0; i < n; ++i) {
        pixval samples[4];
        for (int k = 0; k < layout.stored; ++k) {
            const unsigned char* s = b + (i * size_t(layout.stored) + size_t(k)) * sample_bytes;
            samples[k] = wide ? pixval(s[0] << 8 | s[1]) : s[0];
            if (samples[k] > maxval) {
                *too_large = samples[k];
                return i;
            }
        }
        row[i] = layout.kept == 3 ? pixel{samples[0], samples[1], samples[2]}
                                  : pixel{samples[0], samples[0], samples[0]};
    }
    return n;
}

// Samples above maxval are only possible when maxval is below the largest
// value the sample width holds; the caller checks only then.
void check_samples(const InputStream& stream, const pixel* row, size_t n, pixval maxval,
                   size_t first_column)
{
    if (!any_sample_above(&row->r, 3 * n, maxval))
        return;
    for (size_t i = 0; i < n; ++i) {
        pixval value = std::max(row[i].r, std::max(row[i].g, row[i].b));
        if (value > maxval)
            sample_too_large(stream, value, maxval, first_column + i);
    }
}

}  // namespace

void read_raw_pixels(InputStream& stream, pixel* row, size_t first, size_t n, pixval maxval,
                     RawLayout layout)
{
    bool wide = has_wide_samples(maxval);
    bool checked = !layout.bits && maxval != (wide ? IMAGESTREAM_MAX_MAXVAL : ONE_BYTE_MAXVAL);
    size_t pixel_bytes = layout.bits ? 1 : size_t(layout.stored) * raw_sample_bytes(maxval);
    for (size_t done = 0; done < n;) {
        // A pixel may be cut by the end of what was read: its first bytes
        // stay in the block while the rest is read. A read takes what the
        // stream has at hand, which may run past the raster into the next
        // image, and waits only while none of the pixel's bytes have come.
        while (stream.end - stream.at < pixel_bytes) {
            if (stream.raster_left < pixel_bytes ||
                refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
                raster_ends(stream);
        }
        size_t available =
            size_t(std::min<unsigned long long>(stream.end - stream.at, stream.raster_left));
        if (available < pixel_bytes)
            raster_ends(stream);
        const unsigned char* bytes = stream.block + stream.at;
        pixel* out = row + done;
        size_t count, used;
        if (layout.bits) {
            count = std::min(n - done, available * 8);
            used = (count + 7) / 8;
            decode_bits(bytes, out, count);
        } else {
            count = std::min(n - done, available / pixel_bytes);
            used = count * pixel_bytes;
            if (layout.stored != layout.kept) {
                // Checks every sample, alpha included, as it decodes.
                pixval value = 0;
                size_t good = decode_dropping_alpha(bytes, out, count, layout, wide,
                                                    checked ? maxval : 65535u, &value);
                if (good < count)
                    sample_too_large(stream, value, maxval, first + done + good);
            } else {
                if (layout.stored == 3)
                    wide ? decode_rgb16(bytes, out, count) : decode_rgb8(bytes, out, count);
                else
                    wide ? decode_gray16(bytes, out, count) : decode_gray8(bytes, out, count);
                if (checked)
                    check_samples(stream, out, count, maxval, first + done);
            }
        }
        stream.at += used;
        stream.raster_left -= used;
        done += count;
    }
}
