// What the rest of the library needs from the writer.
#pragma once

#include <cstddef>
#include <cstdio>

// The header and the rows are encoded into a block larger than the stream's
// own buffer and written to the stream's descriptor a block at a time. The
// block is handed over whenever it is full and after each image's last row,
// so that the next stage of a pipeline has every image as soon as it is
// complete. A whole number of raw pixels of either size fits it.
constexpr size_t WRITE_BLOCK_BYTES = 256 * 1024 / 6 * 6;

// Reports that a raw image would go to file, a terminal, and ends the
// program, unless the image is written as plain text (forceplain or
// -plain). The reader asks it for standard output before the first image is
// read, so that the refusal comes before a header is typed.
void refuse_raw_image_on_terminal(FILE* file, int forceplain);

// Hands every row that the writer still holds to its stream, without
// reporting, and forgets the streams; false when a stream refused them.
bool imagestream_finish_written();

// Registered with atexit by ppm_init: hands over what the writer holds and
// flushes standard output, and ends the program with status 1, after a
// report, when that fails.
void imagestream_check_output_at_exit();
