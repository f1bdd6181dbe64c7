// What the rest of the library needs from the writer.
#pragma once

// Ends the run when standard output is a terminal and the image would be
// written raw: binary bytes only garble a terminal. Plain text may go there.
void refuse_raw_image_on_terminal();

// Hands every row that the writer still holds to its stream, without
// reporting, and forgets the streams; false when a stream refused them.
bool imagestream_finish_written();

// Registered with atexit by ppm_init: hands over what the writer holds and
// flushes standard output, and ends the program with status 1, after a
// report, when that fails.
void imagestream_check_output_at_exit();
