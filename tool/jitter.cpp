/*
 * Turns operand text into a spread, draws a row's offset from it with rand(), which the caller
 * seeds, and copies the row moved by that offset.
 */
#include "jitter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* scan_shift(const char* operand, int* shift)
{
    const char* c = operand;
    while (isspace(static_cast<unsigned char>(*c)))
        ++c;
    bool negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    if (!isdigit(static_cast<unsigned char>(*c)))
        return nullptr;
    // Magnitudes saturate one past INT_MAX so that both ends of int are reachable.
    long long magnitude = 0;
    // Capping at each digit keeps the product within long long, however many digits follow.
    for (; isdigit(static_cast<unsigned char>(*c)); ++c)
        magnitude = std::min(magnitude * 10 + (*c - '0'), (long long)INT_MAX + 1);
    long long value = negative ? -magnitude : magnitude;
    *shift = int(std::clamp(value, (long long)INT_MIN, (long long)INT_MAX));
    return c;
}

int draw_offset(int shift)
{
    if (shift == 0)
        return 0;
    // In 64 bits, since shift + 1 overflows int when shift is INT_MAX.
    long long n = (long long)shift + 1;
    long long r = rand();
    // With shift 5, n is 6, and remainders 0 to 5 less 3 give -3 to 2.
    return int(r % n - n / 2);
}

void displace_row(const pixel* inrow, pixel* outrow, int cols, int offset)
{
    if (cols == 0)
        return;
    if (offset < 0) {
        // Negated in 64 bits because -INT_MIN overflows int; a move of cols or more leaves only
        // the edge pixel.
        size_t move = std::min(size_t(-(long long)offset), size_t(cols));
        size_t kept = size_t(cols) - move;
        memcpy(outrow, inrow + move, kept * sizeof(pixel));
        std::fill(outrow + kept, outrow + cols, inrow[cols - 1]);
    } else {
        size_t move = std::min(size_t(offset), size_t(cols));
        std::fill(outrow, outrow + move, inrow[0]);
        // The two rows must be separate buffers, since memcpy does not allow overlap.
        memcpy(outrow + move, inrow, (size_t(cols) - move) * sizeof(pixel));
    }
}
