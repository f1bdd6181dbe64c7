// The row jitter itself: the spread operand, the offset of each row and the
// move of a row by that offset.
#pragma once

#include "imagestream.h"

// Reads the spread from the front of an operand: leading white space, an
// optional sign and decimal digits. A number beyond the range of int is held
// at INT_MAX or INT_MIN. Returns what follows the number, which the spread
// ignores ("px" of "12px"), or null when the operand does not start with a
// number.
const char* scan_shift(const char* operand, int* shift);

// The signed move of one row within the spread shift (0 <= shift): the
// offsets run from -((shift + 1) / 2) to shift / 2. Takes one value of rand()
// when shift is above 0 and none when it is 0.
int draw_offset(int shift);

// Fills all cols pixels of outrow with inrow moved by offset (negative is
// leftward), repeating the edge pixel of inrow into the uncovered end.
void displace_row(const pixel* inrow, pixel* outrow, int cols, int offset);
